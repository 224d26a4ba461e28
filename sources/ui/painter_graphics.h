#pragma once
// PainterGraphics: ui::Graphics on a QPainter, antialiased. The chart views
// give it a painter on their back buffer (a QImage), so the chart renderer
// draws the same calls on screen that the tests record.
//
// Pixel grid: a stroke of width 1 at integer coordinate x covers the pixel
// column x (strokes are drawn half a pixel in), fills cover the pixels of
// their rectangle exactly, so frames and axes stay sharp with antialiasing on.
//
// Text: "Arial" (the renderer's family) resolves to Liberation Sans, any other
// family to itself, with Noto Sans CJK SC behind either for Chinese; sizes are
// pixels. A text is laid out from the top-left corner of its box, line breaks
// start new lines, and MeasureString returns the size of exactly that box: the
// lines' height (an empty text is one line high) and the widest line's width
// plus a margin of a sixth of the font size on either side (the glyphs start
// that far right of the box's left edge), so text placed at an edge keeps off
// it.
//
// Threads: UI thread (or whichever thread owns the painted image); one painter
// at a time.
#include <QFont>
#include <QPainter>

#include "ui/graphics.h"

namespace ui {

// The Qt font for a renderer font.
QFont ToQFont(const Font& font);

class PainterGraphics final : public Graphics {
 public:
  // `painter` must be active and outlive this object; render hints are set
  // here and left set.
  explicit PainterGraphics(QPainter& painter);

  void FillRectangle(Argb color, int x, int y, int width, int height) override;
  void DrawRectangle(const Pen& pen, int x, int y, int width, int height) override;
  void DrawLine(const Pen& pen, int x1, int y1, int x2, int y2) override;
  void FillEllipse(Argb color, int x, int y, int width, int height) override;
  void DrawEllipse(const Pen& pen, int x, int y, int width, int height) override;
  TextSize MeasureString(std::string_view text, const Font& font) override;
  void DrawString(std::string_view text, const Font& font, Argb color, float x, float y) override;

 private:
  void UsePen(const Pen& pen);
  QPainter& painter_;
};

}  // namespace ui
