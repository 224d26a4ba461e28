// The recording canvas's synthetic text metrics, which the chart and view
// tests compute their expected label positions from.
#include "ui/recording_graphics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RecordingGraphicsTest, MetricsCountCodePointsPerLine) {
  struct Case {
    const char* text;
    float pixelSize;
    float width;
    float height;
  };
  const Case cases[] = {
      {"", 12.0f, 0.0f, 15.0f},
      {"10:31", 12.0f, 30.0f, 15.0f},
      {"10:31", 13.0f, 32.5f, 16.25f},
      {"\xE6\x8C\x87\xE6\xA0\x87 1", 12.0f, 36.0f, 15.0f},  // two CJK, a space, a digit
      {"ab\n\xE2\x86\x91\xE2\x86\x91\xE2\x86\x91\nc", 12.0f, 36.0f, 45.0f},  // the widest line counts
      {"abc\n", 12.0f, 18.0f, 30.0f},  // a final break adds an empty line
      {"\n\n", 12.0f, 0.0f, 45.0f},
      {"\x80\xBF" "a", 12.0f, 6.0f, 15.0f},  // stray continuation bytes take no room
      {"\xFF", 12.0f, 12.0f, 15.0f},
  };
  for (const Case& c : cases) {
    const ui::Font font{"Arial", c.pixelSize, ui::kWeightRegular};
    const ui::TextSize size = ui::RecordingGraphics::Metrics(c.text, font);
    EXPECT_EQ(size.width, c.width) << c.text;
    EXPECT_EQ(size.height, c.height) << c.text;
  }
}

TEST(RecordingGraphicsTest, RecordsEveryTextCallWithItsArguments) {
  ui::RecordingGraphics g;
  const ui::Font font{"Arial", 12.0f, ui::kWeightBold};
  const std::string comment(300, 'x');
  const ui::TextSize measured = g.MeasureString(comment, font);
  g.DrawString("10:31", font, 0xFF102030, 1.5f, -2.0f);
  ASSERT_EQ(g.calls.size(), 2u);
  EXPECT_EQ(measured.width, 1800.0f);
  EXPECT_EQ(g.calls[0].kind, ui::RecordingGraphics::Kind::kMeasureString);
  EXPECT_EQ(g.calls[0].text, comment);
  EXPECT_EQ(g.calls[0].font, font);
  EXPECT_EQ(g.calls[1].kind, ui::RecordingGraphics::Kind::kDrawString);
  EXPECT_EQ(g.calls[1].text, "10:31");
  EXPECT_EQ(g.calls[1].color, 0xFF102030u);
  EXPECT_EQ(g.calls[1].textX, 1.5f);
  EXPECT_EQ(g.calls[1].textY, -2.0f);
  EXPECT_EQ(g.Of(ui::RecordingGraphics::Kind::kDrawString).size(), 1u);
}

}  // namespace
