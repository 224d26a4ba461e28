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
#include <array>
#include <cstddef>
#include <cstring>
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
    c.text.assign(text);
    c.font = font;
    return Metrics(text, font);
  }
  void DrawString(std::string_view text, const Font& font, Argb color, float x, float y) override {
    Call& c = Add(Kind::kDrawString);
    c.text.assign(text);
    c.font = font;
    c.color = color;
    c.textX = x;
    c.textY = y;
  }

  static TextSize Metrics(std::string_view text, const Font& font) {
    // Each line is summed byte by byte in text order, as a width is built up
    // glyph by glyph: a continuation byte adds 0 (which leaves the sum as it
    // is), any other byte its code point's width. The byte's class comes from
    // a table and the lines are found with memchr, so the loop does no tests
    // on the bytes (the canvas measures every label and comment piece).
    const float step[3] = {0.0f, font.pixelSize / 2, font.pixelSize};
    float widest = 0.0f;
    int lines = 1;
    const char* at = text.data();
    const char* const end = at + text.size();
    for (;;) {
      const void* lineBreak = text.empty() ? nullptr : std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      const char* const lineEnd = lineBreak ? static_cast<const char*>(lineBreak) : end;
      float width = 0.0f;
      for (; at != lineEnd; ++at) width += step[kByteClass[static_cast<unsigned char>(*at)]];
      widest = width > widest ? width : widest;
      if (lineEnd == end) break;
      at = lineEnd + 1;
      ++lines;
    }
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
  // Metrics' byte classes: 0 a UTF-8 continuation byte, 1 a code point below
  // U+0080 (half the pixel size wide), 2 the first byte of any other.
  static constexpr auto kByteClass = [] {
    std::array<unsigned char, 256> classes{};
    for (int b = 0; b < 256; ++b) classes[b] = (b & 0xC0) == 0x80 ? 0 : b < 0x80 ? 1 : 2;
    return classes;
  }();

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
