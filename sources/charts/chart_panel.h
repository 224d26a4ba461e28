#pragma once
// ChartPanel: one chart band: its rectangle, vertical scale, colours, and the
// main and strength series it owns (241 slots each).
//
// The scale always covers the leading run of the main series (slot 0 up to the
// first empty slot); strength values never enter it. Draw (defined with the
// renderer, chart_renderer.cpp) paints the panel and writes the analysis marks
// into the main series.
//
// The series are open for reading and for the marks; their slots are written
// through StoreMain, StoreStrength and Clear, which keep the scale's walk over
// the leading run up to date as records arrive: a new minute, or a new value
// of a minute that is not the run's extreme, costs a step, not a walk from
// minute 0.
//
// Threads: owned by its view and used on the UI thread only; not synchronised.
#include "charts/chart_slot.h"
#include "ui/graphics.h"

namespace charts {

struct PanelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PanelRect&) const = default;
};

class ChartPanel {
 public:
  ChartPanel();

  // Colours of the main and strength lines (pens of width 1) and of the legend
  // text and cursor dots (brushes).
  void SetColors(ui::Argb mainColor, ui::Argb strengthColor);

  // Writes the slot into `main` at the slot's index and recomputes the scale.
  // An index outside 0 to 240 changes nothing.
  void StoreMain(const ChartSlot& slot);
  // Writes the slot into `strength`; the scale is left alone.
  void StoreStrength(const ChartSlot& slot);
  // Empties both series; the scale keeps its range until the next StoreMain.
  void Clear();

  // Index of the last slot of the leading run: -1 when slot 0 is empty, 240
  // when no slot is empty.
  static int LastFilledIndex(const Series& series);

  // Paints the panel; `reference` is the futures panel of the same view (this
  // very panel when it is the futures panel). Writes marks into `main` only.
  void Draw(ui::Graphics& graphics, const ChartPanel& reference);

  PanelRect rect;
  double minValue = 0.0;
  double maxValue = 0.0;
  bool showMain = true;
  bool showStrength = true;
  ui::Pen mainPen;
  ui::Pen strengthPen;
  ui::Argb mainBrush = 0;
  ui::Argb strengthBrush = 0;
  Series main;
  Series strength;

 private:
  // Brings the scale up to date after slot `changed` of `main` was written.
  void RecomputeScale(int changed);
  // The walk over the leading run from `from` on, the state before `from`
  // being the current one.
  void WalkRun(int from);

  // The walk over the leading run as it stands (see RecomputeScale): its
  // length, its running minimum and maximum at the end, and the slot each of
  // them came from (-1: still the start value).
  int run_ = 0;
  double runLow_ = 0.0;
  double runHigh_ = 0.0;
  int runLowAt_ = -1;
  int runHighAt_ = -1;
};

}  // namespace charts
