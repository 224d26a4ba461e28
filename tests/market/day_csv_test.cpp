/*
 * Tests the day CSV format. ParseDayCsv and LoadDayCsv turn text into a DayResult that holds
 * either a Day (kSlotCount minute slots with eight series values each, plus comments) or an error
 * naming the file line. FormatDayCsv and WriteDayCsv turn a Day back into text. Most cases start
 * from DayText, a complete day in which one row can be swapped for a planted one, so each test
 * changes only the part it checks. Error messages are matched by substring, so only their key
 * words are fixed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "market/day_csv.h"
#include "market/day_generator.h"
#include "market/trading_day.h"
#include "support/temp_dir.h"

namespace {

using market::Series;

// A complete day file; `row` may replace the text of one row (without its
// line end) to plant a case.
std::string DayText(int plantAt = -1, const std::string& row = "", const char* eol = "\n") {
  // The header comes first, then one line per slot, so the row for slot i sits on file line i + 2
  // as long as no row spans lines.
  std::string text = std::string(market::kDayCsvHeader) + eol;
  for (int i = 0; i < market::kSlotCount; ++i) {
    const market::SlotTime t = market::StandardSlotTime(i);
    if (i == plantAt) {
      text += row + eol;
      continue;
    }
    // Each row has twelve columns: index, the slot's standard hour and minute, eight values, and
    // an empty comment after the final comma.
    text += std::to_string(i) + "," + std::to_string(t.hour) + "," + std::to_string(t.minute) +
            ",3700.2,50,1200,1201,800,801,2600,2601," + eol;
  }
  return text;
}

TEST(TradingDay, SlotTimesAndSeriesCodes) {
  struct TimeCase {
    int slot, hour, minute;
  };
  // Slot 120 closes the morning at 11:30 and slot 121 resumes at 13:01, so the afternoon is
  // numbered on from the morning with the lunch break skipped.
  for (const TimeCase c : {TimeCase{0, 9, 30}, TimeCase{29, 9, 59}, TimeCase{30, 10, 0}, TimeCase{120, 11, 30},
                           TimeCase{121, 13, 1}, TimeCase{180, 14, 0}, TimeCase{240, 15, 0}})
    EXPECT_EQ(market::StandardSlotTime(c.slot), (market::SlotTime{c.hour, c.minute})) << c.slot;

  using protocol::SeriesCode;
  const SeriesCode codes[market::kSeriesCount] = {
      SeriesCode::kFuturesPrice, SeriesCode::kFuturesStrength,    SeriesCode::kIndicator1,
      SeriesCode::kIndicator1Strength, SeriesCode::kIndicator2,   SeriesCode::kIndicator2Strength,
      SeriesCode::kIndicator3,   SeriesCode::kIndicator3Strength};
  const char* names[market::kSeriesCount] = {"futures", "futures_strength", "ind1", "ind1_strength",
                                             "ind2",    "ind2_strength",    "ind3", "ind3_strength"};
  // Series are indexed 0 to 7 in this order, and the wire code and the column name must both
  // follow it.
  for (int s = 0; s < market::kSeriesCount; ++s) {
    EXPECT_EQ(market::SeriesCode(static_cast<Series>(s)), codes[s]) << s;
    EXPECT_STREQ(market::SeriesColumnName(static_cast<Series>(s)), names[s]);
  }
}

TEST(DayCsv, ReadsAGoodFile) {
  // Empty cells give values with nothing in them. The extra line end after the last row leaves a
  // blank line that must be accepted.
  const std::string text = DayText(7, "7,9,37,3701.4,,1210.5,,-3.25,,,,") + "\n";  // empty cells, trailing blank line
  const market::DayResult result = market::ParseDayCsv(text);
  ASSERT_TRUE(result) << result.error;
  const market::DaySlot& slot = result.day->slots[7];
  EXPECT_EQ(slot.hour, 9);
  EXPECT_EQ(slot.minute, 37);
  EXPECT_EQ(slot.Value(Series::kFutures), 3701.4);
  EXPECT_FALSE(slot.Value(Series::kFuturesStrength).has_value());
  EXPECT_EQ(slot.Value(Series::kIndicator1), 1210.5);
  EXPECT_EQ(slot.Value(Series::kIndicator2), -3.25);
  EXPECT_FALSE(slot.Value(Series::kIndicator3Strength).has_value());
  // Rows that are not planted keep the template's numbers, so slot 240's last value is 2601.
  EXPECT_EQ(result.day->slots[240].Value(Series::kIndicator3Strength), 2601.0);
  EXPECT_TRUE(result.day->comments.empty());
}

TEST(DayCsv, QuotedCommentMayHoldLineBreaksCommasAndQuotes) {
  // The quoted comment holds a CRLF, doubled quotes, and both a full-width and an ASCII comma.
  const std::string row = "31,10,1,3700,,,,,,,,\"10:31\r\n股指\"\"企稳\"\"，关注,压力\"";
  const market::DayResult result = market::ParseDayCsv(DayText(31, row, "\r\n"));
  ASSERT_TRUE(result) << result.error;
  ASSERT_EQ(result.day->comments.size(), 1u);
  // The embedded CRLF comes back as a single line feed, and each doubled quote comes back as one
  // quote.
  EXPECT_EQ(result.day->comments[0], (market::DayComment{31, "10:31\n股指\"企稳\"，关注,压力"}));
  // The row after the multi-line comment still parses, so the reader resumes at the right place.
  EXPECT_EQ(result.day->slots[32].Value(Series::kFutures), 3700.2);
}

TEST(DayCsv, CommentColumnMayBeLeftOut) {
  // With eleven fields and no trailing comma, the row is still accepted: the comment column is
  // optional.
  const market::DayResult result = market::ParseDayCsv(DayText(3, "3,9,33,3700,1,2,3,4,5,6,7"));
  ASSERT_TRUE(result) << result.error;
  EXPECT_EQ(result.day->slots[3].Value(Series::kIndicator3Strength), 7.0);
}

TEST(DayCsv, BadNumberNamesItsLine) {
  // Row 5 spans lines 7 and 8 (a comment with a line break); row 10 is on line 13.
  std::string text = DayText(5, "5,9,35,3700,,,,,,,,\"09:35\n看多\"");
  const std::string good = "10,9,40,3700.2,50,1200,1201,800,801,2600,2601,\n";
  // Only row 10 begins with 10,9,40, so this corrupts its ind1 cell. The error must give the
  // physical line, the column name and the bad text.
  text.replace(text.find(good), good.size(), "10,9,40,3700.2,50,12x00,1201,800,801,2600,2601,\n");
  const market::DayResult result = market::ParseDayCsv(text);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error.find("第 13 行"), std::string::npos) << result.error;
  EXPECT_NE(result.error.find("ind1"), std::string::npos) << result.error;
  EXPECT_NE(result.error.find("12x00"), std::string::npos) << result.error;
}

TEST(DayCsv, MalformedFilesGiveAnErrorWithTheLine) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "文件为空"},
      {"index,hour,minute\n", "第 1 行：表头不正确"},
      {DayText(0, "0,9,30,3700,,,,,,,,\"open"), "第 2 行：引号未闭合"},
      {DayText(1, "1,9,31,3700,,,,,,,,\"a\"b"), "第 3 行：引号后有多余字符"},
      {DayText(1, "1,9,31,37\"00,,,,,,,,"), "第 3 行：未加引号的字段中有引号"},
      {DayText(2, "2,9,32,3700"), "第 4 行：列数不正确"},
      {DayText(2, "2,9,32,3700,,,,,,,,,,"), "第 4 行：列数不正确"},
      {DayText(2, "241,9,32,3700,,,,,,,,"), "第 4 行：index 无效"},
      {DayText(2, "1,9,32,3700,,,,,,,,"), "第 4 行：index 重复"},
      {DayText(2, "2,24,32,3700,,,,,,,,"), "第 4 行：hour 无效"},
      {DayText(2, "2,9,60,3700,,,,,,,,"), "第 4 行：minute 无效"},
      {DayText(2, "2,9,32,nan,,,,,,,,"), "第 4 行：数值无效"},
      {DayText(2, "2,9,32,inf,,,,,,,,"), "第 4 行：数值无效"},
      {DayText(2, "2,9,32,1e999,,,,,,,,"), "第 4 行：数值无效"},
      {DayText(2, "2,9,32,3700,,,,,,,,\xFF\xFE"), "第 4 行：点评不是有效的 UTF-8"},
      {DayText(2, "0,9,30,3700,,,,,,,,"), "第 4 行：index 顺序错误（0 在 1 之后）"},
      {DayText(2, "2,9,33,3700,,,,,,,,"), "第 4 行：时间与时间槽不符（2 应为 09:32）"},
      {DayText(2, "2,10,32,3700,,,,,,,,"), "第 4 行：时间与时间槽不符（2 应为 09:32）"},
      {DayText(121, "121,11,31,3700,,,,,,,,"), "第 123 行：时间与时间槽不符（121 应为 13:01）"},
      {DayText(240, "240,9,30,3700,,,,,,,,"), "第 242 行：时间与时间槽不符（240 应为 15:00）"},
  };
  for (const Case& c : cases) {
    const market::DayResult result = market::ParseDayCsv(c.text);
    // Each case must fail on its own and its message must contain the expected text; EXPECT lets
    // the loop report every case.
    EXPECT_FALSE(result) << c.expected;
    EXPECT_NE(result.error.find(c.expected), std::string::npos) << result.error;
  }
}

// Rows of DayText's complete day, kept only where `keep` says so.
template <typename Keep>
std::string PartialDayText(Keep keep) {
  // Slices the default template, which has exactly one line-feed-terminated line per row.
  const std::string full = DayText();
  std::string text = std::string(market::kDayCsvHeader) + "\n";
  // Skips past the template's header, which is written fresh above.
  std::size_t pos = full.find('\n') + 1;
  for (int i = 0; i < market::kSlotCount; ++i) {
    const std::size_t end = full.find('\n', pos) + 1;
    if (keep(i)) text += full.substr(pos, end - pos);
    pos = end;
  }
  return text;
}

// A template row fills all eight series, so a slot has values only if its row was kept.
bool HasValues(const market::DaySlot& slot) {
  for (const std::optional<double>& v : slot.values)
    if (v) return true;
  return false;
}

TEST(DayCsv, PartialDaysAreMinutesWithoutRecords) {
  struct Case {
    const char* name;
    std::string text;
    bool (*present)(int);
  };
  const Case cases[] = {
      {"morning only", PartialDayText([](int i) { return i <= 120; }), [](int i) { return i <= 120; }},
      {"one missing minute", PartialDayText([](int i) { return i != 104; }), [](int i) { return i != 104; }},
      {"one row", PartialDayText([](int i) { return i == 0; }), [](int i) { return i == 0; }},
      {"only the last row", PartialDayText([](int i) { return i == 240; }), [](int i) { return i == 240; }},
      {"header only", std::string(market::kDayCsvHeader) + "\r\n", [](int) { return false; }},
      {"header without line end", market::kDayCsvHeader, [](int) { return false; }},
  };
  for (const Case& c : cases) {
    const market::DayResult result = market::ParseDayCsv(c.text);
    // Missing rows are not errors: each absent slot has no values but still carries its standard
    // time.
    ASSERT_TRUE(result) << c.name << ": " << result.error;
    for (int i = 0; i < market::kSlotCount; ++i) {
      const market::DaySlot& slot = result.day->slots[i];
      EXPECT_EQ(HasValues(slot), c.present(i)) << c.name << " slot " << i;
      EXPECT_EQ((market::SlotTime{slot.hour, slot.minute}), market::StandardSlotTime(i)) << c.name << " slot " << i;
    }
    // Written back: the same rows and nothing else.
    const std::string header = std::string(market::kDayCsvHeader) + "\n";
    // The writer emits only rows with values and ends lines with LF. Inputs at most one byte
    // longer than the header plus LF are the header-only cases, with CRLF or no line end, and they
    // write back as the bare header. Otherwise the output must equal the input byte for byte.
    EXPECT_EQ(market::FormatDayCsv(*result.day), c.text.size() <= header.size() + 1 ? header : c.text) << c.name;
  }
}

TEST(DayCsv, WritesWhatItReads) {
  // A generated day has every value set and several comments, which covers the writer's full
  // range.
  const market::Day day = market::GenerateDay(11);
  const testsupport::TempDir dir("day_csv_test");
  const std::filesystem::path path = dir.Path() / "day.csv";
  std::string error;
  ASSERT_TRUE(market::WriteDayCsv(day, path, &error)) << error;
  const market::DayResult back = market::LoadDayCsv(path);
  ASSERT_TRUE(back) << back.error;
  for (int i = 0; i < market::kSlotCount; ++i) {
    EXPECT_EQ(back.day->slots[i].hour, day.slots[i].hour);
    EXPECT_EQ(back.day->slots[i].minute, day.slots[i].minute);
    // Values are compared exactly, so the written text must keep each double to the last bit.
    EXPECT_EQ(back.day->slots[i].values, day.slots[i].values) << i;
  }
  EXPECT_EQ(back.day->comments, day.comments);
}

TEST(DayCsv, RefusesDaysItCannotWriteAndFilesItCannotRead) {
  market::Day day;
  // Two comments on one slot cannot both be written, so formatting yields an empty string and sets
  // the error.
  day.comments = {{4, "a"}, {4, "b"}};
  std::string error;
  EXPECT_EQ(market::FormatDayCsv(day, &error), "");
  EXPECT_NE(error.find("同一时间槽有两条点评"), std::string::npos);
  // Slot 241 is past the last slot.
  day.comments = {{241, "a"}};
  EXPECT_EQ(market::FormatDayCsv(day, &error), "");
  day.comments.clear();
  // An infinite value is refused, matching the reader's refusal of inf.
  day.slots[3].values[0] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(market::FormatDayCsv(day, &error), "");
  day.slots[3].values[0] = 3700.0;
  day.slots[3].minute = 34;  // the reader would refuse the row
  EXPECT_EQ(market::FormatDayCsv(day, &error), "");
  EXPECT_NE(error.find("时间与时间槽不符"), std::string::npos) << error;

  // A missing file is an open error rather than an empty day.
  const market::DayResult missing = market::LoadDayCsv("/nonexistent/day.csv");
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.error.find("无法打开文件"), std::string::npos);

  // A directory is named as one, not read as an empty file.
  const market::DayResult directory = market::LoadDayCsv(std::filesystem::temp_directory_path());
  EXPECT_FALSE(directory);
  EXPECT_NE(directory.error.find("是目录"), std::string::npos) << directory.error;
}

}  // namespace
