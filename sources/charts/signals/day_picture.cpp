/*
 * Replays a stored trading day through a real chart view without a server, minute by minute. Each
 * slot's values become update records and its comments broadcast messages, and the view renders
 * one frame per changed slot. Those frames go to a graphics object that paints nothing, so only
 * the final frame is painted into the back buffer. That buffer is saved as a PNG.
 */
#include "charts/signals/day_picture.h"

#include <QApplication>
#include <algorithm>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

#include "charts/views/view_environment.h"
#include "charts/views/view_graph.h"
#include "client/packet_window_list.h"
#include "protocol/messages.h"
#include "protocol/series_code.h"
#include "protocol/text_codec.h"
#include "ui/null_graphics.h"

namespace signals {

namespace {

// No server, no sound, the chosen date.
class PictureEnvironment final : public views::ViewEnvironment {
 public:
  explicit PictureEnvironment(const charts::SignalDate& date) : date_(date) {}
  bool IsConnected() override { return false; }
  // With no connection the request is only released, since a sender takes ownership of it.
  void SendIfConnected(zazadurad::Packet* request) override { delete request; }
  void CloseServerConnection() override {}
  void PlayCommentSound() override {}
  charts::SignalDate Today() override { return date_; }

 private:
  charts::SignalDate date_;
};

// The main window's forwarding: the view reads the packet, then it is released.
template <typename Message>
void Deliver(views::ChartView& view, Message* message) {
  // Owned here, so the message is freed once the view has read it, and a failed Create (null) is
  // skipped.
  std::unique_ptr<Message> owned(message);
  if (owned) view.OnLogicPacket(Message::kId, owned.get());
}

}  // namespace

void FeedDay(const market::Day& day, views::ChartView& view) {
  // Intermediate frames still run the analysis and signal files but paint into nothing, which
  // keeps the replay cheap.
  ui::NullGraphics skipPainting;
  view.SetGraphicsOverride(&skipPainting);
  int lastFrameSlot = -1;
  // Comments are bucketed by slot so each is delivered just after that minute's values; comments
  // with a slot outside the day are dropped.
  std::vector<std::vector<const market::DayComment*>> commentsBySlot(market::kSlotCount);
  for (const market::DayComment& comment : day.comments) {
    if (comment.slot >= 0 && comment.slot < market::kSlotCount) commentsBySlot[comment.slot].push_back(&comment);
  }
  for (int i = 0; i < market::kSlotCount; ++i) {
    const market::DaySlot& slot = day.slots[i];
    bool changed = false;
    for (int s = 0; s < market::kSeriesCount; ++s) {
      // Only series that have a value in this minute become records; missing ones leave the
      // panel's slot untouched.
      if (!slot.values[s]) continue;
      auto* record = protocol::ResUpdateRecord::Create();
      if (record == nullptr) continue;
      record->series = protocol::ToWire(market::SeriesCode(static_cast<market::Series>(s)));
      record->index = static_cast<std::uint16_t>(i);
      record->hour = static_cast<std::uint8_t>(slot.hour);
      record->minute = static_cast<std::uint8_t>(slot.minute);
      record->value = *slot.values[s];
      Deliver(view, record);
      changed = true;
    }
    for (const market::DayComment* comment : commentsBySlot[i]) {
      auto* message = protocol::ResBroadcastMsg::Create();
      if (message == nullptr) continue;
      // On the wire the text is GBK, cut to the field.
      const std::string gbk = protocol::FromUtf8(comment->text);
      // At most the field size minus one bytes are copied so the terminator always fits; longer
      // GBK text is cut.
      const std::size_t length = std::min(gbk.size(), sizeof message->text - 1);
      gbk.copy(message->text, length);
      message->text[length] = '\0';
      Deliver(view, message);
      changed = true;
    }
    // A minute with no values and no comments renders no frame.
    if (changed) {
      lastFrameSlot = i;
      view.RenderFrame();
    }
  }
  // Painting is restored and the last frame invalidated so this final render paints it, even
  // though its data was already drawn.
  view.SetGraphicsOverride(nullptr);
  // The last frame again, painted.
  if (lastFrameSlot >= 0) view.Invalidate();
  view.RenderFrame();
}

bool RenderDayPicture(const market::Day& day, const std::filesystem::path& png, const PictureOptions& options,
                      std::string& error) {
  std::unique_ptr<QApplication> application;
  // A QApplication is created only when none exists. The argc and argv are static because Qt keeps
  // referring to them for the application's lifetime.
  if (QApplication::instance() == nullptr) {
    // No display needed: the picture is painted into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tarvel-signals";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QApplication>(argc, argv);
  }
  bool written = false;
  {
    // The view lives in this block so it is destroyed before any application created above.
    client::PacketWindowList windows;
    CViewGraph view(windows);
    // Timers are stopped so only FeedDay drives the frames.
    view.StopTimers();
    view.SetEnvironment(std::make_unique<PictureEnvironment>(options.date));
    view.SetSignalDirectory(options.signalDirectory);
    view.resize(options.size);
    FeedDay(day, view);
    const QImage& image = view.BackBuffer();
    written = !image.isNull() && image.save(QString::fromStdString(png.string()), "PNG");
  }
  // On failure the error text is the path that could not be written.
  if (!written) error = png.string();
  return written;
}

}  // namespace signals
