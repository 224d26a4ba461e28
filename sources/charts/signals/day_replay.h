#pragma once
// ReplayDay: feeds a recorded trading day into a futures chart minute by
// minute, the way the live futures chart view receives it: all records of a
// minute, then the analysis of one content redraw (nothing is drawn, so no
// layout is needed), and marks computed at earlier minutes persist exactly as
// they do on screen. A minute without records (left out of a partial day)
// gets no redraw, as on screen.
//
// Single-threaded; the chart belongs to the caller.
#include <cstdint>
#include <string>

#include "charts/futures_chart.h"
#include "charts/signal_files.h"
#include "market/trading_day.h"

namespace signals {

void ReplayDay(const market::Day& day, charts::FuturesChart& chart);

// The signal counts of one indicator file's content.
struct SignalSummary {
  int lines = 0;  // minute lines
  int buy = 0;    // minutes whose signal turned to 300
  int sell = 0;   // minutes whose signal turned to -300
};
SignalSummary Summarise(const charts::Series& futures, const charts::Series& indicator);

}  // namespace signals
