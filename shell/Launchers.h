#pragma once
#include "shell/WorkingWindow.h"

#include <vector>

// What the main window's menu bar, toolbar and function panel offer, written
// once: a window's caption, its menu item and its panel picture are one row.

// What an item does.
enum class ShellCommand { OpenWindow, ChangePassword, ContactUs, Quit };

// A drop-down of the menu bar. The four with a panel group are also the
// function panel's groups and the toolbar's first buttons, under one caption.
struct ShellMenu
{
    const char *name; // objectName
    const char *caption;
    int panelGroup = 0; // 1 to 4; 0 for none
    const char *toolbarKey = nullptr; // the toolbar button's "Key"; none without
    const char *toolbarArt = nullptr;
};

// An item of a drop-down or of the menu bar itself, in the menu bar's order.
struct ShellItem
{
    const char *menu; // the drop-down's name; nullptr on the menu bar itself
    const char *name; // objectName
    const char *caption;
    ShellCommand command = ShellCommand::OpenWindow;
    WorkingWindow window = WorkingWindow::Sys_From; // for OpenWindow
    int picture = 0; // the panel picture Image<N> that opens the window too; 0 for none
    const char *art = nullptr; // that picture's artwork
    const char *toolbarKey = nullptr; // a toolbar button after the groups'
    const char *toolbarArt = nullptr;
};

const std::vector<ShellMenu> &shellMenus();
const std::vector<ShellItem> &shellItems();
// The drop-down named NAME (the first one for an unknown name).
const ShellMenu &shellMenu(const char *name);
