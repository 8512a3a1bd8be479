/*
 * Turns the main window's inner size into the working window's rectangle and the panel's width.
 * Both round the left-fifth boundary with the same half-to-even rule, so the panel and the window
 * meet exactly. ResizeForm applies the rectangle to the window, or to the sub-window frame that
 * holds it.
 */
#include "shell/ResizeForm.h"

#include <QMdiSubWindow>

#include <cmath>

double roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5)
        return floor;
    if (fraction > 0.5)
        return floor + 1;
    // At exactly one half the even neighbour is kept: 2.5 gives 2 (floor 2 is even) and 3.5 gives
    // 4 (floor 3 is odd).
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

FormPlacement formPlacement(double innerWidth, double innerHeight)
{
    FormPlacement p;
    p.left = roundHalfEven(innerWidth * 4 / 20);
    p.top = 0;
    p.width = innerWidth * 16 / 20;
    p.height = innerHeight;
    return p;
}

QRect formGeometry(int innerWidth, int innerHeight)
{
    const FormPlacement p = formPlacement(innerWidth, innerHeight);
    return QRect(static_cast<int>(p.left), static_cast<int>(p.top),
                 static_cast<int>(roundHalfEven(p.width)), static_cast<int>(p.height));
}

int panelWidth(int innerWidth)
{
    return static_cast<int>(roundHalfEven(innerWidth * 4.0 / 20));
}

void ResizeForm(QWidget *window, const QSize &inner)
{
    if (!window)
        return;
    QWidget *target = window;
    if (auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        target = frame;
    target->setGeometry(formGeometry(inner.width(), inner.height()));
}
