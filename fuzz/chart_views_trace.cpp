// chart_views_trace: a fingerprint of what the chart views draw and write.
//
// Feeds generated trading days minute by minute into a futures chart view and
// the three indicator views, as the main window forwards the pushes: each
// minute several updates of the current minute of every series (the live
// feed), late minutes behind gaps, emptied and out-of-range slots, the awkward
// doubles (NaN, infinities, huge, tiny, subnormal, signed zeros), comments,
// new days, resizes and the tracking cursor; after each minute every view
// renders a frame onto the recording canvas. Every recorded call (all its
// fields, floating point by bits), each panel's scale (by bits) and the bytes
// of the three signal files after each frame go into one FNV-1a hash per day.
//
// Prints one line per day and a total. Two builds that print the same lines
// draw and write the same for these days: run it on both sides of a change
// that must not alter any output.
//   chart_views_trace [DAYS]     (default 12)
#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>

#include "charts/views/view_graph.h"
#include "charts/views/view_graph2.h"
#include "client/packet_window_list.h"
#include "protocol/messages.h"
#include "protocol/text_codec.h"
#include "quiet_view_environment.h"
#include "ui/recording_graphics.h"

namespace {

class Hash {
 public:
  void Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      value_ ^= p[i];
      value_ *= 1099511628211ull;
    }
  }
  void Int(std::int64_t v) { Bytes(&v, sizeof v); }
  void Float(float v) { Int(std::bit_cast<std::uint32_t>(v)); }
  void Double(double v) { Int(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(v))); }
  void Text(std::string_view s) {
    Int(static_cast<std::int64_t>(s.size()));
    Bytes(s.data(), s.size());
  }
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 14695981039346656037ull;
};

void HashCall(Hash& h, const ui::RecordingGraphics::Call& c) {
  h.Int(static_cast<int>(c.kind));
  h.Int(c.color);
  h.Int(c.pen.color);
  h.Float(c.pen.width);
  for (int v : {c.x, c.y, c.width, c.height, c.x2, c.y2}) h.Int(v);
  h.Int(static_cast<std::int64_t>(c.points.size()));
  for (const ui::Point& p : c.points) {
    h.Int(p.x);
    h.Int(p.y);
  }
  h.Text(c.text);
  h.Text(c.font.family);
  h.Float(c.font.pixelSize);
  h.Int(c.font.weight);
  h.Float(c.textX);
  h.Float(c.textY);
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Minute of slot 0 to 240 (09:30 to 11:30, 13:01 to 15:00).
void SlotTime(int slot, int& hour, int& minute) {
  const int minutes = slot <= 120 ? 9 * 60 + 30 + slot : 13 * 60 + slot - 120;
  hour = minutes / 60;
  minute = minutes % 60;
}

class Trace {
 public:
  explicit Trace(const std::filesystem::path& directory) : signals_(directory) {
    for (views::ChartView* v : All()) {
      v->SetEnvironment(std::make_unique<QuietEnvironment>());
      v->StopTimers();
      v->resize(900, 600);
    }
    futures_.SetSignalDirectory(signals_);
  }

  std::uint64_t Day(std::uint32_t seed) {
    std::mt19937_64 rng(seed);
    Hash h;
    const auto chance = [&rng](int percent) { return static_cast<int>(rng() % 100) < percent; };
    double level[8];
    for (double& v : level) v = static_cast<double>(rng() % 4000) + 10.0;
    int lateSlot[8];
    for (int& s : lateSlot) s = -1;
    Clear();
    for (int slot = 0; slot < charts::SLOT_COUNT; ++slot) {
      int hour, minute;
      SlotTime(slot, hour, minute);
      for (int update = 0; update < 3; ++update) {
        for (int code = 0; code < 8; ++code) {
          if (update > 0 && !chance(60)) continue;
          if (update == 0 && chance(4)) {  // this minute arrives later
            if (lateSlot[code] < 0) lateSlot[code] = slot;
            continue;
          }
          level[code] += static_cast<double>(static_cast<int>(rng() % 21) - 10) * (level[code] / 2000.0);
          Record(code, slot, hour, minute, chance(3) ? Awkward(rng) : level[code]);
        }
      }
      for (int code = 0; code < 8; ++code) {  // a late minute comes in
        if (lateSlot[code] >= 0 && chance(30)) {
          int lateHour, lateMinute;
          SlotTime(lateSlot[code], lateHour, lateMinute);
          Record(code, lateSlot[code], lateHour, lateMinute, level[code]);
          lateSlot[code] = -1;
        }
      }
      if (chance(2)) Record(static_cast<int>(rng() % 8), static_cast<int>(rng() % (slot + 1)), 24, 0, 0.0);
      if (chance(1)) Record(static_cast<int>(rng() % 8), 241 + static_cast<int>(rng() % 100), hour, minute, 1.0);
      if (chance(1)) Record(static_cast<int>(rng() % 8), static_cast<int>(rng() % (slot + 1)), hour, minute,
                            level[0]);  // an earlier minute sent again
      if (chance(3)) Comment("评论 " + std::to_string(slot));
      if (chance(1) && slot > 200) Clear();
      if (chance(2)) {
        const int width = static_cast<int>(rng() % 1400);
        const int height = static_cast<int>(rng() % 900);
        for (views::ChartView* v : All()) v->resize(width, height);
      }
      if (chance(3)) {  // a click turns tracking on or off, the cursor moves
        const QPoint at(static_cast<int>(rng() % 1000), static_cast<int>(rng() % 700));
        for (views::ChartView* v : All()) {
          Mouse(*v, QEvent::MouseButtonPress, at, true);
          Mouse(*v, QEvent::MouseButtonRelease, at, false);
        }
      } else if (chance(10)) {
        const QPoint at(static_cast<int>(rng() % 1000), static_cast<int>(rng() % 700));
        for (views::ChartView* v : All()) Mouse(*v, QEvent::MouseMove, at, false);
      }
      Frame(h);
    }
    for (views::ChartView* v : All()) {
      if (!v->IsTracking()) continue;
      Mouse(*v, QEvent::MouseButtonPress, QPoint(-1, -1), true);
      Mouse(*v, QEvent::MouseButtonRelease, QPoint(-1, -1), false);
    }
    return h.Value();
  }

  std::size_t calls = 0;

 private:
  std::array<views::ChartView*, 4> All() { return {&futures_, &indicators_[0], &indicators_[1], &indicators_[2]}; }

  static double Awkward(std::mt19937_64& rng) {
    switch (rng() % 11) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return std::numeric_limits<double>::max();
      case 4: return -std::numeric_limits<double>::max();
      case 5: return std::numeric_limits<double>::denorm_min();
      case 6: return -1e-300;
      case 7: return 0.0;
      case 8: return -0.0;
      case 9: return 3e9;
      default: return -3e9;
    }
  }

  void Deliver(zazadurad::Packet* packet) {
    for (views::ChartView* v : All()) v->OnLogicPacket(packet->id, packet);
    delete packet;
  }
  void Record(int code, int index, int hour, int minute, double value) {
    auto* r = protocol::ResUpdateRecord::Create();
    r->series = static_cast<std::uint8_t>(code);
    r->index = static_cast<std::uint16_t>(index);
    r->hour = static_cast<std::uint8_t>(hour);
    r->minute = static_cast<std::uint8_t>(minute);
    r->value = value;
    Deliver(r);
  }
  void Comment(const std::string& utf8) {
    auto* m = protocol::ResBroadcastMsg::Create();
    const std::string gbk = protocol::FromUtf8(utf8);
    std::memcpy(m->text, gbk.data(), std::min(gbk.size(), sizeof m->text - 1));
    Deliver(m);
  }
  void Clear() { Deliver(protocol::ResClearYestoday::Create()); }
  static void Mouse(QWidget& w, QEvent::Type type, QPoint at, bool held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(at), button, held ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
  }
  void Frame(Hash& h) {
    for (views::ChartView* v : All()) {
      v->SetGraphicsOverride(&recorded_);
      v->RenderFrame();
      v->SetGraphicsOverride(nullptr);
      h.Int(static_cast<std::int64_t>(recorded_.calls.size()));
      for (const ui::RecordingGraphics::Call& c : recorded_.calls) HashCall(h, c);
      calls += recorded_.calls.size();
      recorded_.calls.clear();
    }
    for (const charts::ChartPanel& p : futures_.Chart().panels) {
      h.Double(p.minValue);
      h.Double(p.maxValue);
    }
    for (const CViewGraph2& view : indicators_)
      for (const charts::ChartPanel& p : view.Chart().panels) {
        h.Double(p.minValue);
        h.Double(p.maxValue);
      }
    for (const char* name : charts::kSignalFileNames) h.Text(ReadFile(signals_ / name));
  }

  std::filesystem::path signals_;
  client::PacketWindowList windows_;
  CViewGraph futures_{windows_};
  CViewGraph2 indicators_[3] = {CViewGraph2(1, windows_), CViewGraph2(2, windows_), CViewGraph2(3, windows_)};
  ui::RecordingGraphics recorded_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int days = argc > 1 ? std::atoi(argv[1]) : 12;
  QApplication app(argc, argv);
  protocol::RegisterMessages();
  std::string dir = (std::filesystem::temp_directory_path() / "chart_views_trace_XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 2;
  Hash total;
  {
    Trace trace(dir);
    for (int d = 1; d <= days; ++d) {
      const std::uint64_t day = trace.Day(static_cast<std::uint32_t>(d));
      std::printf("day %2d  %016" PRIx64 "\n", d, day);
      total.Int(static_cast<std::int64_t>(day));
    }
    std::printf("calls %zu\n", trace.calls);
  }
  std::printf("total   %016" PRIx64 "\n", total.Value());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
