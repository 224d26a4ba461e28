#include "charts/signal_files.h"

#include <cstdio>
#include <ctime>

#include "protocol/text_codec.h"
#include "zazadurad/file_replace.h"

namespace charts {

const char* const kSignalFileNames[kSignalFileCount] = {"指标一.txt", "指标二.txt", "指标三.txt"};

namespace {

constexpr char kHeaderLine[] = "时间 \r\n";

}  // namespace

SignalDate LocalDateToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return SignalDate{};
  return SignalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int NextSignal(int previous, int futuresMark, int indicatorMark) {
  if (futuresMark == MarkPeak && indicatorMark == MarkSell) return -300;
  if (futuresMark == MarkTrough && indicatorMark == MarkBuy) return 300;
  if ((futuresMark == MarkPeak || futuresMark == MarkTrough) && indicatorMark == MarkNone) return 0;
  return previous;
}

std::string SignalFileText(const Series& futures, const Series& indicator, const SignalDate& date) {
  std::string text = kHeaderLine;
  int signal = 0;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    const ChartSlot& slot = indicator[i];
    if (!slot.IsFilled() || slot.reserved != 0) continue;
    signal = NextSignal(signal, futures[i].mark, slot.mark);
    char line[128];
    std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:00       %d\r\n", date.year, date.month, date.day,
                  slot.hour, slot.minute, signal);
    text += line;
  }
  return text;
}

int WriteSignalFiles(const std::array<ChartPanel, 4>& panels, const SignalDate& date,
                     const std::filesystem::path& directory) {
  int written = 0;
  for (int n = 1; n <= kSignalFileCount; ++n) {
    const std::string bytes = protocol::FromUtf8(SignalFileText(panels[0].main, panels[n].main, date));
    // Not flushed to disk: the files are rewritten many times a second and a
    // lost rewrite is redone by the next one.
    if (zazadurad::ReplaceFile(directory / kSignalFileNames[n - 1], bytes)) ++written;
  }
  return written;
}

}  // namespace charts
