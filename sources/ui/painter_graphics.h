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
// A view redraws the same texts frame after frame (labels, legends, every
// prefix its comment wrapping measures), so it keeps a TextCache across frames
// and hands it to the PainterGraphics of each frame: the Qt fonts are resolved
// once and a text measured in the previous frame is not laid out again.
//
// Threads: UI thread (or whichever thread owns the painted image); one painter
// at a time. A TextCache belongs to the thread that paints with it.
#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/graphics.h"

namespace ui {

// The Qt font for a renderer font.
QFont ToQFont(const Font& font);

class TextCache {
 public:
  // Starts a frame: sizes measured neither in the frame that ends nor in the
  // one before it are forgotten, so the cache holds about one frame's texts.
  void NextFrame();

 private:
  friend class PainterGraphics;
  struct FontEntry {
    Font font;
    QFont qfont;
    std::unique_ptr<QFontMetricsF> metrics;
  };
  // Index of `font` in fonts_, resolved on first use.
  int FontIndex(const Font& font);
  std::optional<TextSize> Find(const std::string& key);
  void Store(std::string key, TextSize size);

  std::vector<FontEntry> fonts_;
  // Key: the font's index as one character, then the UTF-8 text.
  std::unordered_map<std::string, TextSize> current_;
  std::unordered_map<std::string, TextSize> previous_;
};

class PainterGraphics final : public Graphics {
 public:
  // `painter` must be active and outlive this object; render hints are set
  // here and left set. `cache` (not owned; null: one of its own for this
  // object's life) must outlive it too.
  explicit PainterGraphics(QPainter& painter, TextCache* cache = nullptr);

  void FillRectangle(Argb color, int x, int y, int width, int height) override;
  void DrawRectangle(const Pen& pen, int x, int y, int width, int height) override;
  void DrawLine(const Pen& pen, int x1, int y1, int x2, int y2) override;
  void DrawPolyline(const Pen& pen, std::span<const Point> points) override;
  void FillEllipse(Argb color, int x, int y, int width, int height) override;
  void DrawEllipse(const Pen& pen, int x, int y, int width, int height) override;
  TextSize MeasureString(std::string_view text, const Font& font) override;
  void DrawString(std::string_view text, const Font& font, Argb color, float x, float y) override;

 private:
  void UsePen(const Pen& pen);
  void FillPixels(const QRect& rect, const QColor& color);
  QPainter& painter_;
  TextCache ownCache_;
  TextCache& cache_;
  // What this object last set on the painter, so that a run of lines in one
  // pen (a series) sets it once; empty when something else was set since.
  std::optional<Pen> pen_;
  int font_ = -1;
  std::vector<QLineF> lines_;  // DrawPolyline's segments, the storage kept for the next call
};

}  // namespace ui
