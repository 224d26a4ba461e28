#include "charts/signal_files.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include "protocol/text_codec.h"
#include "zazadurad/file_replace.h"

namespace charts {

const char* const kSignalFileNames[kSignalFileCount] = {"指标一.txt", "指标二.txt", "指标三.txt"};

namespace {

constexpr char kHeaderLine[] = "时间 \r\n";

// Appends the lines after the header: ASCII only, the same in UTF-8 and in
// the files' code page. The redraw writes the files, so the lines are put
// together by hand from the date's text, made once: the same bytes as
// "%04d-%02d-%02d %02d:%02d:00       %d\r\n" per line.
void AppendLines(std::string& text, const Series& futures, const Series& indicator, const SignalDate& date) {
  char dateText[64];
  const int dateLength =
      std::snprintf(dateText, sizeof dateText, "%04d-%02d-%02d ", date.year, date.month, date.day);
  // Room for every line at its longest, appended to the text at the end as
  // far as it was written.
  constexpr std::size_t kLineRoom = 128;
  char lines[SLOT_COUNT * kLineRoom];
  char* out = lines;
  const auto twoDigits = [&out](int v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    out += 2;
  };
  int signal = 0;
  for (int i = 0; i < SLOT_COUNT; ++i) {
    const ChartSlot& slot = indicator[i];
    if (!slot.IsFilled() || slot.reserved != 0) continue;
    signal = NextSignal(signal, futures[i].mark, slot.mark);
    if (slot.hour < 0 || slot.hour > 99 || slot.minute < 0 || slot.minute > 99) {
      const int length = std::snprintf(out, kLineRoom, "%s%02d:%02d:00       %d\r\n", dateText, slot.hour,
                                       slot.minute, signal);
      if (length > 0) out += std::min<std::size_t>(static_cast<std::size_t>(length), kLineRoom - 1);
      continue;
    }
    std::memcpy(out, dateText, static_cast<std::size_t>(dateLength));
    out += dateLength;
    twoDigits(slot.hour);
    *out++ = ':';
    twoDigits(slot.minute);
    constexpr char kSeconds[] = ":00       ";
    std::memcpy(out, kSeconds, sizeof kSeconds - 1);
    out += sizeof kSeconds - 1;
    out = std::to_chars(out, out + 16, signal).ptr;
    *out++ = '\r';
    *out++ = '\n';
  }
  text.append(lines, static_cast<std::size_t>(out - lines));
}

// The bytes of one file: SignalFileText in the files' code page. Only the
// header needs converting; when the conversion is not available at all, the
// result is empty as the conversion of the whole text would be.
std::string SignalFileBytes(const Series& futures, const Series& indicator, const SignalDate& date) {
  // The header is the same for every file: converted once (again while the
  // conversion is not available).
  static const std::string convertedHeader = protocol::FromUtf8(kHeaderLine);
  std::string bytes = convertedHeader.empty() ? protocol::FromUtf8(kHeaderLine) : convertedHeader;
  if (bytes.empty()) return bytes;
  AppendLines(bytes, futures, indicator, date);
  return bytes;
}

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
  AppendLines(text, futures, indicator, date);
  return text;
}

int WriteSignalFiles(const std::array<ChartPanel, 4>& panels, const SignalDate& date,
                     const std::filesystem::path& directory) {
  int written = 0;
  for (int n = 1; n <= kSignalFileCount; ++n) {
    const std::string bytes = SignalFileBytes(panels[0].main, panels[n].main, date);
    // Not flushed to disk: the files are rewritten many times a second and a
    // lost rewrite is redone by the next one.
    if (zazadurad::ReplaceFile(directory / kSignalFileNames[n - 1], bytes)) ++written;
  }
  return written;
}

int SignalFileWriter::Write(const std::array<ChartPanel, 4>& panels, const SignalDate& date,
                            const std::filesystem::path& directory) {
  if (directory != directory_ || files_[0].empty()) {
    directory_ = directory;
    for (int n = 0; n < kSignalFileCount; ++n) files_[n] = directory / kSignalFileNames[n];
    for (std::string& bytes : written_) bytes.clear();
  }
  int current = 0;
  for (int n = 1; n <= kSignalFileCount; ++n) {
    std::string bytes = SignalFileBytes(panels[0].main, panels[n].main, date);
    std::string& last = written_[n - 1];
    const std::filesystem::path& file = files_[n - 1];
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
