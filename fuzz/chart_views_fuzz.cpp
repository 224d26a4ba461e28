// The chart analysis and drawing fed arbitrary series through the views'
// frame routine: a futures chart view and an indicator view receive records
// (any series code, slot and time; values raw or picked from NaN, infinities,
// huge, tiny and subnormal ones; runs of minutes shaped by the input, with
// gaps), comments, new days, resizes and mouse events, and render frames onto
// the recording canvas. The futures view also writes its signal files (into a
// directory of its own on /dev/shm when there is one).
//
// Input: the indicator view's number (byte % 3 + 1), then a list of
// operations, each a byte (operation = byte % 9) followed by its arguments; a
// missing argument byte reads as 0. At most 4 frames are rendered on request,
// and one last frame at the end. The views start at 200 x 150 pixels (a back buffer
// that size stays in the sanitizer allocator's cached sizes; bigger ones are
// mapped and faulted in afresh for every input).
//
// Checked besides the sanitizers (a double turned into a pixel position that
// does not fit an int is undefined behaviour, which aborts): every text is
// drawn at a finite position.
#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>

#include "charts/views/view_environment.h"
#include "charts/views/view_graph.h"
#include "charts/views/view_graph2.h"
#include "client/packet_window_list.h"
#include "protocol/messages.h"
#include "ui/recording_graphics.h"

namespace {

// No server, no sound, fixed clocks and date.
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

class Input {
 public:
  Input(const std::uint8_t* bytes, std::size_t size) : at_(bytes), end_(bytes + size) {}
  bool Empty() const { return at_ >= end_; }
  std::uint8_t Byte() { return at_ < end_ ? *at_++ : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }
  double Raw() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | Byte();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // A value picked by the next byte: ordinary prices and indicator values,
  // the awkward doubles, or 8 raw bytes.
  double Value() {
    const std::uint8_t kind = Byte();
    switch (kind % 12) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return std::numeric_limits<double>::max();
      case 4: return -std::numeric_limits<double>::max();
      case 5: return std::numeric_limits<double>::denorm_min();
      case 6: return -1e-300;
      case 7: return 0.0;
      case 8: return Raw();
      case 9: return 3500.0 + static_cast<std::int8_t>(Byte()) * 0.2;
      case 10: return static_cast<std::int8_t>(Byte()) * 10.0;
      default: return static_cast<double>(static_cast<std::int16_t>(Word()));
    }
  }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

// Minute of slot 0 to 240 (09:30 to 11:30, 13:01 to 15:00).
void SlotTime(int slot, std::uint8_t& hour, std::uint8_t& minute) {
  const int minutes = slot <= 120 ? 9 * 60 + 30 + slot : 13 * 60 + slot - 120;
  hour = static_cast<std::uint8_t>(minutes / 60);
  minute = static_cast<std::uint8_t>(minutes % 60);
}

const std::string& SignalDirectory() {
  static const std::string* dir = [] {
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/tarvel_chart_fuzz_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(SignalDirectory(), ignored);
    });
    return new std::string(pattern);
  }();
  return *dir;
}

struct Views {
  client::PacketWindowList windows;
  CViewGraph futures{windows};
  CViewGraph2 indicator;

  explicit Views(int indicatorNumber) : indicator(indicatorNumber, windows) {
    for (views::ChartView* v : {static_cast<views::ChartView*>(&futures), static_cast<views::ChartView*>(&indicator)}) {
      v->SetEnvironment(std::make_unique<QuietEnvironment>());
      v->StopTimers();
      v->resize(200, 150);
    }
    futures.SetSignalDirectory(SignalDirectory());
  }

  // Both views take every packet, as the main window forwards them.
  void Deliver(zazadurad::Packet* packet) {
    futures.OnLogicPacket(packet->id, packet);
    indicator.OnLogicPacket(packet->id, packet);
    delete packet;
  }
  void Record(std::uint8_t code, int index, std::uint8_t hour, std::uint8_t minute, double value) {
    auto* r = protocol::ResUpdateRecord::Create();
    r->series = code;
    r->index = static_cast<std::uint16_t>(index);
    r->hour = hour;
    r->minute = minute;
    r->value = value;
    Deliver(r);
  }
  void Frame() {
    for (views::ChartView* v : {static_cast<views::ChartView*>(&futures), static_cast<views::ChartView*>(&indicator)}) {
      ui::RecordingGraphics recorded;
      v->SetGraphicsOverride(&recorded);
      v->RenderFrame();
      v->SetGraphicsOverride(nullptr);
      for (const ui::RecordingGraphics::Call& c : recorded.Of(ui::RecordingGraphics::Kind::kDrawString)) {
        if (!std::isfinite(c.textX) || !std::isfinite(c.textY)) std::abort();
      }
    }
  }
  void Mouse(QEvent::Type type, QPoint at, bool held) {
    for (QWidget* w : {static_cast<QWidget*>(&futures), static_cast<QWidget*>(&indicator)}) {
      const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, QPointF(at), QPointF(at), button, held ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QCoreApplication::sendEvent(w, &event);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "chart_views_fuzz";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
  protocol::RegisterMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  constexpr int kMaxFrames = 4;
  Input in(bytes, size);
  Views views(1 + in.Byte() % 3);
  int frames = 0;
  while (!in.Empty()) {
    switch (in.Byte() % 9) {
      case 0:  // one record at its slot's standard time
      case 1: {
        const std::uint8_t code = in.Byte();
        const int slot = in.Byte() % 241;
        std::uint8_t hour, minute;
        SlotTime(slot, hour, minute);
        views.Record(code % 8, slot, hour, minute, in.Value());
        break;
      }
      case 2: {  // one record with any code, index and time
        const std::uint8_t code = in.Byte();
        const std::uint16_t index = in.Word();
        const std::uint8_t hour = in.Byte();
        const std::uint8_t minute = in.Byte();
        views.Record(code, index, hour, minute, in.Value());
        break;
      }
      case 3: {  // a run of minutes of one series shaped by the input
        const std::uint8_t code = in.Byte() % 8;
        const int start = in.Byte() % 241;
        const int count = in.Byte();
        const double base = in.Value();
        const double scale = in.Value();
        for (int i = 0; i < count && start + i < 241; ++i) {
          std::uint8_t hour, minute;
          SlotTime(start + i, hour, minute);
          views.Record(code, start + i, hour, minute, base + static_cast<std::int8_t>(in.Byte()) * scale);
        }
        break;
      }
      case 4:
        // Frames are the costly step; a few per input cover the sequences
        // that matter (data, frame, more data or a mouse move, frame).
        if (frames++ < kMaxFrames) views.Frame();
        break;
      case 5: {  // the mouse: move, press, drag, release, leave
        const std::uint8_t kind = in.Byte();
        const QPoint at(in.Word() % 1300 - 50, in.Word() % 900 - 50);
        if (kind % 5 == 4) {
          QEvent leave(QEvent::Leave);
          QCoreApplication::sendEvent(&views.futures, &leave);
          QCoreApplication::sendEvent(&views.indicator, &leave);
        } else {
          const QEvent::Type types[] = {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseMove,
                                        QEvent::MouseButtonRelease};
          views.Mouse(types[kind % 5], at, kind % 5 == 1 || kind % 5 == 2);
        }
        break;
      }
      case 6: {  // a comment (GBK bytes, as on the wire)
        auto* m = protocol::ResBroadcastMsg::Create();
        const int length = in.Byte();
        for (int i = 0; i < length; ++i) m->text[i] = static_cast<char>(in.Byte());
        views.Deliver(m);
        break;
      }
      case 7:
        views.Deliver(protocol::ResClearYestoday::Create());
        break;
      case 8: {
        const int width = in.Word() % 1300;
        const int height = in.Word() % 900;
        views.futures.resize(width, height);
        views.indicator.resize(width, height);
        break;
      }
    }
  }
  views.Frame();
  return 0;
}
