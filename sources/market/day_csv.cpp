/*
 * Converts one day of slot data between CSV text and a Day. ParseDayCsv splits the text into
 * records with ReadRecord and checks the header. It then validates each row in turn: the index
 * order, the hour and minute against the slot's standard time, each series value and an optional
 * UTF-8 comment. The first failure stops parsing and leaves a line-numbered message in
 * result.error. LoadDayCsv reads a file under a size limit before parsing, and WriteDayCsv writes
 * what FormatDayCsv builds, which holds the same rules in reverse.
 */
#include "market/day_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

namespace market {

namespace {

// A row may also have one column fewer, when its comment column is left out.
constexpr int kColumnCount = 3 + kSeriesCount + 1;  // index, hour, minute, eight series, comment

// Error texts, all in one place.
constexpr char kErrOpen[] = "无法打开文件";
constexpr char kErrDirectory[] = "是目录，不是文件";
constexpr char kErrTooLarge[] = "文件过大";
constexpr char kErrEmpty[] = "文件为空";
constexpr char kErrHeader[] = "表头不正确";
constexpr char kErrUnclosedQuote[] = "引号未闭合";
constexpr char kErrAfterQuote[] = "引号后有多余字符";
constexpr char kErrStrayQuote[] = "未加引号的字段中有引号";
constexpr char kErrColumns[] = "列数不正确";
constexpr char kErrIndex[] = "index 无效";
constexpr char kErrDuplicate[] = "index 重复";
constexpr char kErrOrder[] = "index 顺序错误";
constexpr char kErrHour[] = "hour 无效";
constexpr char kErrMinute[] = "minute 无效";
constexpr char kErrNumber[] = "数值无效";
constexpr char kErrUtf8[] = "点评不是有效的 UTF-8";
constexpr char kErrSlotTime[] = "时间与时间槽不符";
constexpr char kErrCommentSlot[] = "点评的时间槽无效";
constexpr char kErrTwoComments[] = "同一时间槽有两条点评";
constexpr char kErrNotFinite[] = "数值不是有限数";
constexpr char kErrWrite[] = "无法写入文件";

// Numbers the message with a physical line, counted from 1 after any byte order mark.
std::string AtLine(int line, const std::string& message) {
  return "第 " + std::to_string(line) + " 行：" + message;
}

// One parsed CSV record, with the line it started on for error messages.
struct Record {
  std::vector<std::string> fields;
  int line = 0;
};

enum class ReadStatus { kRecord, kEnd, kError };

// Reads one CSV record starting at `pos`; `line` follows the physical lines.
// Inside quotes a CR LF becomes LF, so comments carry one kind of line break.
ReadStatus ReadRecord(std::string_view text, std::size_t& pos, int& line, Record& record, std::string& error) {
  const std::size_t n = text.size();
  // kEnd only when nothing is left before a record starts, so a final newline does not yield an
  // extra empty record: after "a\n" is read, pos equals n.
  if (pos >= n) return ReadStatus::kEnd;
  record.fields.clear();
  record.line = line;
  for (;;) {
    std::string field;
    // Quoted field: a doubled quote stands for one quote, and an unclosed field reports the line
    // where its quote opened.
    if (pos < n && text[pos] == '"') {
      const int startLine = line;
      ++pos;
      for (;;) {
        if (pos >= n) {
          error = AtLine(startLine, kErrUnclosedQuote);
          return ReadStatus::kError;
        }
        const char c = text[pos++];
        if (c == '"') {
          if (pos < n && text[pos] == '"') {
            field += '"';
            ++pos;
            continue;
          }
          break;
        }
        // The CR of a CR LF is skipped; the LF is kept and counted as a new line.
        if (c == '\r' && pos < n && text[pos] == '\n') continue;
        if (c == '\n') ++line;
        field += c;
      }
      // A CR right after the closing quote is dropped only when LF or the end of text follows, so
      // a record ending in "x" CR LF closes normally.
      if (pos < n && text[pos] == '\r' && (pos + 1 >= n || text[pos + 1] == '\n')) ++pos;
      if (pos < n && text[pos] != ',' && text[pos] != '\n') {
        error = AtLine(line, kErrAfterQuote);
        return ReadStatus::kError;
      }
    } else {
      // Unquoted field: runs to the next comma or LF, and any quote inside it is an error.
      while (pos < n && text[pos] != ',' && text[pos] != '\n') {
        if (text[pos] == '"') {
          error = AtLine(line, kErrStrayQuote);
          return ReadStatus::kError;
        }
        field += text[pos++];
      }
      // A trailing CR is dropped only at the record's end; before a comma it stays in the field.
      if (!field.empty() && field.back() == '\r' && (pos >= n || text[pos] == '\n')) field.pop_back();
    }
    record.fields.push_back(std::move(field));
    // Text without a final newline still yields its last record.
    if (pos >= n) return ReadStatus::kRecord;
    // After a comma another field always follows, so "a," at the very end gives a second, empty
    // field.
    if (text[pos++] == ',') continue;
    ++line;  // the '\n' that ends the record
    return ReadStatus::kRecord;
  }
}

// Only spaces and tabs are removed; a stray CR stays and makes a number fail.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ParseInt(std::string_view s, int low, int high, int& out) {
  s = Trim(s);
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Both bounds are inclusive. from_chars takes no plus sign for integers, so "+5" is rejected
  // here.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < low || value > high) return false;
  out = value;
  return true;
}

// Empty cell: no value. Anything else must be a finite decimal number.
bool ParseValue(std::string_view s, std::optional<double>& out) {
  s = Trim(s);
  if (s.empty()) {
    out.reset();
    return true;
  }
  if (s.front() == '+') s.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A lone "+" leaves an empty view and is rejected; "inf" and "nan", which from_chars accepts,
  // are refused by the isfinite test.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// Checks each lead byte, its continuation bytes and the decoded value. An overlong form such as C0
// 80 decodes to 0, below the two-byte minimum 0x80, and is rejected, as are surrogates and values
// above 0x10FFFF.
bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end is invalid: with size 2, i 0 and extra 2, indices 1 and 2 are
    // needed, but only index 1 exists.
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    constexpr std::uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// "09:31"
std::string ClockText(SlotTime time) {
  char text[8];
  // The % 100 bounds each part, so even "-99:-99" plus its NUL fits the 8 bytes.
  std::snprintf(text, sizeof text, "%02d:%02d", time.hour % 100, time.minute % 100);
  return text;
}

// An empty line reads as one empty field and is skipped; a line of only commas is not blank.
bool IsBlank(const Record& record) { return record.fields.size() == 1 && record.fields[0].empty(); }

std::string FormatValue(double value) {
  std::array<char, 64> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  // to_chars without a format gives the shortest text that reads back to the same double, so a
  // written value parses unchanged: 0.1 becomes "0.1".
  return ec == std::errc() ? std::string(buffer.data(), end) : std::string();
}

std::string QuoteIfNeeded(const std::string& text) {
  // Text with a comma, quote, CR or LF, or with an edge space, is quoted with inner quotes
  // doubled: say "hi" becomes "say ""hi""".
  if (text.find_first_of(",\"\r\n") == std::string::npos && (text.empty() || (text.front() != ' ' && text.back() != ' ')))
    return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

DayResult ParseDayCsv(std::string_view text) {
  DayResult result;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark some editors add
  std::size_t pos = 0;
  int line = 1;
  Record record;

  ReadStatus status = ReadRecord(text, pos, line, record, result.error);
  if (status == ReadStatus::kError) return result;
  if (status == ReadStatus::kEnd) {
    result.error = kErrEmpty;
    return result;
  }
  std::string header;
  // The header is compared after CSV decoding, joined by commas, so a quoted header cell still
  // matches.
  for (std::size_t i = 0; i < record.fields.size(); ++i) header += (i ? "," : "") + record.fields[i];
  if (header != kDayCsvHeader) {
    result.error = AtLine(record.line, kErrHeader);
    return result;
  }

  Day day;
  // Starting at -1 lets index 0 be the first row.
  int previous = -1;  // slot of the row before, -1 before the first
  std::vector<DayComment> comments;
  while ((status = ReadRecord(text, pos, line, record, result.error)) == ReadStatus::kRecord) {
    if (IsBlank(record)) continue;
    const std::vector<std::string>& f = record.fields;
    // The comment column may be left out altogether.
    if (f.size() != kColumnCount && f.size() != kColumnCount - 1) {
      result.error = AtLine(record.line, std::string(kErrColumns) + "（" + std::to_string(f.size()) + "）");
      return result;
    }
    int index = 0, hour = 0, minute = 0;
    if (!ParseInt(f[0], 0, kSlotCount - 1, index)) {
      result.error = AtLine(record.line, std::string(kErrIndex) + " \"" + f[0] + "\"");
      return result;
    }
    // Rows come in increasing slot order, so a day recorded so far is read as
    // it was written; a missing slot is a minute without records.
    if (index == previous) {
      result.error = AtLine(record.line, std::string(kErrDuplicate) + " " + std::to_string(index));
      return result;
    }
    if (index < previous) {
      result.error = AtLine(record.line, std::string(kErrOrder) + "（" + std::to_string(index) + " 在 " +
                                             std::to_string(previous) + " 之后）");
      return result;
    }
    if (!ParseInt(f[1], 0, 23, hour)) {
      result.error = AtLine(record.line, std::string(kErrHour) + " \"" + f[1] + "\"");
      return result;
    }
    if (!ParseInt(f[2], 0, 59, minute)) {
      result.error = AtLine(record.line, std::string(kErrMinute) + " \"" + f[2] + "\"");
      return result;
    }
    // The message names the expected clock time, formatted by ClockText.
    if (SlotTime{hour, minute} != StandardSlotTime(index)) {
      result.error = AtLine(record.line, std::string(kErrSlotTime) + "（" + std::to_string(index) + " 应为 " +
                                             ClockText(StandardSlotTime(index)) + "）");
      return result;
    }
    // Only slots named by a row are written; the others keep what Day starts with.
    DaySlot& slot = day.slots[index];
    for (int s = 0; s < kSeriesCount; ++s) {
      if (!ParseValue(f[3 + s], slot.values[s])) {
        result.error = AtLine(record.line, std::string(kErrNumber) + "（" + SeriesColumnName(static_cast<Series>(s)) +
                                               "）\"" + f[3 + s] + "\"");
        return result;
      }
    }
    previous = index;
    // An omitted or empty comment adds nothing, so comments end up in increasing slot order.
    if (f.size() == kColumnCount && !f.back().empty()) {
      if (!IsUtf8(f.back())) {
        result.error = AtLine(record.line, kErrUtf8);
        return result;
      }
      comments.push_back(DayComment{index, f.back()});
    }
  }
  // The loop stops on kEnd or kError; on kError, ReadRecord has already filled result.error.
  if (status == ReadStatus::kError) return result;
  day.comments = std::move(comments);
  result.day = std::move(day);
  return result;
}

DayResult LoadDayCsv(const std::filesystem::path& path) {
  DayResult result;
  // A directory opens as a stream that reads nothing; named as what it is
  // rather than as an empty file.
  std::error_code ec;
  // The error_code overload does not throw; if the check itself fails, it returns false and the
  // open below reports the problem.
  if (std::filesystem::is_directory(path, ec)) {
    result.error = path.string() + "：" + kErrDirectory;
    return result;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.error = path.string() + "：" + kErrOpen;
    return result;
  }
  std::string text;
  std::array<char, 65536> chunk;
  // The last, partial chunk fails the read but still has a gcount, so it is appended. The size
  // check runs after each chunk, so at most one chunk past the limit is held.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxDayFileSize) {
      result.error = path.string() + "：" + kErrTooLarge;
      return result;
    }
  }
  result = ParseDayCsv(text);
  // A failed parse gets the path in front of its line-numbered message.
  if (!result) result.error = path.string() + "：" + result.error;
  return result;
}

std::string FormatDayCsv(const Day& day, std::string* error) {
  // Pointers into day.comments, indexed by slot; used only during this call.
  std::array<const std::string*, kSlotCount> comment{};
  for (const DayComment& c : day.comments) {
    if (c.slot < 0 || c.slot >= kSlotCount) {
      // error may be null; the empty return is then the only sign of failure.
      if (error) *error = kErrCommentSlot;
      return {};
    }
    if (comment[c.slot]) {
      if (error) *error = std::string(kErrTwoComments) + " " + std::to_string(c.slot);
      return {};
    }
    comment[c.slot] = &c.text;
  }
  std::string out = std::string(kDayCsvHeader) + "\n";
  for (int i = 0; i < kSlotCount; ++i) {
    const DaySlot& slot = day.slots[i];
    const bool hasValue = std::any_of(slot.values.begin(), slot.values.end(),
                                      [](const std::optional<double>& v) { return v.has_value(); });
    // A minute without records is left out, as the reader takes a missing row.
    if (!hasValue && !comment[i]) continue;
    // The same rule the reader applies: a slot's stored hour and minute must match its standard
    // time.
    if (SlotTime{slot.hour, slot.minute} != StandardSlotTime(i)) {
      if (error) *error = std::string(kErrSlotTime) + " " + std::to_string(i);
      return {};
    }
    out += std::to_string(i) + "," + std::to_string(slot.hour) + "," + std::to_string(slot.minute);
    for (const std::optional<double>& value : slot.values) {
      out += ',';
      if (!value) continue;
      if (!std::isfinite(*value)) {
        if (error) *error = std::string(kErrNotFinite) + " " + std::to_string(i);
        return {};
      }
      out += FormatValue(*value);
    }
    // The comment column is always written, even when empty, so every row has kColumnCount fields.
    out += ',';
    if (comment[i]) out += QuoteIfNeeded(*comment[i]);
    out += '\n';
  }
  return out;
}

bool WriteDayCsv(const Day& day, const std::filesystem::path& path, std::string* error) {
  std::string problem;
  const std::string text = FormatDayCsv(day, &problem);
  // Every failure of FormatDayCsv sets a non-empty message, so the message, not the returned text,
  // marks it.
  if (!problem.empty()) {
    if (error) *error = problem;
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // Checking after close also covers failures to open, write or flush.
  if (!out) {
    if (error) *error = path.string() + "：" + kErrWrite;
    return false;
  }
  return true;
}

}  // namespace market
