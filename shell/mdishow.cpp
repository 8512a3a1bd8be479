#include "shell/mdishow.h"

#include <QWidget>

void mdishow(QWidget *window, bool flag)
{
    if (!window)
        return;
    Qt::WindowFlags flags = window->windowFlags();
    constexpr Qt::WindowFlags hints = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
            Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    // With no hint bits set the window system draws every button, so taking
    // one away means naming the others.
    if (!(flags & (hints | Qt::CustomizeWindowHint)))
        flags |= hints;
    flags.setFlag(Qt::WindowMaximizeButtonHint, flag);
    if (flags == window->windowFlags())
        return;
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible)
        window->show();
}
