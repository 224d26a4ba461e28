#pragma once
// The chart renderer: pixel geometry as free functions that the views and the
// tests call directly, and the drawing of one panel in phases (background,
// frame, labels, main line, marks, strength line). The marks come from the
// analysis (chart_analysis.h); ChartPanel::Draw runs it, writes its marks
// and draws, DrawPanel draws a result already computed.
//
// Plot geometry of a panel with rect (x, y, w, h): the value axis is the
// vertical line at x + 55 with the value labels left of it; slot 0 sits on the
// axis and slot 240 on the right edge; minValue lies 16 pixels above the bottom
// edge and maxValue 16 pixels below the top edge.
//
// Pure functions over panel data; whichever thread owns the panel.
#include "charts/chart_analysis.h"
#include "charts/chart_panel.h"
#include "ui/graphics.h"

namespace charts {

// Fixed drawing colours (ARGB).
inline constexpr ui::Argb kBackgroundColor = 0xFF000000;
inline constexpr ui::Argb kFrameColor = 0xFFFF3232;
inline constexpr ui::Argb kLabelColor = 0xFFFF2930;
inline constexpr ui::Argb kBuyArrowColor = 0xFFFF151C;
inline constexpr ui::Argb kSellArrowColor = 0xFF15FF1C;
inline constexpr ui::Argb kPeakColor = 0xFF00FF00;
inline constexpr ui::Argb kTroughColor = 0xFFFF0000;
inline constexpr int kAxisOffset = 55;  // pixels left of the value axis, for the labels
inline constexpr int kPlotMargin = 16;  // pixels between the scale's ends and the panel's edges

// The one font of the renderer's texts: "Arial" 12 pixels, regular.
ui::Font ChartFont();
inline constexpr char kBuyArrow[] = "↑";
inline constexpr char kSellArrow[] = "↓";

// Pixel mappings. Results far outside any window (from absurd values) are
// clamped to +-kCoordinateLimit instead of overflowing the conversion.
inline constexpr int kCoordinateLimit = 1 << 20;
int SlotX(const ChartPanel& panel, int index);
// With no range (minValue == maxValue) every value lies at the vertical middle;
// a value that maps to no number (NaN) does too.
int ValueY(const ChartPanel& panel, double value);
// The slot under a view x coordinate; may lie outside 0 to 240. -1 when the
// panel has no plot width.
int SlotAtX(const ChartPanel& panel, int px);

// Paints `panel` with the marks of `analysis` (which AnalysePanel computed for
// it); changes nothing.
void DrawPanel(ui::Graphics& graphics, const ChartPanel& panel, const PanelAnalysis& analysis);

}  // namespace charts
