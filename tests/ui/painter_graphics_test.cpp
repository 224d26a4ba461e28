// The QPainter back end of the chart graphics: font resolution, text metrics
// as the comment wrapping and the centring need them, and the pixel grid.
#include "ui/painter_graphics.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <span>
#include <vector>

namespace {

const ui::Font kText{"Arial", 12.0f, ui::kWeightRegular};

TEST(PainterGraphicsTest, ArialResolvesToLiberationSansWithPixelSizes) {
  const QFont font = ui::ToQFont(ui::Font{"Arial", 24.0f, ui::kWeightBold});
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
  EXPECT_EQ(font.pixelSize(), 24);
  EXPECT_EQ(font.weight(), QFont::Bold);
  EXPECT_EQ(ui::ToQFont(kText).families().back(), QStringLiteral("Noto Sans CJK SC"));
}

TEST(PainterGraphicsTest, MeasuresWidthAndHeightOfTheLaidOutText) {
  QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  ui::PainterGraphics g(painter);
  const ui::TextSize one = g.MeasureString("10:31", kText);
  const ui::TextSize two = g.MeasureString("10:31\n10:31", kText);
  const ui::TextSize empty = g.MeasureString("", kText);
  EXPECT_GT(one.width, 20.0f);
  EXPECT_LT(one.width, 40.0f);
  EXPECT_FLOAT_EQ(two.width, one.width);
  EXPECT_NEAR(two.height, 2 * one.height, 1.0f);
  EXPECT_EQ(empty.width, 0.0f);
  EXPECT_GT(empty.height, 10.0f);
  const ui::TextSize chinese = g.MeasureString("专家点评", kText);
  EXPECT_FLOAT_EQ(two.width, one.width);
  // Chinese falls back to a CJK font: about a full em per character, plus a
  // margin of 2 pixels (a sixth of 12) on either side.
  EXPECT_NEAR(chinese.width, 48.0f + 4.0f, 2.0f);
  const ui::TextSize longer = g.MeasureString("专家点评专家点评", kText);
  EXPECT_NEAR(longer.width - 4.0f, 2 * (chinese.width - 4.0f), 1.0f);
}

TEST(PainterGraphicsTest, FillsCoverTheirPixelsAndStrokesStaySharp) {
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    ui::PainterGraphics g(painter);
    g.FillRectangle(0xFFFF0000, 2, 2, 3, 3);
    g.DrawLine(ui::Pen{0xFF00FF00, 1.0f}, 10, 1, 10, 18);
    g.FillRectangle(0x80FFFFFF, 15, 15, 2, 2);  // half transparent: blended
  }
  EXPECT_EQ(image.pixel(2, 2), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(4, 4), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(5, 5), 0xFF000000u);
  EXPECT_EQ(image.pixel(10, 9), 0xFF00FF00u);
  EXPECT_EQ(image.pixel(9, 9), 0xFF000000u);
  EXPECT_EQ(image.pixel(11, 9), 0xFF000000u);
  EXPECT_EQ(qAlpha(image.pixel(15, 15)), 255);
  EXPECT_NEAR(qRed(image.pixel(15, 15)), 128, 2);
}

// Qt's own antialiased stroke of a line as DrawLine describes it: width 1 or
// more, square caps, through the centres of the named pixels.
QImage StrokedByQt(const ui::Pen& pen, int x1, int y1, int x2, int y2) {
  QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPen qpen(QColor::fromRgba(pen.color));
  qpen.setWidthF(pen.width);
  qpen.setCapStyle(Qt::SquareCap);
  painter.setPen(qpen);
  painter.drawLine(QPointF(x1 + 0.5, y1 + 0.5), QPointF(x2 + 0.5, y2 + 0.5));
  painter.end();
  return image;
}

template <typename Draw>
QImage DrawnBy(Draw draw) {
  QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  ui::PainterGraphics g(painter);
  draw(g);
  painter.end();
  return image;
}

// Horizontal and vertical lines are filled, not stroked; every line must
// still give exactly the pixels of Qt's stroke.
TEST(PainterGraphicsTest, LinesGiveThePixelsOfQtsStroke) {
  struct Case {
    ui::Pen pen;
    int x1, y1, x2, y2;
  };
  const ui::Pen white{0xFFFFFFFF, 1.0f};
  const Case cases[] = {
      {white, 10, 3, 10, 20},  {white, 10, 20, 10, 3},           {white, 2, 7, 30, 7},  {white, 30, 7, 2, 7},
      {white, 5, 5, 6, 5},     {white, 5, 5, 5, 6},              {white, 5, 5, 5, 5},   {white, -10, 29, 60, 29},
      {white, 39, -5, 39, 40}, {white, 3, 4, 25, 17},            {white, 25, 17, 3, 4}, {{0x80FF0000, 1.0f}, 2, 9, 30, 9},
      {{0xFF505050, 1.0f}, 8, 1, 8, 12}, {{0xFFFF0000, 3.0f}, 4, 15, 36, 15},
  };
  for (const Case& c : cases) {
    const QImage drawn = DrawnBy([&](ui::Graphics& g) { g.DrawLine(c.pen, c.x1, c.y1, c.x2, c.y2); });
    EXPECT_TRUE(drawn == StrokedByQt(c.pen, c.x1, c.y1, c.x2, c.y2))
        << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2 << " width " << c.pen.width;
  }
}

// Fills are made without antialiasing (rectangles on whole pixels); each
// must give the pixels of Qt's antialiased fill of the same rectangle.
TEST(PainterGraphicsTest, FillsGiveThePixelsOfQtsAntialiasedFill) {
  struct Case {
    ui::Argb color;
    int x, y, width, height;
  };
  const Case cases[] = {{0xFFFF0000, 2, 3, 10, 7},   {0x80FFFFFF, 5, 5, 20, 20}, {0xFF00FF00, -5, -5, 60, 8},
                        {0x4000FF00, 30, 20, 30, 30}, {0xFF0000FF, 7, 9, 1, 1},   {0xE63232E6, 0, 0, 40, 30}};
  for (const Case& c : cases) {
    const auto background = [](QImage& image) {
      image.fill(Qt::black);
      QPainter painter(&image);
      painter.fillRect(QRect(0, 0, 20, 30), QColor(10, 200, 90));  // something to blend over
    };
    QImage drawn(40, 30, QImage::Format_ARGB32_Premultiplied);
    background(drawn);
    {
      QPainter painter(&drawn);
      ui::PainterGraphics g(painter);
      g.FillRectangle(c.color, c.x, c.y, c.width, c.height);
    }
    QImage qt(40, 30, QImage::Format_ARGB32_Premultiplied);
    background(qt);
    {
      QPainter painter(&qt);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.fillRect(QRectF(c.x, c.y, c.width, c.height), QColor::fromRgba(c.color));
    }
    EXPECT_TRUE(drawn == qt) << c.x << "," << c.y << " " << c.width << "x" << c.height << " " << std::hex << c.color;
  }
}

TEST(PainterGraphicsTest, PolylineIsItsSegmentsDrawnAsLines) {
  const ui::Pen pen{0xFFFFFF00, 1.0f};
  const std::vector<ui::Point> points = {{1, 20}, {2, 3}, {3, 3}, {4, 25}, {9, 25}, {9, 10}, {20, 14}, {21, 2}, {39, 28}};
  const QImage polyline = DrawnBy([&](ui::Graphics& g) { g.DrawPolyline(pen, points); });
  const QImage lines = DrawnBy([&](ui::Graphics& g) {
    for (std::size_t i = 1; i < points.size(); ++i)
      g.DrawLine(pen, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
  });
  EXPECT_TRUE(polyline == lines);
  QImage black(40, 30, QImage::Format_ARGB32_Premultiplied);
  black.fill(Qt::black);
  EXPECT_TRUE(DrawnBy([&](ui::Graphics& g) { g.DrawPolyline(pen, std::span(points.data(), 1)); }) == black);
}

// A cache shared over frames gives each text, in each font, the size a fresh
// measurement gives.
TEST(PainterGraphicsTest, CachedSizesEqualFreshMeasurements) {
  const ui::Font bold{"Arial", 24.0f, ui::kWeightBold};
  const char* texts[] = {"专家点评", "10:31", "10:31\n10:31", "3779", ""};
  QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
  ui::TextCache cache;
  for (int frame = 0; frame < 4; ++frame) {
    cache.NextFrame();
    QPainter painter(&image);
    ui::PainterGraphics cached(painter, &cache);
    for (const char* text : texts) {
      for (const ui::Font& font : {kText, bold}) {
        ui::PainterGraphics fresh(painter);  // a cache of its own
        const ui::TextSize want = fresh.MeasureString(text, font);
        const ui::TextSize got = cached.MeasureString(text, font);
        EXPECT_EQ(got.width, want.width) << text << " " << font.pixelSize << " frame " << frame;
        EXPECT_EQ(got.height, want.height) << text << " " << font.pixelSize << " frame " << frame;
      }
    }
  }
}

}  // namespace
