#pragma once
// The chart renderer's geometry and swing analysis, as free functions that the
// views and the tests call directly. ChartPanel::Draw (chart_renderer.cpp)
// combines them into the phases of one panel drawing.
//
// Plot geometry of a panel with rect (x, y, w, h): the value axis is the
// vertical line at x + 55 with the value labels left of it; slot 0 sits on the
// axis and slot 240 on the right edge; minValue lies 16 pixels above the bottom
// edge and maxValue 16 pixels below the top edge.
//
// Threshold arithmetic: a swing threshold is a 32-bit float, a thousandth of a
// price. Differences of two prices are doubles and are compared with the
// threshold in double precision; the confirmation limits of peaks and troughs
// are compared in float precision. Both matter at the exact thousandth.
//
// Pure functions over panel data; whichever thread owns the panel.
#include <optional>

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

enum class SwingKind { kPeak, kTrough };

// A closed swing: the extreme's index and the index after the slot that closed it.
struct Swing {
  int extreme = 0;
  int next = 0;
  bool operator==(const Swing&) const = default;
};

// A thousandth of a price, as the float the analysis works with.
float SwingThreshold(double price);

// The extreme of one swing starting at `start`: a peak is the highest point
// before the first drop of more than t below it, a trough the lowest point
// before the first rise of more than t above it. An empty slot closes the
// extreme; the end of a full series does not. No result when `start` is not a
// filled slot from 1 to 240 (slot start - 1 is the first candidate).
std::optional<Swing> FindSwing(const Series& series, int start, SwingKind kind, float t);
// FindSwing for a trough that, each time the price falls by at least t,
// re-bases t (the caller's) on the new low.
std::optional<Swing> FindTrough(const Series& series, int start, float& t);

// A peak is confirmed once a later price of the leading run lies more than a
// thousandth below it.
bool PeakConfirmed(const Series& series, int peak);
// A trough is confirmed by a rise of more than a thousandth, from `next` on,
// before the price falls back to it, at least two minutes before slot 240's
// time (24:00 while slot 240 is empty).
bool TroughConfirmed(const Series& series, int trough, int next);

}  // namespace charts
