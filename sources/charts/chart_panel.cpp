#include "charts/chart_panel.h"

namespace charts {

Series EmptySeries() {
  Series series;
  for (int i = 0; i < SLOT_COUNT; ++i) series[i] = ChartSlot::Empty(i);
  return series;
}

namespace {

bool InSeries(const ChartSlot& slot) { return slot.index >= 0 && slot.index < SLOT_COUNT; }

constexpr double kScaleStartMin = 2147483648.0;
constexpr double kScaleStartMax = -2147483648.0;

}  // namespace

ChartPanel::ChartPanel() : main(EmptySeries()), strength(EmptySeries()) { WalkRun(0); }

void ChartPanel::SetColors(ui::Argb mainColor, ui::Argb strengthColor) {
  mainPen = ui::Pen{mainColor, 1.0f};
  strengthPen = ui::Pen{strengthColor, 1.0f};
  mainBrush = mainColor;
  strengthBrush = strengthColor;
}

void ChartPanel::StoreMain(const ChartSlot& slot) {
  if (!InSeries(slot)) return;
  main[slot.index] = slot;
  RecomputeScale(slot.index);
}

void ChartPanel::StoreStrength(const ChartSlot& slot) {
  if (!InSeries(slot)) return;
  strength[slot.index] = slot;
}

void ChartPanel::Clear() {
  // Copied from one made once: a new day empties every panel of every view.
  static const Series empty = EmptySeries();
  main = empty;
  strength = empty;
  WalkRun(0);
}

int ChartPanel::LastFilledIndex(const Series& series) {
  for (int i = 0; i < SLOT_COUNT; ++i)
    if (!series[i].IsFilled()) return i - 1;
  return SLOT_COUNT - 1;
}

// The scale is the result of a walk over the leading run from slot 0, starting
// from the 32-bit integer limits (any real price or indicator replaces them at
// the first filled slot): a value greater than the running maximum replaces it,
// one less than the running minimum replaces that. A value that is not a
// number fails both comparisons and so never enters the scale. Of equal values
// (0 and -0 differ in their sign only) the first one stays, so the walk ends on
// the first slot holding the run's greatest value and the first holding its
// least, or on the start value when no slot goes beyond it; runLowAt_ and
// runHighAt_ say which. That is what lets a write be folded into the result
// without walking again, as long as the extreme it replaces is not made worse.
void ChartPanel::WalkRun(int from) {
  if (from == 0) {
    runLow_ = kScaleStartMin;
    runHigh_ = kScaleStartMax;
    runLowAt_ = -1;
    runHighAt_ = -1;
  }
  int i = from;
  for (; i < SLOT_COUNT && main[i].IsFilled(); ++i) {
    const double v = main[i].value;
    if (v > runHigh_) {
      runHigh_ = v;
      runHighAt_ = i;
    }
    if (v < runLow_) {
      runLow_ = v;
      runLowAt_ = i;
    }
  }
  run_ = i;
}

void ChartPanel::RecomputeScale(int changed) {
  if (changed == run_) {
    // The slot after the run: the run grows by it and by the filled slots
    // behind it, if it is filled.
    WalkRun(changed);
  } else if (changed < run_) {
    const ChartSlot& slot = main[changed];
    const double v = slot.value;
    bool again = !slot.IsFilled();  // the run ends before this slot now
    if (!again) {
      // A new value inside the run. Any other slot's value still stands as
      // it did in the walk; only the extreme that came from this very slot
      // is lost, unless the new value reaches it.
      if (runHighAt_ == changed) {
        if (v >= runHigh_) {
          runHigh_ = v;
        } else {
          again = true;
        }
      } else if (v > runHigh_ || (v == runHigh_ && changed < runHighAt_)) {
        runHigh_ = v;
        runHighAt_ = changed;
      }
      if (runLowAt_ == changed) {
        if (v <= runLow_) {
          runLow_ = v;
        } else {
          again = true;
        }
      } else if (v < runLow_ || (v == runLow_ && changed < runLowAt_)) {
        runLow_ = v;
        runLowAt_ = changed;
      }
    }
    if (again) WalkRun(0);
  }
  // A slot behind the first empty one leaves the run as it is.
  minValue = runLow_;
  maxValue = runHigh_;
  if (run_ == 0) {
    minValue = 0.0;
    maxValue = 5.0;
  }
}

}  // namespace charts
