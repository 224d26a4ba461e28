#pragma once
// RecordingGraphics: a Graphics that draws nothing and keeps a list of every
// call with its arguments, so tests can check coordinates, colours and order.
//
// Text metrics are synthetic but fixed, so expected label positions can be
// computed by hand: each code point below U+0080 is pixelSize / 2 wide, every
// other code point (CJK, arrows) pixelSize wide, and a string is
// pixelSize * 1.25 high (an empty one too, as real back ends report a line
// height for it).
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
  enum class Kind { kFillRectangle, kDrawRectangle, kDrawLine, kFillEllipse, kDrawEllipse, kMeasureString, kDrawString };

  // One recorded call. Unused fields keep their defaults: rectangles and
  // ellipses use x, y, width, height; lines use x, y (start) and x2, y2 (end);
  // strings use text, font, color and textX, textY.
  struct Call {
    Kind kind = Kind::kFillRectangle;
    Argb color = 0;
    Pen pen;
    int x = 0, y = 0, width = 0, height = 0;
    int x2 = 0, y2 = 0;
    std::string text;
    Font font;
    float textX = 0.0f, textY = 0.0f;
  };

  void FillRectangle(Argb color, int x, int y, int width, int height) override {
    Call c{.kind = Kind::kFillRectangle, .color = color, .x = x, .y = y, .width = width, .height = height};
    calls.push_back(std::move(c));
  }
  void DrawRectangle(const Pen& pen, int x, int y, int width, int height) override {
    Call c{.kind = Kind::kDrawRectangle, .pen = pen, .x = x, .y = y, .width = width, .height = height};
    calls.push_back(std::move(c));
  }
  void DrawLine(const Pen& pen, int x1, int y1, int x2, int y2) override {
    Call c{.kind = Kind::kDrawLine, .pen = pen, .x = x1, .y = y1, .x2 = x2, .y2 = y2};
    calls.push_back(std::move(c));
  }
  void FillEllipse(Argb color, int x, int y, int width, int height) override {
    Call c{.kind = Kind::kFillEllipse, .color = color, .x = x, .y = y, .width = width, .height = height};
    calls.push_back(std::move(c));
  }
  void DrawEllipse(const Pen& pen, int x, int y, int width, int height) override {
    Call c{.kind = Kind::kDrawEllipse, .pen = pen, .x = x, .y = y, .width = width, .height = height};
    calls.push_back(std::move(c));
  }
  TextSize MeasureString(std::string_view text, const Font& font) override {
    Call c{.kind = Kind::kMeasureString, .text = std::string(text), .font = font};
    calls.push_back(std::move(c));
    return Metrics(text, font);
  }
  void DrawString(std::string_view text, const Font& font, Argb color, float x, float y) override {
    Call c{.kind = Kind::kDrawString, .color = color, .text = std::string(text), .font = font, .textX = x, .textY = y};
    calls.push_back(std::move(c));
  }

  static TextSize Metrics(std::string_view text, const Font& font) {
    float width = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char byte = static_cast<unsigned char>(text[i]);
      if ((byte & 0xC0) == 0x80) continue;  // continuation byte of a multi-byte code point
      width += byte < 0x80 ? font.pixelSize / 2 : font.pixelSize;
    }
    return TextSize{width, font.pixelSize * 1.25f};
  }

  // The calls of one kind, in order.
  std::vector<Call> Of(Kind kind) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.kind == kind) out.push_back(c);
    return out;
  }

  std::vector<Call> calls;
};

}  // namespace ui
