/*
 * Resolves a template's font and turns its dialog units into pixels: TemplateFont builds the
 * QFont, BaseUnitsOf measures it once, and the conversions scale coordinates, rectangles and sizes
 * by those base units.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace ui {

QFont TemplateFont(const QString& family, int pointSize) {
  QFont font;
  QStringList families;
  if (family == QStringLiteral("宋体")) {
    families << QStringLiteral("Noto Serif CJK SC");
  } else {
    families << QStringLiteral("Liberation Sans");
  }
  families << QStringLiteral("Noto Sans CJK SC");
  // Adding 1 before dividing by 3 rounds to nearest: 10 pt gives 41 / 3 = 13 px (13.33), and 11 pt
  // gives 45 / 3 = 15 px (14.67).
  font.setFamilies(families);
  // 96 / 72 = 4 / 3; rounded to the nearest pixel.
  font.setPixelSize((pointSize * 4 + 1) / 3);
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString kAlphabet =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int total = metrics.horizontalAdvance(kAlphabet);
  DialogBaseUnits base;
  // The division by 26 truncates first: a total of 330 gives 12, then (12 + 1) / 2 = 6.
  base.averageCharWidth = (total / 26 + 1) / 2;  // total / 52, rounded
  base.charHeight = metrics.height();
  // Floors of 1 keep the conversions from mapping every unit to zero pixels.
  if (base.averageCharWidth < 1) base.averageCharWidth = 1;
  if (base.charHeight < 1) base.charHeight = 1;
  return base;
}

int DluToPixelsX(int x, const DialogBaseUnits& base) {
  // A width of 6 and x = 10 give (60 + 2) / 4 = 15 px.
  return (x * base.averageCharWidth + 2) / 4;
}

int DluToPixelsY(int y, const DialogBaseUnits& base) {
  return (y * base.charHeight + 4) / 8;
}

QRect DluToPixels(const QRect& dlu, const DialogBaseUnits& base) {
  const int left = DluToPixelsX(dlu.left(), base);
  const int top = DluToPixelsY(dlu.top(), base);
  // Edges are converted rather than the width, so rectangles sharing a dialog-unit edge also share
  // a pixel edge.
  const int right = DluToPixelsX(dlu.left() + dlu.width(), base);
  const int bottom = DluToPixelsY(dlu.top() + dlu.height(), base);
  return QRect(left, top, right - left, bottom - top);
}

QSize DluToPixels(const QSize& dlu, const DialogBaseUnits& base) {
  return QSize(DluToPixelsX(dlu.width(), base), DluToPixelsY(dlu.height(), base));
}

}  // namespace ui
