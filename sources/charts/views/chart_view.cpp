#include "charts/views/chart_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimerEvent>

#include "charts/views/view_drawing.h"
#include "client/notify_target.h"
#include "ui/dialog_units.h"
#include "ui/notify_target.h"
#include "ui/null_graphics.h"
#include "ui/painter_graphics.h"
#include "zazadurad/packet.h"

namespace views {

namespace {

constexpr int kTemplateFontPoints = 9;

}  // namespace

ChartView::ChartView(QSize templateSize, QWidget* parent)
    : QWidget(parent), environment_(std::make_unique<ViewEnvironment>()) {
  // The back buffer covers every pixel; Qt need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  // The template's size until the parent places the view: on the whole of
  // the parent's client area when there is a parent.
  if (parent != nullptr) {
    setGeometry(parent->contentsRect());
  } else {
    const ui::DialogBaseUnits base = ui::BaseUnitsOf(ui::TemplateFont(QStringLiteral("宋体"), kTemplateFontPoints));
    resize(ui::DluToPixels(templateSize, base));
  }
  renderTimer_ = startTimer(kRenderTimerMs, Qt::PreciseTimer);
}

ChartView::~ChartView() = default;

void ChartView::SetEnvironment(std::unique_ptr<ViewEnvironment> environment) {
  if (environment) environment_ = std::move(environment);
}

void ChartView::StopTimers() {
  if (renderTimer_ != 0) killTimer(renderTimer_);
  renderTimer_ = 0;
}

void ChartView::EnsureLayout() {
  if (size() == laidOut_) return;
  laidOut_ = size();
  LayoutPanels(width(), height());
  dirty_ = true;
}

bool ChartView::HiddenOnPurpose() const {
  return isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void ChartView::EnsureBackBuffer(int width, int height) {
  if (HiddenOnPurpose()) {
    // Nothing of a hidden view is seen: its pixels are given back and the
    // frame runs without them (analysis and files as always). showEvent
    // paints a new back buffer before the view is seen again.
    if (bufferWidth_ != kNoBuffer) {
      backBuffer_ = QImage();
      overlay_ = QImage();
      overlayShown_ = false;
      bufferWidth_ = kNoBuffer;
      bufferHeight_ = 0;
    }
    return;
  }
  if (bufferWidth_ == width && bufferHeight_ == height) return;
  bufferWidth_ = width;
  bufferHeight_ = height;
  // A new buffer holds no content yet (frames drawn on the override since
  // the last layout left the old one alone).
  dirty_ = true;
  if (width > 0 && height > 0) {
    backBuffer_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    backBuffer_.fill(Qt::black);
  } else {
    backBuffer_ = QImage();
  }
  overlay_ = QImage();
  overlayShown_ = false;
}

void ChartView::RenderFrame() {
  EnsureLayout();
  const int w = width();
  const int h = height();
  // A frame drawn on the override leaves the back buffer as it is: making
  // and clearing one at every new size would cost more than the frame.
  if (graphicsOverride_ == nullptr) EnsureBackBuffer(w, h);

  bool changed = false;
  if (dirty_ || tracking_) {
    dirty_ = false;
    textCache_.NextFrame();
    if (graphicsOverride_ != nullptr) {
      DrawContent(*graphicsOverride_, w, h);
    } else if (!backBuffer_.isNull()) {
      QPainter painter(&backBuffer_);
      ui::PainterGraphics graphics(painter, &textCache_);
      paintingBackBuffer_ = true;
      DrawContent(graphics, w, h);
      paintingBackBuffer_ = false;
    } else {
      // No pixels (a view never sized): the analysis and the files still run.
      ui::NullGraphics graphics;
      DrawContent(graphics, w, h);
    }
    changed = true;
  }

  const bool overlay = tracking_ && CursorOverPlot(ReferencePanel(), cursor_.x());
  if (overlay) {
    if (graphicsOverride_ != nullptr) {
      overlay_ = backBuffer_;
      DrawOverlay(*graphicsOverride_, h);
    } else if (!backBuffer_.isNull()) {
      // The back buffer itself stays without the overlay.
      overlay_ = backBuffer_.copy();
      QPainter painter(&overlay_);
      ui::PainterGraphics graphics(painter, &textCache_);
      DrawOverlay(graphics, h);
    }
  } else {
    overlay_ = QImage();
  }
  if (changed || overlay || overlay != overlayShown_) update();
  // On the override the overlay is up once drawn, whether or not a back
  // buffer exists to stand for it.
  overlayShown_ = overlay && (graphicsOverride_ != nullptr || !overlay_.isNull());
}

void ChartView::DrawOverlay(ui::Graphics& graphics, int height) {
  const charts::ChartPanel& reference = ReferencePanel();
  DrawCrosshair(graphics, reference, cursor_.x(), cursor_.y(), height);
  const int slot = CursorSlot(reference, cursor_.x());
  if (slot < 0) return;
  DrawCursorDots(graphics, slot);
  DrawTimeTip(graphics, cursor_.x(), cursor_.y(), reference.main[slot]);
}

bool ChartView::event(QEvent* event) {
  if (event->type() == ui::LogicEvent::EventType()) {
    auto* logic = static_cast<ui::LogicEvent*>(event);
    if (logic->Message() == client::WM_LOGIC_PACKET) {
      // The packet is ours from here; released after the reaction.
      std::unique_ptr<zazadurad::Packet> packet(logic->TakePacket());
      if (packet) OnLogicPacket(static_cast<std::uint16_t>(logic->WParam()), packet.get());
    }
    return true;
  }
  return QWidget::event(event);
}

void ChartView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == renderTimer_ && renderTimer_ != 0) {
    RenderFrame();
    return;
  }
  QWidget::timerEvent(event);
}

void ChartView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A view hidden on purpose kept no pixels: the content is painted afresh
  // now, before the first paint event.
  if (backBuffer_.isNull()) {
    dirty_ = true;
    RenderFrame();
  }
}

void ChartView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  laidOut_ = event->size();
  LayoutPanels(laidOut_.width(), laidOut_.height());
  dirty_ = true;
  RenderFrame();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  cursor_ = event->position().toPoint();
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  lastMouseX_ = cursor_.x();
  lastMouseY_ = cursor_.y();
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  cursor_ = event->position().toPoint();
  if (!dragging_) return;
  const int y = cursor_.y();
  // Dragging down brings newer text back down, dragging up shows older text;
  // only while there is more to see that way. The newest comment never moves
  // below the top of the band.
  if ((moreAbove_ && lastMouseY_ < y) || (moreBelow_ && lastMouseY_ > y)) {
    scrollOffset_ += lastMouseY_ - y;
    if (scrollOffset_ < 0) scrollOffset_ = 0;
  }
  lastMouseX_ = cursor_.x();
  lastMouseY_ = y;
  dirty_ = true;
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  cursor_ = event->position().toPoint();
  if (event->button() != Qt::LeftButton) return;
  if (dragging_) {
    dirty_ = true;
    tracking_ = !tracking_;
  }
  dragging_ = false;
}

void ChartView::leaveEvent(QEvent* event) {
  // Left of every plot: legends fall back to the last minute, no overlay.
  if (!dragging_) cursor_ = QPoint(-1, -1);
  QWidget::leaveEvent(event);
}

void ChartView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QImage& shown = ShownImage();
  if (shown.isNull()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  painter.drawImage(event->rect().topLeft(), shown, event->rect());
}

}  // namespace views
