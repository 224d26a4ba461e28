#include "ui/painter_graphics.h"

#include <QColor>
#include <QFontMetricsF>
#include <QLineF>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui {

namespace {

constexpr double kStrokeOffset = 0.5;  // centre of the pixel an integer coordinate names
// Layout box for text: large enough never to wrap or clip.
constexpr double kTextBox = 1 << 20;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip;

// A text box reaches a sixth of the font size beyond the glyphs on the left
// and on the right, so that text placed at an edge (a legend at the value
// axis, a label right-aligned to it) keeps off the line.
double TextMargin(const Font& font) { return font.pixelSize / 6.0; }

QColor ToQColor(Argb color) { return QColor::fromRgba(color); }

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QFont ToQFont(const Font& font) {
  QFont qfont;
  QStringList families;
  const QString family = QString::fromStdString(font.family);
  if (family.isEmpty() || family.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) == 0) {
    families << QStringLiteral("Liberation Sans");
  } else {
    families << family;
  }
  families << QStringLiteral("Noto Sans CJK SC");
  qfont.setFamilies(families);
  const int pixels = static_cast<int>(std::lround(font.pixelSize));
  qfont.setPixelSize(pixels > 0 ? pixels : 1);
  qfont.setWeight(font.weight >= kWeightBold ? QFont::Bold : QFont::Normal);
  qfont.setStyleStrategy(QFont::PreferAntialias);
  return qfont;
}

void TextCache::NextFrame() {
  previous_ = std::move(current_);
  current_.clear();
}

int TextCache::FontIndex(const Font& font) {
  for (std::size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i].font == font) return static_cast<int>(i);
  FontEntry entry{font, ToQFont(font), nullptr};
  entry.metrics = std::make_unique<QFontMetricsF>(entry.qfont);
  fonts_.push_back(std::move(entry));
  return static_cast<int>(fonts_.size() - 1);
}

std::optional<TextSize> TextCache::Find(const std::string& key) {
  if (const auto it = current_.find(key); it != current_.end()) return it->second;
  if (const auto it = previous_.find(key); it != previous_.end()) {
    const TextSize size = it->second;
    current_.emplace(key, size);
    return size;
  }
  return std::nullopt;
}

void TextCache::Store(std::string key, TextSize size) { current_.emplace(std::move(key), size); }

PainterGraphics::PainterGraphics(QPainter& painter, TextCache* cache)
    : painter_(painter), cache_(cache != nullptr ? *cache : ownCache_) {
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

void PainterGraphics::UsePen(const Pen& pen) {
  if (pen_ == pen) return;
  QPen qpen(ToQColor(pen.color));
  qpen.setWidthF(pen.width);
  qpen.setCapStyle(Qt::SquareCap);
  painter_.setPen(qpen);
  painter_.setBrush(Qt::NoBrush);
  pen_ = pen;
}

void PainterGraphics::FillPixels(const QRect& rect, const QColor& color) {
  // A rectangle on whole pixels covers each of its pixels fully either way;
  // without antialiasing Qt fills it row by row instead of rasterising its
  // outline, which matters for the view-sized fills of every redraw.
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.fillRect(rect, color);
  painter_.setRenderHint(QPainter::Antialiasing, true);
}

void PainterGraphics::FillRectangle(Argb color, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  FillPixels(QRect(x, y, width, height), ToQColor(color));
}

void PainterGraphics::DrawRectangle(const Pen& pen, int x, int y, int width, int height) {
  UsePen(pen);
  painter_.drawRect(QRectF(x + kStrokeOffset, y + kStrokeOffset, width, height));
}

void PainterGraphics::DrawLine(const Pen& pen, int x1, int y1, int x2, int y2) {
  // An opaque, one pixel wide horizontal or vertical line covers exactly the
  // pixels from one end to the other at full strength (its square caps end
  // on pixel edges), so it is filled as that rectangle: the antialiasing
  // stroker would blend it pixel by pixel to the same result. The frames and
  // the crosshair are such lines. A line of one point is left to the stroker.
  if (pen.width == 1.0f && (pen.color >> 24) == 0xFF && (x1 == x2) != (y1 == y2) &&
      painter_.transform().type() == QTransform::TxNone) {
    FillPixels(QRect(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1),
               ToQColor(pen.color));
    return;
  }
  UsePen(pen);
  painter_.drawLine(QPointF(x1 + kStrokeOffset, y1 + kStrokeOffset), QPointF(x2 + kStrokeOffset, y2 + kStrokeOffset));
}

void PainterGraphics::DrawPolyline(const Pen& pen, std::span<const Point> points) {
  if (points.size() < 2) return;
  UsePen(pen);
  // Separate segments in one call: each is stroked exactly as DrawLine
  // strokes it (caps included, where a joined path would blend each corner
  // once), with the painter's setup done once for all of them.
  lines_.clear();
  for (std::size_t i = 1; i < points.size(); ++i)
    lines_.emplace_back(QPointF(points[i - 1].x + kStrokeOffset, points[i - 1].y + kStrokeOffset),
                        QPointF(points[i].x + kStrokeOffset, points[i].y + kStrokeOffset));
  painter_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
}

void PainterGraphics::FillEllipse(Argb color, int x, int y, int width, int height) {
  painter_.setPen(Qt::NoPen);
  pen_.reset();
  painter_.setBrush(ToQColor(color));
  painter_.drawEllipse(QRectF(x, y, width, height));
  painter_.setBrush(Qt::NoBrush);
}

void PainterGraphics::DrawEllipse(const Pen& pen, int x, int y, int width, int height) {
  UsePen(pen);
  painter_.drawEllipse(QRectF(x + kStrokeOffset, y + kStrokeOffset, width, height));
}

TextSize PainterGraphics::MeasureString(std::string_view text, const Font& font) {
  const int index = cache_.FontIndex(font);
  const QFontMetricsF& metrics = *cache_.fonts_[static_cast<std::size_t>(index)].metrics;
  if (text.empty()) return TextSize{0.0f, static_cast<float>(metrics.height())};
  std::string key;
  key.reserve(text.size() + 1);
  key.push_back(static_cast<char>(index));
  key.append(text);
  if (const std::optional<TextSize> known = cache_.Find(key)) return *known;
  const QRectF box = metrics.boundingRect(QRectF(0, 0, kTextBox, kTextBox), kTextFlags, ToQString(text));
  const TextSize size{static_cast<float>(box.width() + 2 * TextMargin(font)), static_cast<float>(box.height())};
  cache_.Store(std::move(key), size);
  return size;
}

void PainterGraphics::DrawString(std::string_view text, const Font& font, Argb color, float x, float y) {
  if (text.empty()) return;
  const int index = cache_.FontIndex(font);
  if (index != font_) {
    painter_.setFont(cache_.fonts_[static_cast<std::size_t>(index)].qfont);
    font_ = index;
  }
  painter_.setPen(ToQColor(color));
  pen_.reset();
  painter_.drawText(QRectF(x + TextMargin(font), y, kTextBox, kTextBox), kTextFlags, ToQString(text));
}

}  // namespace ui
