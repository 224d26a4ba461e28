#include "ui/painter_graphics.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cmath>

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

PainterGraphics::PainterGraphics(QPainter& painter) : painter_(painter) {
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

void PainterGraphics::UsePen(const Pen& pen) {
  QPen qpen(ToQColor(pen.color));
  qpen.setWidthF(pen.width);
  qpen.setCapStyle(Qt::SquareCap);
  painter_.setPen(qpen);
  painter_.setBrush(Qt::NoBrush);
}

void PainterGraphics::FillRectangle(Argb color, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  painter_.fillRect(QRectF(x, y, width, height), ToQColor(color));
}

void PainterGraphics::DrawRectangle(const Pen& pen, int x, int y, int width, int height) {
  UsePen(pen);
  painter_.drawRect(QRectF(x + kStrokeOffset, y + kStrokeOffset, width, height));
}

void PainterGraphics::DrawLine(const Pen& pen, int x1, int y1, int x2, int y2) {
  UsePen(pen);
  painter_.drawLine(QPointF(x1 + kStrokeOffset, y1 + kStrokeOffset), QPointF(x2 + kStrokeOffset, y2 + kStrokeOffset));
}

void PainterGraphics::FillEllipse(Argb color, int x, int y, int width, int height) {
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(ToQColor(color));
  painter_.drawEllipse(QRectF(x, y, width, height));
  painter_.setBrush(Qt::NoBrush);
}

void PainterGraphics::DrawEllipse(const Pen& pen, int x, int y, int width, int height) {
  UsePen(pen);
  painter_.drawEllipse(QRectF(x + kStrokeOffset, y + kStrokeOffset, width, height));
}

TextSize PainterGraphics::MeasureString(std::string_view text, const Font& font) {
  const QFontMetricsF metrics(ToQFont(font));
  if (text.empty()) return TextSize{0.0f, static_cast<float>(metrics.height())};
  const QRectF box = metrics.boundingRect(QRectF(0, 0, kTextBox, kTextBox), kTextFlags, ToQString(text));
  return TextSize{static_cast<float>(box.width() + 2 * TextMargin(font)), static_cast<float>(box.height())};
}

void PainterGraphics::DrawString(std::string_view text, const Font& font, Argb color, float x, float y) {
  if (text.empty()) return;
  painter_.setFont(ToQFont(font));
  painter_.setPen(ToQColor(color));
  painter_.drawText(QRectF(x + TextMargin(font), y, kTextBox, kTextBox), kTextFlags, ToQString(text));
}

}  // namespace ui
