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
// and one last frame at the end. The views start at 200 x 150 pixels.
//
// The views (the futures view and one indicator view of each number), the
// application, the recording canvas and the packet that carries the records
// are made once and serve every input.
// After each input the two views it used are brought back to the state of
// new ones through what the views offer their users:
//   - the mouse ends a drag, drags the comment column back to its top and
//     turns tracking off; the cursor leaves;
//   - a new day empties the panels and the comments;
//   - a new day keeps the scales, so unless each is still that of a new panel
//     (0 to 0), a zero at minute 0 of every series sets them so and another
//     new day empties the panels again;
//   - the size goes back to 200 x 150;
//   - the signal files go to the other of two directories, so the view's
//     writer forgets the texts it wrote (it skips rewriting a file whose
//     text it wrote last), as a new view's writer has none.
// The driver then checks that state and aborts when it differs, so the input
// that left it is the one reported, and a failing input fails the same way
// when run alone. What still carries over does not change what an input
// sees: the time of the last comment chime (silent here), the back buffer
// (frames drawn on the recording canvas leave it alone), the last layout (a
// pure function of the size), the signal files of two inputs ago (a writer
// that forgot its texts never reads the files), the text caches of painted
// frames (none are painted), and the process-wide caches of Qt and fontconfig.
//
// Checked besides the sanitizers (a double turned into a pixel position that
// does not fit an int is undefined behaviour, which aborts): every text is
// drawn at a finite position.
#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "charts/views/view_graph.h"
#include "charts/views/view_graph2.h"
#include "client/packet_window_list.h"
#include "protocol/messages.h"
#include "quiet_view_environment.h"
#include "ui/recording_graphics.h"

namespace {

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

// The futures view writes into one of two directories, the other one for
// each input: its signal file writer forgets what it wrote when the directory
// changes, as a new view's has nothing to forget. Both are made at the first
// call and their paths kept for the process (never freed, as the application).
const std::filesystem::path& SignalSubdirectory(int which) {
  static const std::array<std::filesystem::path, 2>* dirs = [] {
    auto* made = new std::array<std::filesystem::path, 2>{std::filesystem::path(SignalDirectory()) / "a",
                                                         std::filesystem::path(SignalDirectory()) / "b"};
    for (const std::filesystem::path& dir : *made) {
      std::error_code ignored;
      std::filesystem::create_directory(dir, ignored);
    }
    return made;
  }();
  return (*dirs)[which == 0 ? 0 : 1];
}

constexpr int kStartWidth = 200;
constexpr int kStartHeight = 150;

// Lives as long as the process (made in LLVMFuzzerInitialize, never freed, as
// the application object).
struct Views {
  client::PacketWindowList windows;
  CViewGraph futures{windows};
  CViewGraph2 indicators[3] = {CViewGraph2(1, windows), CViewGraph2(2, windows), CViewGraph2(3, windows)};
  CViewGraph2* indicator = &indicators[0];  // the one the current input uses
  ui::RecordingGraphics recorded;           // emptied after each frame; keeps its capacity
  protocol::ResUpdateRecord record;         // carries every record (see Record)
  int signalSide_ = 0;                       // the signal directory in use, 0 or 1

  Views() {
    for (views::ChartView* v : All()) {
      v->SetEnvironment(std::make_unique<QuietEnvironment>());
      v->StopTimers();
      v->resize(kStartWidth, kStartHeight);
    }
    futures.SetSignalDirectory(SignalSubdirectory(0));
  }

  std::array<views::ChartView*, 4> All() { return {&futures, &indicators[0], &indicators[1], &indicators[2]}; }
  std::array<views::ChartView*, 2> Used() { return {&futures, indicator}; }

  // Both views take every packet, as the main window forwards them.
  void Deliver(zazadurad::Packet* packet) {
    futures.OnLogicPacket(packet->id, packet);
    indicator->OnLogicPacket(packet->id, packet);
    delete packet;
  }
  // The records go in one packet of the driver's, filled anew for each: a
  // view reads a packet's fields during OnLogicPacket and keeps nothing of it,
  // and the allocator is not what this target exercises.
  void Record(std::uint8_t code, int index, std::uint8_t hour, std::uint8_t minute, double value) {
    record.series = code;
    record.index = static_cast<std::uint16_t>(index);
    record.hour = hour;
    record.minute = minute;
    record.value = value;
    futures.OnLogicPacket(record.id, &record);
    indicator->OnLogicPacket(record.id, &record);
  }
  void Comment(std::string_view gbk) {
    auto* m = protocol::ResBroadcastMsg::Create();
    std::memcpy(m->text, gbk.data(), std::min(gbk.size(), sizeof m->text));
    Deliver(m);
  }
  void Frame() {
    for (views::ChartView* v : Used()) {
      v->SetGraphicsOverride(&recorded);
      v->RenderFrame();
      v->SetGraphicsOverride(nullptr);
      for (const ui::RecordingGraphics::Call& c : recorded.calls) {
        if (c.kind == ui::RecordingGraphics::Kind::kDrawString && (!std::isfinite(c.textX) || !std::isfinite(c.textY)))
          std::abort();
      }
      // Emptied here rather than at the next frame, so that the texts an input
      // recorded are freed within that input (libFuzzer's leak check counts
      // the allocations and frees of each input).
      recorded.calls.clear();
    }
  }
  static void Mouse(QWidget& w, QEvent::Type type, QPoint at, bool held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(at), button, held ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
  }
  void Mouse(QEvent::Type type, QPoint at, bool held) {
    for (views::ChartView* v : Used()) Mouse(*v, type, at, held);
  }
  void Leave() {
    for (views::ChartView* v : Used()) {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(v, &leave);
    }
  }
  void Resize(int width, int height) {
    for (views::ChartView* v : Used()) v->resize(width, height);
  }

  // Brings the two views the input used back to the state of new ones (see
  // the top of the file), then checks it.
  void Reset() {
    const QPoint outside(-1, -1);
    for (views::ChartView* v : Used())
      if (v->IsDragging()) Mouse(*v, QEvent::MouseButtonRelease, outside, false);
    if (futures.ScrollOffset() > 0) {
      // Dragging down moves the column back only while its newest comment
      // lies above the band, which a frame with one comment establishes.
      Comment("0");
      Frame();
      Mouse(futures, QEvent::MouseButtonPress, QPoint(0, 0), true);
      Mouse(futures, QEvent::MouseMove, QPoint(0, 1 << 20), true);
      Mouse(futures, QEvent::MouseButtonRelease, QPoint(0, 1 << 20), false);
    }
    for (views::ChartView* v : Used()) {
      if (!v->IsTracking()) continue;
      Mouse(*v, QEvent::MouseButtonPress, outside, true);
      Mouse(*v, QEvent::MouseButtonRelease, outside, false);
    }
    Leave();
    std::uint8_t hour, minute;
    SlotTime(0, hour, minute);
    Deliver(protocol::ResClearYestoday::Create());
    if (!ScalesNew()) {
      for (std::uint8_t code = 0; code < 8; ++code) Record(code, 0, hour, minute, 0.0);
      Deliver(protocol::ResClearYestoday::Create());
    }
    Resize(kStartWidth, kStartHeight);
    signalSide_ = 1 - signalSide_;
    futures.SetSignalDirectory(SignalSubdirectory(signalSide_));
    if (!futures.Comments().empty()) Fail("comments left");
    for (views::ChartView* v : Used()) {
      if (v->IsDragging() || v->IsTracking() || v->ScrollOffset() != 0 || v->CursorPosition() != outside)
        Fail("mouse state left");
      if (v->size() != QSize(kStartWidth, kStartHeight)) Fail("size left");
    }
    for (const charts::ChartPanel& p : futures.Chart().panels) CheckEmpty(p);
    for (const charts::ChartPanel& p : indicator->Chart().panels) CheckEmpty(p);
  }
  bool ScalesNew() const {
    for (const charts::ChartPanel& p : futures.Chart().panels)
      if (p.minValue != 0.0 || p.maxValue != 0.0) return false;
    for (const charts::ChartPanel& p : indicator->Chart().panels)
      if (p.minValue != 0.0 || p.maxValue != 0.0) return false;
    return true;
  }
  static void CheckEmpty(const charts::ChartPanel& p) {
    if (p.minValue != 0.0 || p.maxValue != 0.0) Fail("scale left");
    for (int i = 0; i < charts::SLOT_COUNT; ++i)
      if (p.main[i].IsFilled() || p.strength[i].IsFilled()) Fail("records left");
  }
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "chart_views_fuzz: the reset after this input failed: %s\n", what);
    std::abort();
  }
};

Views* g_views = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "chart_views_fuzz";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
  protocol::RegisterMessages();
  g_views = new Views;  // lives as long as the process
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  constexpr int kMaxFrames = 4;
  Input in(bytes, size);
  Views& views = *g_views;
  views.indicator = &views.indicators[in.Byte() % 3];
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
        const int length = std::min(count, 241 - start);
        for (int i = 0; i < length; ++i) {
          const double value = base + static_cast<std::int8_t>(in.Byte()) * scale;
          std::uint8_t hour, minute;
          SlotTime(start + i, hour, minute);
          views.Record(code, start + i, hour, minute, value);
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
          views.Leave();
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
        views.Resize(width, height);
        break;
      }
    }
  }
  views.Frame();
  views.Reset();
  return 0;
}
