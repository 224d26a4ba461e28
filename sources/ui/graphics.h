#pragma once
// Graphics: the drawing surface the chart renderer paints on.
//
// Pure C++ so that the chart model, the analysis and their tests stay free of Qt:
// the QPainter back end implements this interface in the ui library, tests use
// RecordingGraphics, headless replays use NullGraphics. Colours are 32-bit ARGB
// (alpha in the top byte); text is UTF-8. Integer coordinates are device pixels;
// text positions are floats because label placement works in fractions of the
// measured text size.
//
// Threads: an implementation belongs to the thread that paints with it (the UI
// thread for the views); the interface itself holds no state.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ui {

using Argb = std::uint32_t;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Pen {
  Argb color = 0xFF000000;
  float width = 1.0f;
  bool operator==(const Pen&) const = default;
};

enum FontWeight : int { kWeightRegular = 400, kWeightBold = 700 };

struct Font {
  std::string family;
  float pixelSize = 12.0f;
  int weight = kWeightRegular;
  bool operator==(const Font&) const = default;
};

// Bounding box of a measured string, as the back end lays it out (including
// whatever padding the back end adds around the glyphs).
struct TextSize {
  float width = 0.0f;
  float height = 0.0f;
};

class Graphics {
 public:
  virtual ~Graphics() = default;

  virtual void FillRectangle(Argb color, int x, int y, int width, int height) = 0;
  virtual void DrawRectangle(const Pen& pen, int x, int y, int width, int height) = 0;
  virtual void DrawLine(const Pen& pen, int x1, int y1, int x2, int y2) = 0;
  // The lines joining consecutive points, as one stroke (a series line);
  // fewer than two points draw nothing.
  virtual void DrawPolyline(const Pen& pen, std::span<const Point> points) = 0;
  // Ellipses are given by their bounding rectangle.
  virtual void FillEllipse(Argb color, int x, int y, int width, int height) = 0;
  virtual void DrawEllipse(const Pen& pen, int x, int y, int width, int height) = 0;
  virtual TextSize MeasureString(std::string_view text, const Font& font) = 0;
  // (x, y) is the top-left corner of the text's layout box, unclipped.
  virtual void DrawString(std::string_view text, const Font& font, Argb color, float x, float y) = 0;
};

}  // namespace ui
