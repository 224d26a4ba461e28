#pragma once
// The view environment of the chart views fuzz driver and of chart_views_trace:
// no server, no sound, fixed clocks and date, so that a run depends on its
// input alone.
#include <cstdint>

#include "charts/views/view_environment.h"
#include "zazadurad/packet.h"

class QuietEnvironment final : public views::ViewEnvironment {
 public:
  bool IsConnected() override { return false; }
  void SendIfConnected(zazadurad::Packet* request) override { delete request; }
  void CloseServerConnection() override {}
  std::uint64_t MonotonicMs() override { return 100000; }
  std::int64_t CalendarSeconds() override { return 1700000000; }
  void PlayCommentSound() override {}
  charts::SignalDate Today() override { return charts::SignalDate{2015, 3, 3}; }
};
