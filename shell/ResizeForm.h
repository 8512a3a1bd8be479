#pragma once
#include <QRect>
#include <QSize>

class QWidget;

// Where a working window goes: the right four fifths of the main window's
// inner area, beside the function panel.
struct FormPlacement
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// Left = W x 4 / 20 rounded to the nearest whole number (halves to even),
// top 0, width W x 16 / 20 unrounded, height H.
FormPlacement formPlacement(double innerWidth, double innerHeight);

// The same in whole pixels; the window ends exactly at the inner right edge.
QRect formGeometry(int innerWidth, int innerHeight);

// The function panel's width: the left fifth, rounded as the working
// window's left edge, so the two meet without gap or overlap.
int panelWidth(int innerWidth);

// Places WINDOW (a working window, or the sub-window frame holding it) in
// the main window's inner area of size INNER (MDIForm1::innerSize()).
void ResizeForm(QWidget *window, const QSize &inner);

// Rounds to the nearest whole number, halves to the even neighbour.
double roundHalfEven(double value);
