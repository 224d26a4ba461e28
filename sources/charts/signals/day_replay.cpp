#include "charts/signals/day_replay.h"

#include "ui/null_graphics.h"

namespace signals {

void ReplayDay(const market::Day& day, charts::FuturesChart& chart) {
  ui::NullGraphics graphics;
  chart.Layout(kReplayWidth, kReplayHeight);
  for (int i = 0; i < market::kSlotCount; ++i) {
    const market::DaySlot& slot = day.slots[i];
    bool changed = false;
    for (int s = 0; s < market::kSeriesCount; ++s) {
      if (!slot.values[s]) continue;
      charts::ChartSlot record;
      record.index = i;
      record.hour = slot.hour;
      record.minute = slot.minute;
      record.value = *slot.values[s];
      chart.Store(market::SeriesCode(static_cast<market::Series>(s)), record);
      changed = true;
    }
    if (changed) chart.DrawPanels(graphics);
  }
}

SignalSummary Summarise(const charts::Series& futures, const charts::Series& indicator) {
  SignalSummary summary;
  int signal = 0;
  for (int i = 0; i < charts::SLOT_COUNT; ++i) {
    if (!indicator[i].IsFilled()) continue;
    const int next = charts::NextSignal(signal, futures[i].mark, indicator[i].mark);
    if (next != signal && next == 300) ++summary.buy;
    if (next != signal && next == -300) ++summary.sell;
    signal = next;
    ++summary.lines;
  }
  return summary;
}

}  // namespace signals
