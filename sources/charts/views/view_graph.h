#pragma once
// CViewGraph: the futures chart view. Four stacked panels (the futures price,
// the reference of the analysis, and indicators 1 to 3) left of a 180-pixel
// expert comment column; a legend line on each panel; the cursor overlay while
// tracking. Besides drawing it writes the three signal files after every
// content redraw (those whose text changed), plays the comment chime, and runs the connection heartbeat.
//
// Heartbeat (heartbeat timer, every second, while the server connection is up):
// one ReqPing a second; each ResPing ends the measurement; at the first tick
// more than 9500 ms after the oldest unanswered request the view closes the
// server connection (key 1) and its heartbeat stops for good. The
// disconnection then reaches the main window through the logic thread.
//
// Ownership: adds itself to the packet window list it is given and removes
// itself in its destructor; the list must outlive the view. Packets are only
// read during OnLogicPacket.
//
// Threads: UI thread only (see ChartView for the Qt side).
#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "charts/futures_chart.h"
#include "charts/views/chart_view.h"
#include "charts/views/view_drawing.h"

class CViewGraph final : public views::ChartView {
 public:
  static constexpr int kHeartbeatMs = 1000;
  static constexpr std::uint64_t kPingTimeoutMs = 9500;
  static constexpr int kTemplateWidth = 448;  // dialog units of its template
  static constexpr int kTemplateHeight = 222;

  CViewGraph(client::PacketWindowList& windows, QWidget* parent = nullptr);
  ~CViewGraph() override;
  CViewGraph(const CViewGraph&) = delete;
  CViewGraph& operator=(const CViewGraph&) = delete;

  // ResUpdateRecord, ResBroadcastMsg, ResClearYestoday, ResPing.
  void OnLogicPacket(std::uint16_t id, zazadurad::Packet* packet) override;

  // One heartbeat tick (the heartbeat timer runs it; tests call it).
  void HeartbeatTick();
  bool HeartbeatRunning() const { return heartbeatRunning_; }
  // Time of the oldest unanswered ReqPing, if one is out.
  std::optional<std::uint64_t> PingStartMs() const { return pingStartMs_; }

  // Where the signal files go; the current directory by default.
  void SetSignalDirectory(std::filesystem::path directory) { signalDirectory_ = std::move(directory); }
  const std::filesystem::path& SignalDirectory() const { return signalDirectory_; }

  void StopTimers() override;

  charts::FuturesChart& Chart() { return chart_; }
  const charts::FuturesChart& Chart() const { return chart_; }
  // Expert comments, oldest first.
  const std::vector<QString>& Comments() const { return comments_; }
  int CommentBandLimit() const { return commentBandLimit_; }

 protected:
  void LayoutPanels(int width, int height) override;
  void DrawContent(ui::Graphics& graphics, int width, int height) override;
  void DrawCursorDots(ui::Graphics& graphics, int slot) override;
  const charts::ChartPanel& ReferencePanel() const override { return chart_.panels[0]; }
  void timerEvent(QTimerEvent* event) override;

 private:
  void AddComment(const char* text, std::size_t capacity);

  client::PacketWindowList& windows_;
  charts::FuturesChart chart_;
  std::vector<QString> comments_;
  views::CommentWraps wraps_;  // comments_ wrapped by the back buffer's painter
  int commentBandLimit_ = views::kCommentBandLimitInitial;
  std::optional<std::uint64_t> pingStartMs_;  // none while no request is unanswered
  std::int64_t lastSoundTime_ = 0;
  bool heartbeatRunning_ = true;
  int heartbeatTimer_ = 0;
  std::filesystem::path signalDirectory_ = ".";
  charts::SignalFileWriter signalWriter_;
};
