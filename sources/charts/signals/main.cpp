// tarvel-signals: replays a recorded trading day through the chart analysis
// and writes the three signal files, without a display.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "charts/futures_chart.h"
#include "charts/signal_files.h"
#include "charts/signals/day_picture.h"
#include "charts/signals/day_replay.h"
#include "market/day_csv.h"
#include "zazadurad/calendar.h"

namespace {

// Texts of the tool, in one place.
constexpr char kUsage[] =
    "用法：tarvel-signals DAY.csv [--date YYYY-MM-DD] [--out DIR] [--png FILE [--size WxH]]\n"
    "\n"
    "按分钟回放一个交易日（CSV 文件），与行情分析图收到推送时完全一样地\n"
    "计算波峰、波谷和背离标记，然后写出三个信号文件：\n"
    "指标一.txt、指标二.txt、指标三.txt（GBK 编码，行尾 CR LF）。\n"
    "\n"
    "  --date YYYY-MM-DD  信号行使用的日期（默认：今天）\n"
    "  --out DIR          信号文件的目录（默认：当前目录，须已存在）\n"
    "  --png FILE         另将最后一分钟之后的股指分析图画成 PNG 图片（无需显示器）\n"
    "  --size WxH         图片的宽和高（像素，默认 1600x900）\n"
    "  --help             显示本说明\n";
constexpr char kErrUnknownOption[] = "未知选项";
constexpr char kErrMissingValue[] = "缺少参数值";
constexpr char kErrBadDate[] = "日期无效（应为 YYYY-MM-DD）";
constexpr char kErrNoDay[] = "缺少交易日文件";
constexpr char kErrTwoDays[] = "只能指定一个交易日文件";
constexpr char kErrOutDir[] = "输出目录不存在";
constexpr char kErrWrite[] = "无法写入信号文件";
constexpr char kErrBadSize[] = "图片尺寸无效（应为 WxH，各为 200 到 10000）";
constexpr char kErrSizeWithoutPng[] = "--size 须与 --png 一起使用";
constexpr char kErrPicture[] = "无法写入图片";
// Each side given with --size must lie in this range; for example, 150x900 fails on its width.
constexpr int kMinPictureSide = 200;
constexpr int kMaxPictureSide = 10000;
constexpr char kSummary[] = "%s：%d 行，买入信号 %d 次，卖出信号 %d 次\n";

// Load and write failures exit with 1, command-line mistakes with 2, and success or --help with 0.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Returns the usage exit code so that main can return its result directly.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tarvel-signals: %s（--help 查看用法）\n", message.c_str());
  return kExitUsage;
}

// Accepts only the exact YYYY-MM-DD shape with digits in every other place; day 31 in a 30-day
// month is rejected by the calendar check. On failure `date` keeps its earlier value.
bool ParseDate(std::string_view text, charts::SignalDate& date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  auto number = [&](std::size_t from, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) return false;
  // The year is bounded only by its four digits, so it runs from 1 to 9999.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  // The framework's calendar counts months from 0.
  if (d > zazadurad::DaysInMonth(m - 1, y)) return false;
  date = charts::SignalDate{y, m, d};
  return true;
}

// Splits at the first lowercase 'x'. Each side takes 1 to 5 digits within 200..10000, so
// "1600x900" gives 1600 and 900, while "1600X900", "1600x9x0" and "50x900" fail. The digit cap
// keeps the sum far below int overflow. The width may already be written when the height then
// fails, and main stops at once on false.
bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  auto number = [](std::string_view digits, int& out) {
    if (digits.empty() || digits.size() > 5) return false;
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return out >= kMinPictureSide && out <= kMaxPictureSide;
  };
  return number(text.substr(0, x), width) && number(text.substr(x + 1), height);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dayPath;
  std::string outDir = ".";
  std::string pngPath;
  bool sizeGiven = false;
  int pictureWidth = signals::kPictureWidth;
  int pictureHeight = signals::kPictureHeight;
  // Used when --date is absent; a repeated option keeps its last value.
  charts::SignalDate date = charts::LocalDateToday();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // These four options take the next argument as their value whatever it looks like, so "--out
    // --png" sets the directory to "--png".
    if (arg == "--date" || arg == "--out" || arg == "--png" || arg == "--size") {
      if (i + 1 >= argc) return UsageError(std::string(kErrMissingValue) + "：" + std::string(arg));
      const std::string_view value = argv[++i];
      if (arg == "--date") {
        if (!ParseDate(value, date)) return UsageError(std::string(kErrBadDate) + "：" + std::string(value));
      } else if (arg == "--out") {
        outDir = value;
      } else if (arg == "--png") {
        pngPath = value;
      } else {
        if (!ParseSize(value, pictureWidth, pictureHeight))
          return UsageError(std::string(kErrBadSize) + "：" + std::string(value));
        sizeGiven = true;
      }
      continue;
    }
    // A lone "-" does not count as an option and is taken as the day file.
    if (arg.size() > 1 && arg[0] == '-') return UsageError(std::string(kErrUnknownOption) + "：" + std::string(arg));
    if (!dayPath.empty()) return UsageError(kErrTwoDays);
    dayPath = arg;
  }
  if (dayPath.empty()) return UsageError(kErrNoDay);
  // Checked after every argument is read, so --size may come before or after --png.
  if (sizeGiven && pngPath.empty()) return UsageError(kErrSizeWithoutPng);
  std::error_code ec;
  // The error_code overload turns a missing or unreadable directory into false instead of an
  // exception.
  if (!std::filesystem::is_directory(outDir, ec)) return UsageError(std::string(kErrOutDir) + "：" + outDir);

  const market::DayResult loaded = market::LoadDayCsv(dayPath);
  if (!loaded) {
    std::fprintf(stderr, "tarvel-signals: %s\n", loaded.error.c_str());
    return kExitFailure;
  }
  charts::FuturesChart chart;
  signals::ReplayDay(*loaded.day, chart);
  // The summaries are printed before the write count is checked, so they appear even when a file
  // could not be written.
  const int written = chart.WriteSignals(date, outDir);
  for (int n = 1; n <= charts::kSignalFileCount; ++n) {
    // Panel 0 holds the futures series and panels 1 to kSignalFileCount the indicators, whose
    // names are offset by one in kSignalFileNames.
    const signals::SignalSummary s = signals::Summarise(chart.panels[0].main, chart.panels[n].main);
    std::printf(kSummary, charts::kSignalFileNames[n - 1], s.lines, s.buy, s.sell);
  }
  if (written != charts::kSignalFileCount) {
    std::fprintf(stderr, "tarvel-signals: %s：%s\n", kErrWrite, outDir.c_str());
    return kExitFailure;
  }
  // The picture is made only after all signal files were written. RenderDayPicture feeds the day
  // again into a view that writes its files into the same directory.
  if (!pngPath.empty()) {
    signals::PictureOptions options;
    options.size = QSize(pictureWidth, pictureHeight);
    options.date = date;
    options.signalDirectory = outDir;
    std::string error;
    if (!signals::RenderDayPicture(*loaded.day, pngPath, options, error)) {
      std::fprintf(stderr, "tarvel-signals: %s：%s\n", kErrPicture, error.c_str());
      return kExitFailure;
    }
  }
  return 0;
}
