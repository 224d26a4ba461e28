#pragma once
// ChartView: what the futures chart view and the indicator views share as Qt
// widgets: the back buffer, the frame routine, the mouse (tracking and
// dragging), the cursor overlay, and the delivery of logic packets.
//
// How the frame maps onto Qt:
//   - A QImage the size of the view is the back buffer (none while the view
//     is hidden with hide(): showEvent paints a new one before it is seen). The render timer
//     (startTimer, 33 ms, handled in timerEvent) runs the frame routine: when
//     the data or the layout changed, or while tracking, the content is redrawn
//     into the back buffer through ui::PainterGraphics; otherwise the old image
//     stays. While tracking with the cursor over the plot, the overlay is drawn
//     on a copy of the back buffer, which then is the image shown.
//   - paintEvent only copies the image shown (back buffer or overlay copy) to
//     the widget; the frame routine asks for it with update() when that image
//     changed.
//   - resizeEvent lays the panels out, marks the content changed and runs a
//     frame at once. A view that is hidden (Qt then holds its resize events
//     back) lays itself out at the next frame instead, so its timers, packet
//     reactions and drawing work whether it is shown or not.
//   - Mouse events replace the left button and move messages; mouse tracking is
//     on, so the cursor position the legends and the overlay follow is the
//     last one an event reported (outside the plot once the cursor leaves).
//   - Packets arrive through client::IPacketWindow::OnLogicPacket (the main
//     window forwards them), or as a ui::LogicEvent posted to the view itself,
//     whose packet the view then releases after reacting to it.
//
// Threads: UI thread only; timers, events and packets never overlap.
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <memory>

#include "charts/chart_panel.h"
#include "charts/views/view_environment.h"
#include "client/packet_window_list.h"
#include "ui/graphics.h"
#include "ui/painter_graphics.h"

namespace views {

class ChartView : public QWidget, public client::IPacketWindow {
 public:
  static constexpr int kRenderTimerMs = 33;

  ~ChartView() override;

  // The frame routine (the render timer runs it; tests and tools call it).
  void RenderFrame();

  // Replaces what the view takes from outside (server, clocks, sound, date).
  void SetEnvironment(std::unique_ptr<ViewEnvironment> environment);
  ViewEnvironment& Environment() { return *environment_; }

  // Draws content and overlay on `graphics` instead of the back buffer (null:
  // back to the back buffer). Tests record the drawing this way; tools skip
  // painting with a NullGraphics. Such frames leave the back buffer as it is
  // (not even resized); the next frame painted into it makes it at the
  // view's size and redraws the content. Not owned.
  void SetGraphicsOverride(ui::Graphics* graphics) { graphicsOverride_ = graphics; }

  // Marks the content changed, so the next frame redraws it.
  void Invalidate() { dirty_ = true; }

  // Stops the render timer (and the heartbeat of the futures view), for tests
  // and tools that drive the frames themselves.
  virtual void StopTimers();

  const QImage& BackBuffer() const { return backBuffer_; }
  // The image paintEvent shows: the overlay copy while it is up, else the back buffer.
  const QImage& ShownImage() const { return overlayShown_ ? overlay_ : backBuffer_; }
  bool IsDirty() const { return dirty_; }
  bool IsTracking() const { return tracking_; }
  bool IsDragging() const { return dragging_; }
  bool OverlayShown() const { return overlayShown_; }
  QPoint CursorPosition() const { return cursor_; }
  int ScrollOffset() const { return scrollOffset_; }
  bool MoreAbove() const { return moreAbove_; }
  bool MoreBelow() const { return moreBelow_; }

 protected:
  // `templateSize` in dialog units of the template font "宋体" 9.
  ChartView(QSize templateSize, QWidget* parent);

  // Panel rectangles for a client area of width x height.
  virtual void LayoutPanels(int width, int height) = 0;
  // Steps 4 to 7 of a content redraw (black fill, panels, files, legends,
  // comments), onto `graphics`.
  virtual void DrawContent(ui::Graphics& graphics, int width, int height) = 0;
  // The overlay's dots at the reference panel's filled minute `slot`.
  virtual void DrawCursorDots(ui::Graphics& graphics, int slot) = 0;
  // Panel 0, the futures panel: the cursor's minute is read on it.
  virtual const charts::ChartPanel& ReferencePanel() const = 0;

  void MarkDirty() { dirty_ = true; }
  // True while DrawContent or DrawCursorDots paints the back buffer (or its
  // overlay copy) through the Qt painter, whose text measurements are the same
  // every frame; false for an override graphics or a view without pixels.
  bool PaintingBackBuffer() const { return paintingBackBuffer_; }
  // The comment column's scroll state (the indicator views never set the flags).
  void SetScrollFlags(bool moreAbove, bool moreBelow) {
    moreAbove_ = moreAbove;
    moreBelow_ = moreBelow;
  }

  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Hidden with hide() (the main window shows one view at a time), as
  // opposed to a view never shown (tools and tests paint those offscreen).
  bool HiddenOnPurpose() const;
  void EnsureLayout();
  void EnsureBackBuffer(int width, int height);
  void DrawOverlay(ui::Graphics& graphics, int height);

  std::unique_ptr<ViewEnvironment> environment_;
  ui::Graphics* graphicsOverride_ = nullptr;
  QImage backBuffer_;   // last rendered content
  QImage overlay_;      // back buffer plus cursor overlay, while it is shown
  ui::TextCache textCache_;  // fonts and text sizes of the frames painted here
  bool paintingBackBuffer_ = false;
  bool overlayShown_ = false;
  static constexpr int kNoBuffer = -1000;
  int bufferWidth_ = kNoBuffer;  // forces the next frame to make the buffer
  int bufferHeight_ = 0;
  QSize laidOut_{-1, -1};
  bool dirty_ = false;
  bool tracking_ = false;
  bool dragging_ = false;
  int lastMouseX_ = 0;
  int lastMouseY_ = 0;
  QPoint cursor_{-1, -1};  // outside every plot until the mouse comes in
  int scrollOffset_ = 0;
  bool moreAbove_ = false;
  bool moreBelow_ = false;
  int renderTimer_ = 0;
};

}  // namespace views
