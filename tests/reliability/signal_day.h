#pragma once
// The day the signal-file kill and poll tests write: filled minutes from 09:30
// on every panel, with a swing mark every seventh minute so that the signal
// column changes along the file.
#include <array>

#include "charts/chart_panel.h"

namespace reliability {

using Panels = std::array<charts::ChartPanel, 4>;

inline Panels SignalDay(int minutes) {
  Panels panels;
  for (int i = 0; i < minutes; ++i) {
    for (int p = 0; p < 4; ++p) {
      charts::ChartSlot& slot = panels[p].main[i];
      slot.index = i;
      slot.hour = 9 + (30 + i) / 60;
      slot.minute = (30 + i) % 60;
      slot.value = 3500.0 + i;
      if (i % 7 == 3) slot.mark = p == 0 ? (i % 14 == 3 ? charts::MarkPeak : charts::MarkTrough)
                                         : (i % 14 == 3 ? charts::MarkSell : charts::MarkBuy);
    }
  }
  return panels;
}

}  // namespace reliability
