/*
 * Paints the five button looks side by side into one image. Each cell is drawn from its entry in
 * Looks: a face shaded at top and bottom, an optional two-pixel ring inside the frame, a one-pixel
 * border and four corner pixels. strip builds the image on its first call and hands out the same
 * image after that.
 */
#include "controls/ButtonSkin.h"

#include <QColor>

namespace buttonskin {
namespace {

struct LookColours
{
    QColor border;
    QColor corner;
    bool ring; // false: the face reaches the border
    QColor ringTop1; // row next to the border
    QColor ringTop2;
    QColor ringLeft;
    QColor ringRight;
    QColor ringBottom;
    QColor faceTop;
    QColor face;
    QColor faceBottom;
};

const QColor White(255, 255, 255);
const QColor DarkBlue(0, 60, 116);
const QColor Corner(221, 215, 197);

// Entries follow the look numbers 0 to 4, which xpcmdbutton multiplies by CellWidth to find its
// cell. The disabled look has no ring, so its ring colours stay empty.
const LookColours Looks[LookCount] = {
        // normal
        {DarkBlue, Corner, true, White, White, White, White, White, QColor(253, 253, 253),
         QColor(233, 235, 245), QColor(205, 204, 223)},
        // pressed: shadow along the top and left, light along the bottom and right
        {DarkBlue, Corner, true, QColor(172, 171, 189), QColor(172, 171, 189),
         QColor(172, 171, 189), White, White, QColor(179, 178, 197), QColor(207, 209, 219),
         QColor(207, 209, 219)},
        // disabled
        {QColor(196, 195, 191),
         White,
         false,
         {},
         {},
         {},
         {},
         {},
         QColor(241, 241, 237),
         QColor(241, 241, 237),
         QColor(241, 241, 237)},
        // hover
        {DarkBlue, Corner, true, QColor(255, 240, 207), QColor(253, 216, 137),
         QColor(252, 202, 105), QColor(252, 202, 105), QColor(252, 202, 105), QColor(244, 245, 253),
         QColor(244, 245, 253), QColor(214, 215, 231)},
        // default
        {DarkBlue, Corner, true, QColor(206, 231, 255), QColor(188, 212, 246),
         QColor(160, 190, 236), QColor(160, 190, 236), QColor(160, 190, 236), QColor(253, 253, 253),
         QColor(233, 235, 245), QColor(205, 204, 223)},
};

QColor mix(const QColor &a, const QColor &b, double t)
{
    // A linear blend rounded to the nearest integer. For example, red 253 to 233 at t = 1/3 gives
    // int(253 - 6.67 + 0.5) = 246.
    auto ch = [t](int x, int y) { return int(x + (y - x) * t + 0.5); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

// The face shades over its first and last three rows and is flat in
// between, so the part that stretches stays one colour.
QColor faceRow(const LookColours &c, int y)
{
    // With Border 3 and CellHeight 21, first is 3 and last is 17. Rows 3 to 5 blend from faceTop
    // toward face at t 0, 1/3 and 2/3; rows 15 to 17 blend from face to faceBottom at t 1/3 to 1;
    // rows 6 to 14 stay flat.
    const int first = Border, last = CellHeight - 1 - Border;
    const int shade = 3;
    if (y < first + shade)
        return mix(c.faceTop, c.face, double(y - first) / shade);
    if (y > last - shade)
        return mix(c.face, c.faceBottom, double(y - (last - shade)) / shade);
    return c.face;
}

void drawCell(QImage &img, int look)
{
    const LookColours &c = Looks[look];
    const int x0 = look * CellWidth;
    const int right = CellWidth - 1, bottom = CellHeight - 1;
    auto put = [&](int x, int y, const QColor &col) { img.setPixelColor(x0 + x, y, col); };

    for (int y = 1; y < bottom; ++y) {
        // Rows 1, 2, 18 and 19 are clamped to rows 3 and 17, so without a ring the face colour
        // reaches the border.
        const QColor row = faceRow(c, qBound(Border, y, bottom - Border));
        for (int x = 1; x < right; ++x)
            put(x, y, row);
    }
    if (c.ring) {
        // Ring columns 1 and 2, and their mirrors 15 and 16, cover rows 3 to 17. The top and
        // bottom ring rows are drawn after them and win where they cross.
        for (int y = Border; y <= bottom - Border; ++y) {
            for (int x = 1; x < Border; ++x) {
                put(x, y, c.ringLeft);
                put(right - x, y, c.ringRight);
            }
        }
        for (int x = 1; x < right; ++x) {
            put(x, 1, c.ringTop1);
            put(x, 2, c.ringTop2);
            put(x, bottom - 1, c.ringBottom);
            put(x, bottom - 2, c.ringBottom);
        }
    }
    // The border goes on last so it overwrites face and ring on the outer pixels; the corners then
    // replace its four corner pixels.
    for (int x = 0; x <= right; ++x) {
        put(x, 0, c.border);
        put(x, bottom, c.border);
    }
    for (int y = 0; y <= bottom; ++y) {
        put(0, y, c.border);
        put(right, y, c.border);
    }
    put(0, 0, c.corner);
    put(right, 0, c.corner);
    put(0, bottom, c.corner);
    put(right, bottom, c.corner);
}

QImage makeStrip()
{
    // Cell n starts at x = n × CellWidth, so look 4 spans x 72 to 89.
    QImage img(CellWidth * LookCount, CellHeight, QImage::Format_RGB32);
    for (int look = 0; look < LookCount; ++look)
        drawCell(img, look);
    return img;
}

} // namespace

const QImage &strip()
{
    // A function-local static is initialised only once, even with concurrent first callers.
    static const QImage img = makeStrip();
    return img;
}

} // namespace buttonskin
