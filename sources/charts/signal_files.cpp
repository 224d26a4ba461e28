#include "charts/signal_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "protocol/text_codec.h"

namespace charts {

const char* const kSignalFileNames[kSignalFileCount] = {"指标一.txt", "指标二.txt", "指标三.txt"};

namespace {

constexpr char kHeaderLine[] = "时间 \r\n";

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes `bytes` to a fresh temporary file beside `target` and renames it over
// `target`. The temporary name carries the process id and a per-process
// counter, so concurrent writers never share one; O_EXCL refuses a stale file
// of that name instead of writing through it.
bool ReplaceFile(const std::filesystem::path& target, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = target;
  temp.replace_filename("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                        std::to_string(counter.fetch_add(1)) + ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  const bool closed = ::close(fd) == 0;
  if (written && closed && std::rename(temp.c_str(), target.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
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
    if (ReplaceFile(directory / kSignalFileNames[n - 1], bytes)) ++written;
  }
  return written;
}

}  // namespace charts
