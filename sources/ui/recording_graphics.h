#pragma once
// RecordingGraphics: a Graphics that draws nothing and keeps a list of every
// call with its arguments, so tests can check coordinates, colours and order.
//
// Text metrics are synthetic but fixed, so expected label positions can be
// computed by hand: each code point below U+0080 is pixelSize / 2 wide, every
// other code point (CJK, arrows) pixelSize wide, and a line is
// pixelSize * 1.25 high (an empty one too, as real back ends report a line
// height for it). A line break starts a new line, as in the QPainter back end:
// the width is that of the widest line, the height grows by a line per break.
//
// Threads: not synchronised; one test thread uses it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/graphics.h"

namespace ui {

class RecordingGraphics : public Graphics {
 public:
  enum class Kind { kFillRectangle, kDrawRectangle, kDrawLine, kDrawPolyline, kFillEllipse, kDrawEllipse, kMeasureString, kDrawString };

  // One recorded call. Unused fields keep their defaults: rectangles and
  // ellipses use x, y, width, height; lines use x, y (start) and x2, y2 (end);
  // polylines use points; strings use text, font, color and textX, textY.
  struct Call {
    Kind kind = Kind::kFillRectangle;
    Argb color = 0;
    Pen pen;
    int x = 0, y = 0, width = 0, height = 0;
    int x2 = 0, y2 = 0;
    std::vector<Point> points;
    std::string text;
    Font font;
    float textX = 0.0f, textY = 0.0f;
  };

  void FillRectangle(Argb color, int x, int y, int width, int height) override {
    Call& c = Add(Kind::kFillRectangle);
    c.color = color;
    SetBox(c, x, y, width, height);
  }
  void DrawRectangle(const Pen& pen, int x, int y, int width, int height) override {
    Call& c = Add(Kind::kDrawRectangle);
    c.pen = pen;
    SetBox(c, x, y, width, height);
  }
  void DrawLine(const Pen& pen, int x1, int y1, int x2, int y2) override {
    Call& c = Add(Kind::kDrawLine);
    c.pen = pen;
    c.x = x1;
    c.y = y1;
    c.x2 = x2;
    c.y2 = y2;
  }
  void DrawPolyline(const Pen& pen, std::span<const Point> points) override {
    Call& c = Add(Kind::kDrawPolyline);
    c.pen = pen;
    c.points.assign(points.begin(), points.end());
  }
  void FillEllipse(Argb color, int x, int y, int width, int height) override {
    Call& c = Add(Kind::kFillEllipse);
    c.color = color;
    SetBox(c, x, y, width, height);
  }
  void DrawEllipse(const Pen& pen, int x, int y, int width, int height) override {
    Call& c = Add(Kind::kDrawEllipse);
    c.pen = pen;
    SetBox(c, x, y, width, height);
  }
  TextSize MeasureString(std::string_view text, const Font& font) override {
    Call& c = Add(Kind::kMeasureString);
    c.text = std::string(text);
    c.font = font;
    return Metrics(text, font);
  }
  void DrawString(std::string_view text, const Font& font, Argb color, float x, float y) override {
    Call& c = Add(Kind::kDrawString);
    c.text = std::string(text);
    c.font = font;
    c.color = color;
    c.textX = x;
    c.textY = y;
  }

  static TextSize Metrics(std::string_view text, const Font& font) {
    float widest = 0.0f;
    float width = 0.0f;
    int lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(text[i]);
      if ((byte & 0xC0) == 0x80) continue;  // continuation byte of a multi-byte code point
      if (byte == '\n') {
        widest = width > widest ? width : widest;
        width = 0.0f;
        ++lines;
        continue;
      }
      width += byte < 0x80 ? font.pixelSize / 2 : font.pixelSize;
    }
    widest = width > widest ? width : widest;
    return TextSize{widest, font.pixelSize * 1.25f * static_cast<float>(lines)};
  }

  // The calls of one kind, in order.
  std::vector<Call> Of(Kind kind) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.kind == kind) out.push_back(c);
    return out;
  }

  std::vector<Call> calls;

 private:
  Call& Add(Kind kind) {
    calls.emplace_back();
    calls.back().kind = kind;
    return calls.back();
  }
  static void SetBox(Call& c, int x, int y, int width, int height) {
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
  }
};

}  // namespace ui
