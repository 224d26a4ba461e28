#pragma once
// Dialog units: dialogs and views are laid out from templates whose sizes and
// control rectangles are given in dialog units of the template's font. One
// horizontal unit is a quarter of the font's average character width, one
// vertical unit an eighth of its character height, so a layout scales with its
// font the same way on every screen.
//
// Threads: UI thread only (QFontMetrics needs the GUI application).
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

namespace ui {

// The font a template names, on this desktop: "MS Shell Dlg" (and any Latin
// family) resolves to Liberation Sans, "宋体" to Noto Serif CJK SC, with Noto
// Sans CJK SC behind both for Chinese. Points are converted at 96 dots per inch
// (9 pt → 12 px) so that a template has the same pixel size on every screen.
QFont TemplateFont(const QString& family, int pointSize);

// The base units of one font, in pixels.
struct DialogBaseUnits {
  int averageCharWidth = 0;  // rounded mean width of A–Z and a–z
  int charHeight = 0;        // the font's line height (ascent + descent)
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// Conversions, rounding to the nearest pixel as (units × base + half) / divisor.
int DluToPixelsX(int x, const DialogBaseUnits& base);
int DluToPixelsY(int y, const DialogBaseUnits& base);
QRect DluToPixels(const QRect& dlu, const DialogBaseUnits& base);
QSize DluToPixels(const QSize& dlu, const DialogBaseUnits& base);

}  // namespace ui
