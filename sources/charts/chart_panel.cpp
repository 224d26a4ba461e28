#include "charts/chart_panel.h"

namespace charts {

Series EmptySeries() {
  Series series;
  for (int i = 0; i < SLOT_COUNT; ++i) series[i] = ChartSlot::Empty(i);
  return series;
}

namespace {

bool InSeries(const ChartSlot& slot) { return slot.index >= 0 && slot.index < SLOT_COUNT; }

}  // namespace

ChartPanel::ChartPanel() : main(EmptySeries()), strength(EmptySeries()) {}

void ChartPanel::SetColors(ui::Argb mainColor, ui::Argb strengthColor) {
  mainPen = ui::Pen{mainColor, 1.0f};
  strengthPen = ui::Pen{strengthColor, 1.0f};
  mainBrush = mainColor;
  strengthBrush = strengthColor;
}

void ChartPanel::StoreMain(const ChartSlot& slot) {
  if (!InSeries(slot)) return;
  main[slot.index] = slot;
  RecomputeScale();
}

void ChartPanel::StoreStrength(const ChartSlot& slot) {
  if (!InSeries(slot)) return;
  strength[slot.index] = slot;
}

void ChartPanel::Clear() {
  main = EmptySeries();
  strength = EmptySeries();
}

int ChartPanel::LastFilledIndex(const Series& series) {
  for (int i = 0; i < SLOT_COUNT; ++i)
    if (!series[i].IsFilled()) return i - 1;
  return SLOT_COUNT - 1;
}

void ChartPanel::RecomputeScale() {
  // The start values are the 32-bit integer limits: any real price or
  // indicator replaces them at the first filled slot. A value that is not a
  // number fails both comparisons and so never enters the scale.
  minValue = 2147483648.0;
  maxValue = -2147483648.0;
  int i = 0;
  for (; i < SLOT_COUNT && main[i].IsFilled(); ++i) {
    if (main[i].value > maxValue) maxValue = main[i].value;
    if (main[i].value < minValue) minValue = main[i].value;
  }
  if (i == 0) {
    minValue = 0.0;
    maxValue = 5.0;
  }
}

}  // namespace charts
