/*
 * Checks the signal files made from recorded trading days: a day CSV is loaded, replayed into a
 * FuturesChart, and the chart's three files are compared with golden files, with per-indicator
 * summaries, or with SignalFileText of the same chart. Partial days are built by clearing slots of
 * the sample day and writing it back as CSV, then fed either to the replay directly or to the
 * tarvel-signals tool run through the shell. The tool tests also pin its exit codes: 0 on success
 * or --help, 2 for bad arguments and 1 for a day that cannot be read.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charts/futures_chart.h"
#include "charts/signal_files.h"
#include "charts/signals/day_replay.h"
#include "market/day_csv.h"
#include "protocol/text_codec.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The data and golden directories, like the tool path, come from compile-time macros.
const fs::path kDataDir = TARVEL_DATA_DIR;
const fs::path kGoldenDir = TARVEL_GOLDEN_DIR;
constexpr charts::SignalDate kDate{2015, 3, 3};
// Golden files carry ASCII names in the repository.
const char* const kGoldenNames[3] = {"day_seed_5_ind1.txt", "day_seed_5_ind2.txt", "day_seed_5_ind3.txt"};

// Returns an empty string when the file cannot be opened, which the golden test catches with its
// non-empty check.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs tarvel-signals; its exit code, or -1.
int RunTool(const std::string& arguments) {
  // The tool's output is discarded, so only its exit status is checked.
  const std::string command = std::string(TARVEL_SIGNALS_EXE) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // A tool ended by a signal gives -1, which matches no expected code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SignalReplay : public ::testing::Test {
 protected:

  // A load failure counts as a test failure but still returns an empty chart, so the caller can go
  // on.
  charts::FuturesChart Replay(const fs::path& day) {
    const market::DayResult loaded = market::LoadDayCsv(day);
    EXPECT_TRUE(loaded) << loaded.error;
    charts::FuturesChart chart;
    if (loaded) signals::ReplayDay(*loaded.day, chart);
    return chart;
  }

  // tmp_ is declared before dir_, which is initialised from it.
  testsupport::TempDir tmp_{"signal_replay_test"};
  fs::path dir_ = tmp_.Path();
};

TEST_F(SignalReplay, SampleDayGivesTheCheckedInFiles) {
  const charts::FuturesChart chart = Replay(kDataDir / "day_seed_5.csv");
  // WriteSignals returns the number of files written; all three must succeed before comparing.
  ASSERT_EQ(chart.WriteSignals(kDate, dir_), 3);
  for (int n = 0; n < 3; ++n) {
    const std::string golden = ReadFile(kGoldenDir / kGoldenNames[n]);
    ASSERT_FALSE(golden.empty()) << kGoldenNames[n];
    // Compared with == so a failure prints only the golden name, not the file bytes.
    EXPECT_TRUE(ReadFile(dir_ / charts::kSignalFileNames[n]) == golden) << kGoldenNames[n];
  }
}

TEST_F(SignalReplay, EverySampleDayHasBuyAndSellSignalsForEveryIndicator) {
  int days = 0;
  for (const auto& entry : fs::directory_iterator(kDataDir)) {
    if (entry.path().extension() != ".csv") continue;
    ++days;
    const charts::FuturesChart chart = Replay(entry.path());
    for (int n = 1; n <= 3; ++n) {
      // Futures panel 0 is paired with indicator panel n; a full day gives 241 minute lines, slot
      // 0 at 09:30 and slot 240 at 15:00.
      const signals::SignalSummary s = signals::Summarise(chart.panels[0].main, chart.panels[n].main);
      EXPECT_EQ(s.lines, 241) << entry.path() << " " << n;
      EXPECT_GT(s.buy, 0) << entry.path() << " " << n;
      EXPECT_GT(s.sell, 0) << entry.path() << " " << n;
    }
  }
  // At least two CSV files must be found, so the loop cannot pass on an empty directory.
  EXPECT_GE(days, 2);
}

// ---- partial days --------------------------------------------------------------

// The sample day with only the slots `keep` accepts, written as a day file.
template <typename Keep>
fs::path WritePartialDay(const fs::path& dir, const char* name, Keep keep) {
  const market::DayResult full = market::LoadDayCsv(kDataDir / "day_seed_5.csv");
  EXPECT_TRUE(full) << full.error;
  market::Day day = *full.day;
  // Clearing the values empties a slot; comments on dropped slots are removed too, so the written
  // CSV refers only to kept slots.
  for (int i = 0; i < market::kSlotCount; ++i)
    if (!keep(i)) day.slots[i].values = {};
  std::erase_if(day.comments, [&](const market::DayComment& c) { return !keep(c.slot); });
  const fs::path path = dir / name;
  std::string error;
  EXPECT_TRUE(market::WriteDayCsv(day, path, &error)) << error;
  return path;
}

// The minute lines of a signal file (GBK header, then ASCII lines).
std::vector<std::string> MinuteLines(const fs::path& file) {
  std::vector<std::string> lines;
  const std::string text = ReadFile(file);
  // The first CRLF ends the header; each later line runs to the next CRLF.
  std::size_t pos = text.find("\r\n");
  EXPECT_NE(pos, std::string::npos) << file;
  for (pos += 2; pos < text.size();) {
    const std::size_t end = text.find("\r\n", pos);
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Offset 11 skips the date and its space; five characters give HH:MM.
std::string Time(const std::string& line) { return line.substr(11, 5); }
// The signal is the text after the last space.
std::string Signal(const std::string& line) { return line.substr(line.find_last_of(' ') + 1); }

TEST_F(SignalReplay, MorningOnlyDayGivesTheMorningsSignals) {
  // Slots 0 to 120 are 09:30 to 11:30, 121 minutes.
  const fs::path day = WritePartialDay(dir_, "morning.csv", [](int i) { return i <= 120; });
  ASSERT_EQ(RunTool(day.string() + " --date 2015-03-03 --out " + dir_.string()), 0);
  // What a client that saw the same minutes holds: the full day's replay cut
  // at 11:30 keeps the marks those minutes gave, and no later ones.
  const charts::FuturesChart chart = Replay(day);
  int signals = 0;
  for (int n = 0; n < 3; ++n) {
    const fs::path file = dir_ / charts::kSignalFileNames[n];
    const std::vector<std::string> lines = MinuteLines(file);
    ASSERT_EQ(lines.size(), 121u) << n;
    EXPECT_EQ(Time(lines.front()), "09:30");
    EXPECT_EQ(Time(lines.back()), "11:30");
    // The tool's bytes must equal this chart's SignalFileText turned from UTF-8 by FromUtf8, so
    // the tool and an in-process replay write the same thing.
    EXPECT_EQ(ReadFile(file), protocol::FromUtf8(charts::SignalFileText(chart.panels[0].main,
                                                                        chart.panels[n + 1].main, kDate)));
    for (const std::string& line : lines) signals += Signal(line) != "0";
  }
  // Indicator 1 turns to buy at 11:03 on the full day, and that mark comes
  // from the morning's minutes alone.
  EXPECT_EQ(Signal(MinuteLines(dir_ / charts::kSignalFileNames[0])[93]), "300");
  EXPECT_GT(signals, 0);
}

TEST_F(SignalReplay, MissingMinuteEndsTheAnalysedRun) {
  // Slot 104 is 11:14: its line is missing, and as for a client that never
  // received it, nothing after the hole gets a mark, so every later line
  // carries the signal of 11:13.
  const charts::FuturesChart chart = Replay(WritePartialDay(dir_, "hole.csv", [](int i) { return i != 104; }));
  ASSERT_EQ(chart.WriteSignals(kDate, dir_), 3);
  for (int n = 0; n < 3; ++n) {
    const std::vector<std::string> lines = MinuteLines(dir_ / charts::kSignalFileNames[n]);
    // 241 slots minus the dropped one give 240 lines; lines after the hole shift by one, so
    // lines[104] is 11:15.
    ASSERT_EQ(lines.size(), 240u) << n;
    EXPECT_EQ(Time(lines[103]), "11:13");
    EXPECT_EQ(Time(lines[104]), "11:15");
    for (std::size_t i = 104; i < lines.size(); ++i) EXPECT_EQ(Signal(lines[i]), Signal(lines[103])) << n << " " << i;
  }
  // From slot 104 on every panel, futures included, has no mark.
  for (int i = 104; i < market::kSlotCount; ++i)
    for (const charts::ChartPanel& panel : chart.panels) EXPECT_EQ(panel.main[i].mark, charts::MarkNone) << i;
}

TEST_F(SignalReplay, OneRowAndEmptyDaysGiveShortFiles) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this function pointer.
    bool (*keep)(int);
    std::string expected;  // UTF-8
  };
  // A day with slot 0 alone gives one line with signal 0; an empty day gives the header only, and
  // the tool still exits 0.
  const Case cases[] = {
      {"one.csv", [](int i) { return i == 0; }, "时间 \r\n2015-03-03 09:30:00       0\r\n"},
      {"empty.csv", [](int) { return false; }, "时间 \r\n"},
  };
  for (const Case& c : cases) {
    const fs::path day = WritePartialDay(dir_, c.name, c.keep);
    ASSERT_EQ(RunTool(day.string() + " --date 2015-03-03 --out " + dir_.string()), 0) << c.name;
    for (int n = 0; n < 3; ++n)
      EXPECT_TRUE(ReadFile(dir_ / charts::kSignalFileNames[n]) == protocol::FromUtf8(c.expected)) << c.name << n;
  }
}

// ---- the command line ------------------------------------------------------------

TEST_F(SignalReplay, CommandLineWritesTheFilesWithTheGivenDate) {
  const std::string day = (kDataDir / "day_seed_5.csv").string();
  EXPECT_EQ(RunTool(day + " --date 2015-03-03 --out " + dir_.string()), 0);
  // The tool's first file matches the same golden file that chart.WriteSignals matches.
  EXPECT_TRUE(ReadFile(dir_ / charts::kSignalFileNames[0]) == ReadFile(kGoldenDir / kGoldenNames[0]));
  EXPECT_EQ(RunTool("--help"), 0);
}

TEST_F(SignalReplay, CommandLineRejectsBadArgumentsWithExitTwo) {
  const std::string day = (kDataDir / "day_seed_5.csv").string();
  // Each case must exit 2: no arguments, an unknown option, --date without a value, dates that do
  // not exist (2015 and 1900 are not leap years, April 31, December 32, month 0 or 13), a month
  // not written with two digits, a second day path, and an output directory that does not exist.
  const std::string cases[] = {
      "",
      "--bogus " + day,
      day + " --date",
      day + " --date 2015-02-29",
      day + " --date 1900-02-29",
      day + " --date 2015-04-31",
      day + " --date 2015-12-32",
      day + " --date 2015-00-10",
      day + " --date 2015-3-03",
      day + " --date 2015-13-01",
      day + " " + day,
      day + " --out " + (dir_ / "missing").string(),
  };
  for (const std::string& args : cases) EXPECT_EQ(RunTool(args), 2) << args;
  // 2016 is a leap year and 2000 is one because it divides by 400, unlike 1900.
  for (const char* date : {"2016-02-29", "2000-02-29", "2015-12-31"})
    EXPECT_EQ(RunTool(day + " --date " + date + " --out " + dir_.string()), 0) << date;
}

TEST_F(SignalReplay, CommandLineReportsAnUnreadableDay) {
  { std::ofstream(dir_ / "bad.csv") << "index,hour\n"; }
  // A file the loader cannot read and a file that does not exist both give exit 1.
  EXPECT_EQ(RunTool((dir_ / "bad.csv").string() + " --out " + dir_.string()), 1);
  EXPECT_EQ(RunTool((dir_ / "none.csv").string() + " --out " + dir_.string()), 1);
  // Neither failing run leaves a signal file.
  EXPECT_FALSE(fs::exists(dir_ / charts::kSignalFileNames[0]));
}

}  // namespace
