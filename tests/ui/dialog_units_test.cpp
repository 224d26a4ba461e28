/*
 * Checks dialog-unit conversion against base units of 6 by 13 pixels, and that template font names
 * resolve to installed fonts at fixed pixel sizes.
 */
#include "ui/dialog_units.h"

#include <gtest/gtest.h>

#include <QFontInfo>

namespace {

TEST(DialogUnitsTest, ConvertsWithQuarterWidthAndEighthHeight) {
  const ui::DialogBaseUnits base{6, 13};
  struct Case { int dlu; int x; int y; };
  // x = dlu×6/4 and y = dlu×13/8, rounded to nearest: 183 gives 274.5 → 275 and 297.375 → 297.
  const Case cases[] = {{0, 0, 0}, {4, 6, 7}, {8, 12, 13}, {183, 275, 297}, {1, 2, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(ui::DluToPixelsX(c.dlu, base), c.x) << c.dlu;
    EXPECT_EQ(ui::DluToPixelsY(c.dlu, base), c.y) << c.dlu;
  }
  // A rectangle converts its edges, so adjacent controls never overlap or part.
  const QRect r = ui::DluToPixels(QRect(7, 7, 50, 14), base);
  EXPECT_EQ(r, QRect(11, 11, 75, 23));
}

TEST(DialogUnitsTest, TemplateFontsResolveToInstalledFamilies) {
  const QFont latin = ui::TemplateFont(QStringLiteral("MS Shell Dlg"), 8);
  EXPECT_EQ(latin.pixelSize(), 11);
  EXPECT_EQ(QFontInfo(latin).family(), QStringLiteral("Liberation Sans"));
  const QFont song = ui::TemplateFont(QStringLiteral("宋体"), 9);
  EXPECT_EQ(song.pixelSize(), 12);
  const ui::DialogBaseUnits base = ui::BaseUnitsOf(latin);
  EXPECT_GT(base.averageCharWidth, 3);
  EXPECT_GT(base.charHeight, 8);
}

}  // namespace
