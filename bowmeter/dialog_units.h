#pragma once
// Dialog units: the layout unit of the window's templates. A horizontal unit is a quarter of the dialog
// font's average letter width, a vertical unit an eighth of its height, so a layout keeps its proportions
// to the text whatever font size the screen asks for.

#include <QFont>
#include <QRect>
#include <QSize>

namespace bowmeter {

// A rectangle of a template, in dialog units.
struct DluRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The font's measures in pixels: the average width of the 52 letters A-Z a-z, rounded to whole pixels,
// and the font's height.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

// The templates' font: 8 points of DejaVu Sans (or the system's sans font where that is missing), its em
// a whole number of pixels at the screen's logical resolution, as dialog fonts are set up.
QFont DialogFont();

// The base units from the summed widths of the 52 letters and the font height, both in pixels.
DialogBaseUnits BaseUnitsFromLetterWidths(int letterWidthSum, int fontHeight);
// The base units of a font, measured letter by letter (no kerning between them).
DialogBaseUnits MeasureBaseUnits(const QFont& font);

// value * numerator / denominator rounded to the nearest integer, halves away from zero.
int MulDivRounded(int value, int numerator, int denominator);

// Each edge is converted on its own and rounded to the nearest pixel, so neighbouring items that share an
// edge in dialog units share it in pixels too.
QRect MapDialogRect(const DluRect& rect, DialogBaseUnits units);
QSize MapDialogSize(int width, int height, DialogBaseUnits units);

}  // namespace bowmeter
