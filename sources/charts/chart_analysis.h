#pragma once
// The swing and divergence analysis of the charts, computed from the series
// alone: no canvas, no geometry. The renderer draws from its result
// (chart_renderer.cpp); the signal replay and the signal files use it without
// drawing anything.
//
// On the reference panel (the futures) it finds the swing points of the price:
// peaks and troughs that reverse by more than a thousandth, each confirmed or
// not. On an indicator panel it compares the indicator's values at the
// reference's swing indices and reports the divergences: "↑" (buy) where the
// indicator gave back a smaller share of its rise than the futures did, "↓"
// (sell) where it regained a smaller share of its height.
//
// Threshold arithmetic: a swing threshold is a 32-bit float, a thousandth of a
// price. Differences of two prices are doubles and are compared with the
// threshold in double precision; the confirmation limits of peaks and troughs
// are compared in float precision. Both matter at the exact thousandth.
//
// Pure functions over series the caller owns; any thread that owns them.
#include <optional>
#include <vector>

#include "charts/chart_panel.h"
#include "charts/chart_slot.h"

namespace charts {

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

// One swing point of the reference series. Confirmed points are marked
// (MarkPeak, MarkTrough); the others are only drawn, as hollow circles.
struct SwingPoint {
  int index = 0;
  SwingKind kind = SwingKind::kPeak;
  bool confirmed = false;
  bool operator==(const SwingPoint&) const = default;
};

// A divergence of an indicator at a reference swing index: MarkBuy at a trough,
// MarkSell at a peak.
struct Divergence {
  int index = 0;
  Mark mark = MarkNone;
  bool operator==(const Divergence&) const = default;
};

// The result for one panel, in drawing order: swing points peak, trough, peak,
// ... (reference panel), or the buy divergences then the sell ones (indicator
// panel).
struct PanelAnalysis {
  std::vector<SwingPoint> swings;
  std::vector<Divergence> divergences;
};

// The swing points of a reference series, each round's peak before its trough.
std::vector<SwingPoint> FindSwingPoints(const Series& reference);

// The divergences of `indicator` against the swings of `reference`: the buy
// pass, then the sell pass. A swing where one of the indicator's three values
// is still missing is skipped (see chart_analysis.cpp).
std::vector<Divergence> FindDivergences(const Series& reference, const Series& indicator);

// The rounds of swings the analysis walks on a reference series, which depend
// on its values alone: the buy pass's (trough, peak, trough), which are also
// the swing points' rounds, and the sell pass's (peak, trough, peak). A chart
// walks them once per frame for all of its panels; the marks that drawing
// writes in between leave them as they are.
struct ReferenceRounds {
  struct Round {
    int first = 0;
    int middle = 0;
    int last = 0;
    int lastNext = 0;  // the slot after the one that closed the last swing
  };
  std::vector<Round> buys;
  std::vector<Round> sells;
};
ReferenceRounds WalkReference(const Series& reference);

// What Draw computes for `panel`: its swing points when it is the reference
// panel itself, its divergences against `reference` otherwise, nothing while
// its main line is hidden. The second form takes the rounds of `reference`
// walked already.
PanelAnalysis AnalysePanel(const ChartPanel& panel, const ChartPanel& reference);
PanelAnalysis AnalysePanel(const ChartPanel& panel, const ChartPanel& reference, const ReferenceRounds& rounds);

// Writes the result's marks into `main` (confirmed swing points and every
// divergence). A mark once set stays: nothing is cleared, so a later analysis
// whose swings have moved never takes an earlier mark away.
void ApplyMarks(Series& main, const PanelAnalysis& analysis);

}  // namespace charts
