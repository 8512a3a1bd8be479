#pragma once

// Makes the program's own controls visible to assistive technology (and to
// tests that drive the program through it): xpcmdbutton presents itself as a
// push button named by its caption, with a Press action.
// Call once at start; further calls do nothing.
void installControlAccessibility();
