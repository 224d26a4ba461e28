#include "charts/signal_files.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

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
  // The redraw writes the files, so the lines are put together by hand from
  // the date's text, made once: the same bytes as
  // "%04d-%02d-%02d %02d:%02d:00       %d\r\n" per line.
  char dateText[64];
  const int dateLength =
      std::snprintf(dateText, sizeof dateText, "%04d-%02d-%02d ", date.year, date.month, date.day);
  text.reserve(text.size() + SLOT_COUNT * (static_cast<std::size_t>(dateLength) + 24));
  const auto twoDigits = [&text](int v) {
    text.push_back(static_cast<char>('0' + v / 10));
    text.push_back(static_cast<char>('0' + v % 10));
  };
  int signal = 0;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    const ChartSlot& slot = indicator[i];
    if (!slot.IsFilled() || slot.reserved != 0) continue;
    signal = NextSignal(signal, futures[i].mark, slot.mark);
    if (slot.hour < 0 || slot.hour > 99 || slot.minute < 0 || slot.minute > 99) {
      char line[128];
      std::snprintf(line, sizeof line, "%s%02d:%02d:00       %d\r\n", dateText, slot.hour, slot.minute, signal);
      text += line;
      continue;
    }
    text.append(dateText, static_cast<std::size_t>(dateLength));
    twoDigits(slot.hour);
    text.push_back(':');
    twoDigits(slot.minute);
    text.append(":00       ");
    char number[16];
    const std::to_chars_result end = std::to_chars(number, number + sizeof number, signal);
    text.append(number, end.ptr);
    text.append("\r\n");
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

int SignalFileWriter::Write(const std::array<ChartPanel, 4>& panels, const SignalDate& date,
                            const std::filesystem::path& directory) {
  if (directory != directory_) {
    directory_ = directory;
    for (std::string& bytes : written_) bytes.clear();
  }
  int current = 0;
  for (int n = 1; n <= kSignalFileCount; ++n) {
    std::string bytes = protocol::FromUtf8(SignalFileText(panels[0].main, panels[n].main, date));
    std::string& last = written_[n - 1];
    const std::filesystem::path file = directory / kSignalFileNames[n - 1];
    if (bytes == last) {
      // Removed or replaced by someone else since: written again.
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(file, error);
      if (!error && size == last.size()) {
        ++current;
        continue;
      }
    }
    last.clear();
    if (zazadurad::ReplaceFile(file, bytes)) {
      last = std::move(bytes);
      ++current;
    }
  }
  return current;
}

}  // namespace charts
