#pragma once

class QWidget;

// Gives WINDOW a maximise box (FLAG true) or takes it away (false). Nothing
// happens for nullptr. A visible window stays visible.
void mdishow(QWidget *window, bool flag);
