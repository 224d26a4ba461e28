#pragma once
// The day the signal-file kill and poll tests write: filled minutes from 09:30
// on every panel, with a swing mark every seventh minute so that the signal
// column changes along the file.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "charts/chart_panel.h"
#include "charts/signal_files.h"
#include "scratch.h"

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

// The complete text of each of the three files ([file][version]) for the two
// days, each written once in a scratch directory of its own: all a reader of
// the rewritten files may ever see.
using FileVersions = std::array<std::array<std::string, 2>, 3>;
inline void CompleteVersions(const Panels& first, const Panels& second, charts::SignalDate date, FileVersions& versions) {
  for (int v = 0; v < 2; ++v) {
    ScratchDir scratch("tarvel_signals_version");
    ASSERT_EQ(charts::WriteSignalFiles(v == 0 ? first : second, date, scratch.Path()), 3);
    for (int f = 0; f < 3; ++f) {
      versions[f][v] = ReadWhole(scratch.Path() / charts::kSignalFileNames[f]);
      ASSERT_FALSE(versions[f][v].empty());
    }
    ASSERT_NE(versions[0][0], versions[0][1]);
  }
}

}  // namespace reliability
