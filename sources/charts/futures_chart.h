#pragma once
// FuturesChart: the chart data of the futures chart view without its window:
// four panels (0 futures, the reference of the analysis; 1 to 3 indicators 1
// to 3) with their colours and show flags, the record routing, the new-day
// reset, the layout, the content drawing and the signal file export.
//
// The view embeds one and keeps the window-level state (comments, timers,
// mouse, back buffer) itself; the signal replay tool drives one headless, so
// both run the same analysis.
//
// Threads: owned by its user (the UI thread for the view); not synchronised.
#include <array>
#include <cstdint>
#include <filesystem>

#include "charts/chart_panel.h"
#include "protocol/messages.h"
#include "charts/signal_files.h"
#include "ui/graphics.h"

namespace charts {

class FuturesChart {
 public:
  static constexpr int kPanelCount = 4;
  static constexpr int kCommentColumnWidth = 180;

  // Panels with the view's colours: futures white without its strength line,
  // indicators 1 to 3 yellow, blue and magenta with white strength lines.
  FuturesChart();

  // Panel rectangles for a client area of W x H: four stacked bands left of
  // the comment column.
  void Layout(int clientWidth, int clientHeight);
  // Routes a record by its series code. False when the code has no route or
  // the index no slot (nothing changed); the view marks itself changed anyway.
  bool Store(std::uint8_t code, const ChartSlot& slot);
  // A pushed record, through SlotFromRecord.
  bool Store(const protocol::ResUpdateRecord& record);
  // New trading day: every panel emptied; scales stay until the next value.
  void ClearDay();
  // Draws panels 0 to 3, each against panel 0; refreshes the marks.
  void DrawPanels(ui::Graphics& graphics);
  // Refreshes the marks as DrawPanels does, without drawing.
  void Analyse();
  // The three signal files from the current marks.
  int WriteSignals(const SignalDate& date, const std::filesystem::path& directory = ".") const;

  std::array<ChartPanel, kPanelCount> panels;
};

}  // namespace charts
