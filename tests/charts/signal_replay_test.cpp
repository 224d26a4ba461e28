#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "charts/futures_chart.h"
#include "charts/signal_files.h"
#include "charts/signals/day_replay.h"
#include "market/day_csv.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDataDir = TARVEL_DATA_DIR;
const fs::path kGoldenDir = TARVEL_GOLDEN_DIR;
constexpr charts::SignalDate kDate{2015, 3, 3};
// Golden files carry ASCII names in the repository.
const char* const kGoldenNames[3] = {"day_seed_5_ind1.txt", "day_seed_5_ind2.txt", "day_seed_5_ind3.txt"};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SignalReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("signal_replay_test." + std::to_string(::getpid()) + "." +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  charts::FuturesChart Replay(const fs::path& day) {
    const market::DayResult loaded = market::LoadDayCsv(day);
    EXPECT_TRUE(loaded) << loaded.error;
    charts::FuturesChart chart;
    if (loaded) signals::ReplayDay(*loaded.day, chart);
    return chart;
  }

  fs::path dir_;
};

TEST_F(SignalReplay, SampleDayGivesTheCheckedInFiles) {
  const charts::FuturesChart chart = Replay(kDataDir / "day_seed_5.csv");
  ASSERT_EQ(chart.WriteSignals(kDate, dir_), 3);
  for (int n = 0; n < 3; ++n) {
    const std::string golden = ReadFile(kGoldenDir / kGoldenNames[n]);
    ASSERT_FALSE(golden.empty()) << kGoldenNames[n];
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
      const signals::SignalSummary s = signals::Summarise(chart.panels[0].main, chart.panels[n].main);
      EXPECT_EQ(s.lines, 241) << entry.path() << " " << n;
      EXPECT_GT(s.buy, 0) << entry.path() << " " << n;
      EXPECT_GT(s.sell, 0) << entry.path() << " " << n;
    }
  }
  EXPECT_GE(days, 2);
}

// ---- the command line ------------------------------------------------------------

int RunTool(const std::string& arguments) {
  const std::string command = std::string(TARVEL_SIGNALS_EXE) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SignalReplay, CommandLineWritesTheFilesWithTheGivenDate) {
  const std::string day = (kDataDir / "day_seed_5.csv").string();
  EXPECT_EQ(RunTool(day + " --date 2015-03-03 --out " + dir_.string()), 0);
  EXPECT_TRUE(ReadFile(dir_ / charts::kSignalFileNames[0]) == ReadFile(kGoldenDir / kGoldenNames[0]));
  EXPECT_EQ(RunTool("--help"), 0);
}

TEST_F(SignalReplay, CommandLineRejectsBadArgumentsWithExitTwo) {
  const std::string day = (kDataDir / "day_seed_5.csv").string();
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
  for (const char* date : {"2016-02-29", "2000-02-29", "2015-12-31"})
    EXPECT_EQ(RunTool(day + " --date " + date + " --out " + dir_.string()), 0) << date;
}

TEST_F(SignalReplay, CommandLineReportsAnUnreadableDay) {
  { std::ofstream(dir_ / "bad.csv") << "index,hour\n"; }
  EXPECT_EQ(RunTool((dir_ / "bad.csv").string() + " --out " + dir_.string()), 1);
  EXPECT_EQ(RunTool((dir_ / "none.csv").string() + " --out " + dir_.string()), 1);
  EXPECT_FALSE(fs::exists(dir_ / charts::kSignalFileNames[0]));
}

}  // namespace
