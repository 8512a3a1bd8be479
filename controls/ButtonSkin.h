#pragma once
#include <QImage>

// The button's skin: one strip of five 18 x 21 cells, one per look
// (0 normal, 1 pressed, 2 disabled, 3 hover, 4 default). Drawn once in code
// from the look's colours, so the program ships no artwork.
namespace buttonskin {

constexpr int CellWidth = 18;
constexpr int CellHeight = 21;
constexpr int LookCount = 5;
// Width of the frame that keeps its size when the button stretches.
constexpr int Border = 3;

const QImage &strip();

} // namespace buttonskin
