#pragma once
// NullGraphics: a Graphics that draws nothing, for running the chart analysis
// without a display (the signal replay tool). Measured text is empty.
//
// Threads: stateless; any thread.
#include "ui/graphics.h"

namespace ui {

class NullGraphics : public Graphics {
 public:
  void FillRectangle(Argb, int, int, int, int) override {}
  void DrawRectangle(const Pen&, int, int, int, int) override {}
  void DrawLine(const Pen&, int, int, int, int) override {}
  void DrawPolyline(const Pen&, std::span<const Point>) override {}
  void FillEllipse(Argb, int, int, int, int) override {}
  void DrawEllipse(const Pen&, int, int, int, int) override {}
  TextSize MeasureString(std::string_view, const Font&) override { return {}; }
  void DrawString(std::string_view, const Font&, Argb, float, float) override {}
};

}  // namespace ui
