// The QPainter back end of the chart graphics: font resolution, text metrics
// as the comment wrapping and the centring need them, and the pixel grid.
#include "ui/painter_graphics.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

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

}  // namespace
