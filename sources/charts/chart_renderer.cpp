#include "charts/chart_renderer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <limits>
#include <string_view>

namespace charts {

namespace {

// Conversion toward zero, saturating instead of overflowing: a pushed value
// is network input, and a NaN or an enormous value must not reach an
// undefined double-to-int conversion.
int TruncToCoordinate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= kCoordinateLimit) return kCoordinateLimit;
  if (v <= -kCoordinateLimit) return -kCoordinateLimit;
  return static_cast<int>(v);
}

// The text of "%.0f", in `buffer`: std::to_chars in fixed notation with
// precision 0 gives the same characters as printf in the C locale (also
// "inf", "-nan" and "-0"), without printf's slow path for very large values.
using LabelBuffer = std::array<char, 512>;  // the largest double needs 310 characters
std::string_view FormatLabel(double value, LabelBuffer& buffer) {
  const std::to_chars_result end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 0);
  return std::string_view(buffer.data(), static_cast<std::size_t>(end.ptr - buffer.data()));
}

// ---- Drawing phases ------------------------------------------------------------

void DrawBackground(const ChartPanel& p, ui::Graphics& g) {
  g.FillRectangle(kBackgroundColor, p.rect.x, p.rect.y, p.rect.width, p.rect.height);
}

void DrawFrame(const ChartPanel& p, ui::Graphics& g) {
  const ui::Pen pen{kFrameColor, 1.0f};
  const PanelRect& r = p.rect;
  // No line on the left edge: the labels sit open left of the axis.
  g.DrawLine(pen, r.x + kAxisOffset, r.y, r.x + kAxisOffset, r.y + r.height);
  g.DrawLine(pen, r.x + r.width, r.y, r.x + r.width, r.y + r.height);
  g.DrawLine(pen, r.x, r.y, r.x + r.width, r.y);
  g.DrawLine(pen, r.x, r.y + r.height, r.x + r.width, r.y + r.height);
}

void DrawValueLabels(const ChartPanel& p, ui::Graphics& g) {
  const ui::Font font = ChartFont();
  const PanelRect& r = p.rect;
  const int step = (r.height - 2 * kPlotMargin) / 5;
  const double bottom = static_cast<double>(r.y) + r.height - kPlotMargin;
  LabelBuffer buffer;
  for (int k = 0; k <= 5; ++k) {
    const std::string_view text = FormatLabel(p.minValue + k * ((p.maxValue - p.minValue) / 5.0), buffer);
    const ui::TextSize size = g.MeasureString(text, font);
    const int top = TruncToCoordinate((bottom - static_cast<double>(k) * step) - size.height * 0.5);
    // Right-aligned one pixel left of the axis.
    const double left = static_cast<double>(r.x) + kAxisOffset - size.width - 1.0;
    g.DrawString(text, font, kLabelColor, static_cast<float>(left), static_cast<float>(top));
  }
}

// Only the leading run is drawn: a value behind a gap waits for the gap.
// One stroke through the minutes' points, so the painter sets up the line once
// per series rather than once per minute.
void DrawSeriesLine(const ChartPanel& p, const Series& s, const ui::Pen& pen, ui::Graphics& g) {
  const int last = ChartPanel::LastFilledIndex(s);
  if (last < 1) return;
  std::array<ui::Point, SLOT_COUNT> points;
  for (int i = 0; i <= last; ++i) points[static_cast<std::size_t>(i)] = ui::Point{SlotX(p, i), ValueY(p, s[i].value)};
  g.DrawPolyline(pen, std::span<const ui::Point>(points.data(), static_cast<std::size_t>(last) + 1));
}

// ---- Mark phase ------------------------------------------------------------------

// Reference panel: dots on the confirmed peaks and troughs, circles on the
// others, just above a peak and just below a trough.
void DrawSwingPoints(const ChartPanel& p, const std::vector<SwingPoint>& points, ui::Graphics& g) {
  for (const SwingPoint& point : points) {
    const bool peak = point.kind == SwingKind::kPeak;
    const ui::Argb color = peak ? kPeakColor : kTroughColor;
    const int x = SlotX(p, point.index) - 4;
    const int y = ValueY(p, p.main[point.index].value) + (peak ? -10 : 4);
    if (point.confirmed) {
      g.FillEllipse(color, x, y, 8, 8);
    } else {
      g.DrawEllipse(ui::Pen{color, 1.0f}, x, y, 8, 8);
    }
  }
}

// Indicator panel: "↑" under a buy, "↓" over a sell.
void DrawDivergences(const ChartPanel& p, const std::vector<Divergence>& divergences, ui::Graphics& g) {
  const ui::Font font = ChartFont();
  for (const Divergence& d : divergences) {
    const int y = ValueY(p, p.main[d.index].value);
    if (d.mark == MarkBuy) {
      g.DrawString(kBuyArrow, font, kBuyArrowColor, static_cast<float>(SlotX(p, d.index) - 2),
                   static_cast<float>(y + 2));
    } else {
      g.DrawString(kSellArrow, font, kSellArrowColor, static_cast<float>(SlotX(p, d.index) - 4),
                   static_cast<float>(y - 17));
    }
  }
}

}  // namespace

ui::Font ChartFont() { return ui::Font{"Arial", 12.0f, ui::kWeightRegular}; }

int SlotX(const ChartPanel& panel, int index) {
  const double axis = static_cast<double>(panel.rect.x) + kAxisOffset;
  return TruncToCoordinate(axis + index * ((panel.rect.width - kAxisOffset) / 240.0));
}

int ValueY(const ChartPanel& panel, double value) {
  const PanelRect& r = panel.rect;
  const double bottom = static_cast<double>(r.y) + r.height - kPlotMargin;
  const double range = panel.maxValue - panel.minValue;
  double share = range == 0.0 ? 0.5 : (value - panel.minValue) / range;
  if (std::isnan(share)) share = 0.5;
  return TruncToCoordinate(bottom - share * (r.height - 2 * kPlotMargin));
}

int SlotAtX(const ChartPanel& panel, int px) {
  const double slotWidth = (panel.rect.width - kAxisOffset) / 240.0;
  if (slotWidth <= 0.0) return -1;
  const double axis = static_cast<double>(panel.rect.x) + kAxisOffset;
  return TruncToCoordinate((px - axis) / slotWidth);
}

void DrawPanel(ui::Graphics& graphics, const ChartPanel& panel, const PanelAnalysis& analysis) {
  DrawBackground(panel, graphics);
  DrawFrame(panel, graphics);
  DrawValueLabels(panel, graphics);
  if (panel.showMain) {
    DrawSeriesLine(panel, panel.main, panel.mainPen, graphics);
    DrawSwingPoints(panel, analysis.swings, graphics);
    DrawDivergences(panel, analysis.divergences, graphics);
  }
  if (panel.showStrength) DrawSeriesLine(panel, panel.strength, panel.strengthPen, graphics);
}

void ChartPanel::Draw(ui::Graphics& graphics, const ChartPanel& reference) {
  const PanelAnalysis analysis = AnalysePanel(*this, reference);
  ApplyMarks(main, analysis);
  DrawPanel(graphics, *this, analysis);
}

}  // namespace charts
