/*
 * Tests the three signal files: the NextSignal table that turns a futures mark and an indicator
 * mark into a signal, the exact text SignalFileText builds, and how WriteSignalFiles and
 * SignalFileWriter put the files on disk. The fixture holds a temporary directory and four panels:
 * panel 0 is the futures chart and panels 1 to 3 feed files 1 to 3. Tests fill slots with Slot and
 * SetMarks, call a writer, and compare the bytes that Read gets back, with files counted from 1.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "charts/chart_panel.h"
#include "charts/signal_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using charts::ChartPanel;
using charts::ChartSlot;

// Date used by most tests; lines print it as 2015-03-03.
constexpr charts::SignalDate kDate{2015, 3, 3};
// A file whose indicator panel has no filled slot holds exactly these bytes.
constexpr char kHeaderGbk[] = "\xCA\xB1\xBC\xE4 \r\n";  // "时间 " in GBK

// Builds a filled slot at a given clock time; the value is always 1.0, so only index, time and
// mark vary between tests.
ChartSlot Slot(int index, int hour, int minute, int mark) {
  ChartSlot slot;
  slot.index = index;
  slot.hour = hour;
  slot.minute = minute;
  slot.value = 1.0;
  slot.mark = mark;
  return slot;
}

// A fresh directory per test, removed afterwards.
class SignalFiles : public ::testing::Test {
 protected:

  // Reads file n (1 to 3) whole and in binary, so the CRLF endings are compared as written; a file
  // that cannot be opened reads as an empty string.
  std::string Read(int n) const {
    std::ifstream in(dir_ / charts::kSignalFileNames[n - 1], std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sets futures and indicator-1 marks at consecutive filled minutes from 09:30.
  void SetMarks(std::initializer_list<std::array<int, 2>> marks) {
    // Each pair is {futures mark, indicator-1 mark}; pair i goes to slot i at 09:30 plus i
    // minutes, so three pairs fill 09:30, 09:31 and 09:32.
    int i = 0;
    for (const auto& m : marks) {
      panels_[0].main[i] = Slot(i, 9, 30 + i, m[0]);
      panels_[1].main[i] = Slot(i, 9, 30 + i, m[1]);
      ++i;
    }
  }

  // tmp_ is declared before dir_, so it already exists when dir_ is initialised from its path.
  testsupport::TempDir tmp_{"signal_files_test"};
  fs::path dir_ = tmp_.Path();
  // Panel 0 is futures; panel n (1 to 3) pairs with it to make file n.
  std::array<ChartPanel, 4> panels_;
};

TEST(SignalValue, FollowsTheMarksTable) {
  using namespace charts;
  // Each case is previous signal, futures mark, indicator mark, expected next signal.
  struct Case {
    int previous, futures, indicator, expected;
  };
  // A signal opens only on a peak with sell (-300) or a trough with buy (300); from 300 a peak
  // without buy drops to 0, and from -300 a trough without sell drops to 0; the other cases carry
  // the previous value, and buy with buy from 0 stays 0.
  const Case cases[] = {
      {0, MarkPeak, MarkSell, -300},   {0, MarkTrough, MarkBuy, 300},   {300, MarkPeak, MarkNone, 0},
      {-300, MarkTrough, MarkNone, 0}, {300, MarkPeak, MarkBuy, 300},   {-300, MarkTrough, MarkSell, -300},
      {300, MarkNone, MarkSell, 300},  {-300, MarkNone, MarkNone, -300}, {0, MarkBuy, MarkBuy, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextSignal(c.previous, c.futures, c.indicator), c.expected)
        << c.previous << " " << c.futures << " " << c.indicator;
}

TEST_F(SignalFiles, WithoutDataEachFileHoldsTheHeaderOnly) {
  // With every panel empty all three files are still written, so the count is 3.
  EXPECT_EQ(charts::WriteSignalFiles(panels_, kDate, dir_), 3);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(Read(n), kHeaderGbk) << n;
  // The first name is checked literally, so kSignalFileNames[0] must stay this non-ASCII name.
  EXPECT_TRUE(fs::exists(dir_ / "指标一.txt"));
}

TEST_F(SignalFiles, ExactBytesOfOneFile) {
  // Marks (2, 3), (0, 4), (1, 0): signals 300, 300 carried, 0.
  SetMarks({{charts::MarkTrough, charts::MarkBuy}, {charts::MarkNone, charts::MarkSell}, {charts::MarkPeak, charts::MarkNone}});
  ASSERT_EQ(charts::WriteSignalFiles(panels_, kDate, dir_), 3);
  // Each line is the date, the time with seconds 00, seven spaces and the signal, ending in CRLF.
  EXPECT_EQ(Read(1), std::string(kHeaderGbk) +
                         "2015-03-03 09:30:00       300\r\n"
                         "2015-03-03 09:31:00       300\r\n"
                         "2015-03-03 09:32:00       0\r\n");
  // File 2 holds only the header although futures slots 0 to 2 are filled, so futures slots alone
  // give no lines.
  EXPECT_EQ(Read(2), kHeaderGbk);
}

// Lines are put together by hand; any time a record can carry gives the
// printf form of the line.
TEST(SignalFileText, LinesAreThePrintfFormForAnyTime) {
  // Hours and minutes are not clamped: {7, -1} must print as 07:-1:00, and 2147483647 in full.
  const int times[][2] = {{9, 30}, {0, 0}, {15, 0}, {99, 99}, {100, 5}, {7, -1}, {-3, 40}, {2147483647, 59}};
  for (const auto& t : times) {
    charts::Series futures = charts::EmptySeries();
    charts::Series indicator = charts::EmptySeries();
    futures[0] = Slot(0, t[0], t[1], charts::MarkPeak);
    indicator[0] = Slot(0, t[0], t[1], charts::MarkSell);
    char want[160];
    // The expected text is UTF-8; year 987 checks the padding to 0987, and -300 is what a peak
    // with sell gives from 0.
    std::snprintf(want, sizeof want, "时间 \r\n%04d-%02d-%02d %02d:%02d:00       %d\r\n", 987, 12, 31, t[0], t[1], -300);
    // SignalFileText returns the UTF-8 text, not the GBK bytes that reach the disk.
    EXPECT_EQ(charts::SignalFileText(futures, indicator, charts::SignalDate{987, 12, 31}), want) << t[0] << ":" << t[1];
  }
}

TEST_F(SignalFiles, SellSignalIsWrittenNegative) {
  SetMarks({{charts::MarkPeak, charts::MarkSell}});
  charts::WriteSignalFiles(panels_, charts::SignalDate{2024, 12, 31}, dir_);
  EXPECT_EQ(Read(1), std::string(kHeaderGbk) + "2024-12-31 09:30:00       -300\r\n");
}

TEST_F(SignalFiles, FilledSlotBehindAnEmptyOneStillGetsItsLine) {
  // Slots 0 to 4 stay empty; slot 5 still gets its line.
  panels_[0].main[5] = Slot(5, 9, 35, charts::MarkTrough);
  panels_[1].main[5] = Slot(5, 9, 35, charts::MarkBuy);
  // Panel 3 slot 240 is filled while futures slot 240 stays empty, and file 3 still gets a 15:00
  // line with signal 0.
  panels_[3].main[240] = Slot(240, 15, 0, charts::MarkNone);
  ASSERT_EQ(charts::WriteSignalFiles(panels_, kDate, dir_), 3);
  EXPECT_EQ(Read(1), std::string(kHeaderGbk) + "2015-03-03 09:35:00       300\r\n");
  EXPECT_EQ(Read(3), std::string(kHeaderGbk) + "2015-03-03 15:00:00       0\r\n");
}

TEST_F(SignalFiles, ReplacesTheOldContentAndLeavesNoTemporaryFile) {
  { std::ofstream(dir_ / charts::kSignalFileNames[0]) << std::string(10000, 'x'); }
  SetMarks({{charts::MarkPeak, charts::MarkSell}});
  ASSERT_EQ(charts::WriteSignalFiles(panels_, kDate, dir_), 3);
  EXPECT_EQ(Read(1), std::string(kHeaderGbk) + "2015-03-03 09:30:00       -300\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // Three entries are just the three signal files; a temporary file left beside them would raise
  // the count.
  EXPECT_EQ(entries, 3);
}

TEST_F(SignalFiles, AFileThatCannotBeWrittenIsSkipped) {
  fs::create_directory(dir_ / charts::kSignalFileNames[1]);  // "指标二.txt" is taken by a directory
  SetMarks({{charts::MarkTrough, charts::MarkBuy}});
  // Only the two regular files count; the call goes on past the name it cannot write.
  EXPECT_EQ(charts::WriteSignalFiles(panels_, kDate, dir_), 2);
  EXPECT_EQ(Read(1), std::string(kHeaderGbk) + "2015-03-03 09:30:00       300\r\n");
  EXPECT_EQ(Read(3), kHeaderGbk);
  EXPECT_TRUE(fs::is_directory(dir_ / charts::kSignalFileNames[1]));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // Two files and the directory, so the failed attempt left no temporary file behind.
  EXPECT_EQ(entries, 3);

  // An output directory that does not exist gives 0.
  EXPECT_EQ(charts::WriteSignalFiles(panels_, kDate, dir_ / "missing"), 0);
}

// The redraw's writer: a file is replaced only when its text changed or the
// file is no longer what the writer left there (a rename gives a new inode).
TEST_F(SignalFiles, WriterReplacesOnlyFilesWhoseTextOrFileChanged) {
  // Returns file n's inode, or 0 when stat fails.
  const auto inode = [&](int n) {
    struct stat st {};
    return ::stat((dir_ / charts::kSignalFileNames[n - 1]).c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  charts::SignalFileWriter writer;
  ASSERT_EQ(writer.Write(panels_, kDate, dir_), 3);
  const ino_t first[3] = {inode(1), inode(2), inode(3)};
  // A second write with the same panels keeps every inode, so unchanged text replaces nothing.
  ASSERT_EQ(writer.Write(panels_, kDate, dir_), 3);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(inode(n), first[n - 1]) << n;

  SetMarks({{charts::MarkTrough, charts::MarkBuy}});  // indicator 1's text changes
  ASSERT_EQ(writer.Write(panels_, kDate, dir_), 3);
  EXPECT_NE(inode(1), first[0]);
  EXPECT_EQ(Read(1), std::string(kHeaderGbk) + "2015-03-03 09:30:00       300\r\n");
  // File 2's text did not change, so it keeps its inode while file 1 was replaced.
  EXPECT_EQ(inode(2), first[1]);
  EXPECT_EQ(Read(2), kHeaderGbk);

  // A removed file and a file someone else replaced come back.
  fs::remove(dir_ / charts::kSignalFileNames[1]);
  { std::ofstream(dir_ / charts::kSignalFileNames[2]) << "x"; }
  // File 2 comes back after removal and file 3 after its bytes were changed from outside; both
  // hold the header only, as panels 2 and 3 are empty.
  ASSERT_EQ(writer.Write(panels_, kDate, dir_), 3);
  EXPECT_EQ(Read(2), kHeaderGbk);
  EXPECT_EQ(Read(3), Read(2));

  // Another directory gets all three.
  const fs::path other = dir_ / "other";
  fs::create_directory(other);
  // The texts are unchanged since the last write, yet the new directory still gets all three
  // files.
  ASSERT_EQ(writer.Write(panels_, kDate, other), 3);
  for (const char* name : charts::kSignalFileNames) EXPECT_TRUE(fs::exists(other / name)) << name;

  // A file that cannot be written is tried again each time; the others stay.
  fs::remove(dir_ / charts::kSignalFileNames[1]);
  fs::create_directory(dir_ / charts::kSignalFileNames[1]);
  // The failing file counts out both times, so a failed write is never taken as done.
  EXPECT_EQ(writer.Write(panels_, kDate, dir_), 2);
  EXPECT_EQ(writer.Write(panels_, kDate, dir_), 2);
  fs::remove(dir_ / charts::kSignalFileNames[1]);
  // Once the name is free, file 2 is written again and the count goes back to 3.
  EXPECT_EQ(writer.Write(panels_, kDate, dir_), 3);
  EXPECT_EQ(Read(2), kHeaderGbk);
}

}  // namespace
