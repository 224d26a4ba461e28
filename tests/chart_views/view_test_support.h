#pragma once
// Shared pieces of the chart view tests: a fake environment (clock, server,
// sound, date), packet builders, mouse events and queries over recorded
// drawing.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QString>
#include <algorithm>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "charts/views/chart_view.h"
#include "charts/views/view_environment.h"
#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "support/temp_dir.h"
#include "ui/recording_graphics.h"

namespace viewtest {

using Call = ui::RecordingGraphics::Call;
using Kind = ui::RecordingGraphics::Kind;

class FakeEnvironment final : public views::ViewEnvironment {
 public:
  bool connected = true;
  std::uint64_t nowMs = 100000;
  std::int64_t seconds = 1700000000;
  std::vector<std::uint16_t> sent;  // ids of the requests handed over
  int closes = 0;
  int sounds = 0;

  bool IsConnected() override { return connected; }
  void SendIfConnected(zazadurad::Packet* request) override {
    if (connected && request != nullptr) sent.push_back(request->id);
    delete request;
  }
  void CloseServerConnection() override {
    ++closes;
    connected = false;
  }
  std::uint64_t MonotonicMs() override { return nowMs; }
  std::int64_t CalendarSeconds() override { return seconds; }
  void PlayCommentSound() override { ++sounds; }
  charts::SignalDate Today() override { return charts::SignalDate{2015, 3, 3}; }
};

// Installs a fake environment on the view (the view owns it) and stops the
// view's timers, so only the test drives frames and ticks.
inline FakeEnvironment& UseFake(views::ChartView& view) {
  auto fake = std::make_unique<FakeEnvironment>();
  FakeEnvironment& ref = *fake;
  view.SetEnvironment(std::move(fake));
  view.StopTimers();
  return ref;
}

// A directory of its own for each test (tests run in parallel).
// A fresh directory of this test process, removed when the process ends.
// Unique per process: several test runs (or build trees) may run at once,
// and a fixed name let one run empty the other's directory mid-test.
inline std::filesystem::path TestDirectory(const std::string& name) {
  static std::vector<std::unique_ptr<testsupport::TempDir>> dirs;
  dirs.push_back(std::make_unique<testsupport::TempDir>("tarvel_views_" + name));
  return dirs.back()->Path();
}

inline protocol::ResUpdateRecord* Record(int code, int index, int hour, int minute, double value) {
  auto* r = protocol::ResUpdateRecord::Create();
  r->series = static_cast<std::uint8_t>(code);
  r->index = static_cast<std::uint16_t>(index);
  r->hour = static_cast<std::uint8_t>(hour);
  r->minute = static_cast<std::uint8_t>(minute);
  r->value = value;
  return r;
}

// A comment as the server sends it: GBK on the wire.
inline protocol::ResBroadcastMsg* Comment(const std::string& utf8) {
  auto* m = protocol::ResBroadcastMsg::Create();
  const std::string gbk = protocol::FromUtf8(utf8);
  gbk.copy(m->text, std::min(gbk.size(), sizeof m->text - 1));
  return m;
}

// Hands the packet to the view as the main window does, then releases it.
template <typename Message>
void Deliver(views::ChartView& view, Message* message) {
  std::unique_ptr<Message> owned(message);
  view.OnLogicPacket(Message::kId, owned.get());
}

// Slot i at 09:30 + i, values for every series code.
struct Minute {
  double futures, futuresStrength, ind1, ind1Strength, ind2, ind2Strength, ind3, ind3Strength;
};
inline void DeliverMinute(views::ChartView& view, int index, const Minute& m) {
  const int hour = 9 + (30 + index) / 60;
  const int minute = (30 + index) % 60;
  const double values[8] = {m.futures, m.ind1, m.ind1Strength, m.ind2, m.ind2Strength, m.ind3, m.ind3Strength,
                            m.futuresStrength};
  for (int code = 0; code < 8; ++code) Deliver(view, Record(code, index, hour, minute, values[code]));
}

// Press and release carry the left button; a move carries the buttons held.
inline void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, bool leftHeld = false) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held =
      (type == QEvent::MouseButtonPress || (type == QEvent::MouseMove && leftHeld)) ? Qt::LeftButton : Qt::NoButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &event);
}
inline void Click(QWidget& widget, QPoint at) {
  SendMouse(widget, QEvent::MouseButtonPress, at);
  SendMouse(widget, QEvent::MouseButtonRelease, at);
}

// One frame recorded.
inline ui::RecordingGraphics RecordFrame(views::ChartView& view) {
  ui::RecordingGraphics recorded;
  view.SetGraphicsOverride(&recorded);
  view.RenderFrame();
  view.SetGraphicsOverride(nullptr);
  return recorded;
}

inline std::vector<Call> StringsStartingWith(const ui::RecordingGraphics& g, const std::string& prefix) {
  std::vector<Call> out;
  for (const Call& c : g.Of(Kind::kDrawString))
    if (c.text.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

inline std::vector<Call> Lines(const ui::RecordingGraphics& g, ui::Argb color) {
  std::vector<Call> out;
  for (const Call& c : g.Of(Kind::kDrawLine))
    if (c.pen.color == color) out.push_back(c);
  return out;
}

inline std::vector<Call> Ellipses(const ui::RecordingGraphics& g, int size) {
  std::vector<Call> out;
  for (const Call& c : g.Of(Kind::kFillEllipse))
    if (c.width == size && c.height == size) out.push_back(c);
  return out;
}

}  // namespace viewtest
