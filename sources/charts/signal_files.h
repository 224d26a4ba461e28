#pragma once
// The three signal files: for each indicator, one line per filled minute with
// the running buy (300), sell (-300) or flat (0) signal derived from the marks
// of the futures panel and of the indicator's panel.
//
// Files "指标一.txt", "指标二.txt", "指标三.txt" (UTF-8 names on disk), text in
// GBK, every line ended by CR LF. Each file is written to a temporary file in
// the same directory and renamed over the old one, so a reader polling the
// files (they are rewritten up to 30 times a second) sees either the previous
// or the new content, never a truncated one.
//
// Threads: any thread, but two writers into the same directory race on which
// complete content ends up last (each rename is atomic on its own).
#include <array>
#include <filesystem>
#include <string>

#include "charts/chart_panel.h"

namespace charts {

struct SignalDate {
  int year = 1970;
  int month = 1;
  int day = 1;
};

// The local calendar date now.
SignalDate LocalDateToday();

inline constexpr int kSignalFileCount = 3;
// File names in UTF-8, indicator 1 to 3.
extern const char* const kSignalFileNames[kSignalFileCount];

// The signal after one filled minute: -300 at a confirmed peak with a sell
// divergence, 300 at a confirmed trough with a buy divergence, 0 at any other
// confirmed extreme without a divergence; otherwise unchanged.
int NextSignal(int previous, int futuresMark, int indicatorMark);

// The content of one file, UTF-8 with CR LF line ends (before the code page
// conversion).
std::string SignalFileText(const Series& futures, const Series& indicator, const SignalDate& date);

// Writes panel 1 to "指标一.txt", panel 2 to "指标二.txt" and panel 3 to
// "指标三.txt" in `directory`, each judged against panel 0 (the futures). A
// file that cannot be written is skipped and leaves its old content; the
// others are still written. Returns how many files were written.
int WriteSignalFiles(const std::array<ChartPanel, 4>& panels, const SignalDate& date,
                     const std::filesystem::path& directory = ".");

// WriteSignalFiles for a writer that runs at every redraw: a file whose text
// is the one this writer last put into the same directory, and which is still
// there with that size, is left as it is (no temporary file, no rename).
// Returns how many of the three files hold the current text afterwards
// (written now or left as they were).
class SignalFileWriter {
 public:
  int Write(const std::array<ChartPanel, 4>& panels, const SignalDate& date, const std::filesystem::path& directory);

 private:
  std::filesystem::path directory_;
  std::array<std::filesystem::path, kSignalFileCount> files_;  // the files' paths in directory_
  std::array<std::string, kSignalFileCount> written_;  // bytes last written into directory_; empty: none
};

}  // namespace charts
