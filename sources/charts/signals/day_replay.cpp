/*
 * Replays a recorded day into a futures chart by building, for each minute, the update records the
 * server would push and running one analysis per minute that got any. Summarise then walks an
 * indicator series, counting its filled minutes and the minutes whose signal turned to 300 or
 * -300.
 */
#include "charts/signals/day_replay.h"

#include "protocol/messages.h"

namespace signals {

void ReplayDay(const market::Day& day, charts::FuturesChart& chart) {
  for (int i = 0; i < market::kSlotCount; ++i) {
    const market::DaySlot& slot = day.slots[i];
    bool changed = false;
    for (int s = 0; s < market::kSeriesCount; ++s) {
      if (!slot.values[s]) continue;
      // The same record the server pushes, so the chart takes the same path
      // (and the same field widths) as in the live view.
      protocol::ResUpdateRecord record;
      record.series = protocol::ToWire(market::SeriesCode(static_cast<market::Series>(s)));
      record.index = static_cast<std::uint16_t>(i);
      record.hour = static_cast<std::uint8_t>(slot.hour);
      record.minute = static_cast<std::uint8_t>(slot.minute);
      record.value = *slot.values[s];
      chart.Store(record);
      changed = true;
    }
    // A minute with no value in any series gets no analysis, so marks are computed only at minutes
    // that had data.
    if (changed) chart.Analyse();
  }
}

SignalSummary Summarise(const charts::Series& futures, const charts::Series& indicator) {
  SignalSummary summary;
  int signal = 0;
  for (int i = 0; i < charts::SLOT_COUNT; ++i) {
    if (!indicator[i].IsFilled()) continue;
    // The signal carries over between filled minutes, starting from 0.
    const int next = charts::NextSignal(signal, futures[i].mark, indicator[i].mark);
    if (next != signal && next == 300) ++summary.buy;
    if (next != signal && next == -300) ++summary.sell;
    signal = next;
    ++summary.lines;
  }
  return summary;
}

}  // namespace signals
