#include "client/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include "zazadurad/file_replace.h"

namespace client {
namespace {

// The C locale's space class. Bytes of 0x80 and above are never whitespace, so
// the lead and trail bytes of GBK characters survive normalisation.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Cuts text into lines the way a text-mode read does: a line ends at a line
// feed, a carriage return just before it is dropped, and a last line without a
// line feed still counts (keeping a trailing carriage return of its own).
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', pos_);
    if (end == text_.npos) {
      line = text_.substr(pos_);
      pos_ = text_.size();
      return true;
    }
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string_view DropComment(std::string_view line) { return line.substr(0, line.find(';')); }

std::string Normalise(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '=') break;
    if (!IsSpace(c) && c != '\0') out.push_back(c);
  }
  if (i == line.size()) return out;
  out.push_back('=');
  for (++i; i < line.size() && IsSpace(line[i]); ++i) {
  }
  out.append(line.substr(i));
  return out;
}

bool StartsSection(std::string_view normalised) {
  return !normalised.empty() && normalised.front() == '[';
}

bool IsKeyLine(std::string_view normalised, std::string_view key) {
  return normalised.size() > key.size() && normalised.substr(0, key.size()) == key &&
         normalised[key.size()] == '=';
}

std::string Header(std::string_view section) {
  std::string header;
  header.reserve(section.size() + 2);
  header.append("[").append(section).append("]");
  return header;
}

// Parsing is done by hand so that overflow saturates (instead of being
// undefined) and no locale can change what counts as a digit or a space.
std::int32_t AtoI(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > std::int64_t{INT32_MAX} + 1) break;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// Reads a whole regular file. O_NONBLOCK only keeps a FIFO from blocking the
// open; such a file is then refused by the type check.
bool ReadRegularFile(const std::string& path, std::string& out, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  out.clear();
  char buffer[8192];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Whether the settings file itself could be opened for writing. The rename
// would replace it even when it is read-only (only the directory's permission
// counts for that), so without this a file the user locked against changes
// would be rewritten anyway. Opening (without truncating) rather than access()
// asks with the effective ids and honours ACLs and read-only mounts exactly as
// a real write would. O_NONBLOCK keeps a FIFO swapped in meanwhile from
// blocking; nothing is written and the descriptor is closed at once.
bool WritableInPlace(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The single-pass rewrite: copies every line with a line feed and places the
// key line in the first section whose header matches exactly.
std::string Rewrite(std::string_view content, std::string_view section, std::string_view key,
                    std::string_view value) {
  const std::string header = Header(section);
  std::string keyLine;
  keyLine.append(key).append(" = ").append(value).append("\n");

  std::string out;
  out.reserve(content.size() + header.size() + keyLine.size() + 2);
  enum class State { kSeeking, kInSection, kPlaced } state = State::kSeeking;
  LineReader reader(content);
  std::string_view line;
  while (reader.Next(line)) {
    switch (state) {
      case State::kSeeking:
        out.append(line).append("\n");
        if (Normalise(line) == header) state = State::kInSection;
        break;
      case State::kInSection: {
        const std::string normalised = Normalise(line);
        if (StartsSection(normalised)) {
          out.append(keyLine).append(line).append("\n");
          state = State::kPlaced;
        } else if (IsKeyLine(normalised, key)) {
          out.append(keyLine);
          state = State::kPlaced;
        } else {
          out.append(line).append("\n");
        }
        break;
      }
      case State::kPlaced:
        out.append(line).append("\n");
        break;
    }
  }
  if (state == State::kSeeking) out.append(header).append("\n").append(keyLine);
  if (state == State::kInSection) out.append(keyLine);
  return out;
}

// Copying a file line by line again, each line with a line feed. Over the
// rewrite's output this changes only lines that ended in a lone carriage
// return, which lose it; the result is what the settings file has always
// ended up holding after a write.
std::string CopyLines(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  LineReader reader(content);
  std::string_view line;
  while (reader.Next(line)) out.append(line).append("\n");
  return out;
}

}  // namespace

std::string IniReadString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, const std::string& fileName) {
  std::string content;
  struct stat info {};
  if (!ReadRegularFile(fileName, content, info)) return std::string(defaultValue);

  const std::string header = Header(section);
  LineReader reader(content);
  std::string_view line;
  bool inSection = false;
  while (reader.Next(line)) {
    const std::string normalised = Normalise(DropComment(line));
    if (!inSection) {
      inSection = normalised == header;
      continue;
    }
    if (StartsSection(normalised)) break;
    if (IsKeyLine(normalised, key)) return normalised.substr(key.size() + 1);
  }
  return std::string(defaultValue);
}

std::int32_t IniReadInt(std::string_view section, std::string_view key, std::int32_t defaultValue,
                        const std::string& fileName) {
  return AtoI(IniReadString(section, key, std::to_string(defaultValue), fileName));
}

bool IniWriteString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& fileName) {
  return IniWriteString(section, key, value, fileName, IniBeforeReplace());
}

bool IniWriteString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& fileName, const IniBeforeReplace& beforeReplace) {
  // A line break would split the key line and could smuggle in other keys or
  // sections (the value is often a password typed by the user).
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;

  // Writing through a link updates the file it points to and keeps the link.
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(fileName, error);
  if (error) return false;

  std::string original;
  struct stat info {};
  if (!ReadRegularFile(target.string(), original, info)) return false;
  if (!WritableInPlace(target.string())) return false;
  const std::string replacement = CopyLines(Rewrite(original, section, key, value));

  // The file holds a password: the replacement keeps the old file's
  // permission bits and owner, and is flushed to disk before it replaces it.
  zazadurad::ReplaceFileOptions options;
  options.sideFile = target.string() + ".bak";
  options.modeAndOwnerOf = &info;
  options.flush = true;
  options.beforeRename = beforeReplace;
  return zazadurad::ReplaceFile(target, replacement, options);
}

bool IniWriteInt(std::string_view section, std::string_view key, std::int32_t value,
                 const std::string& fileName) {
  return IniWriteString(section, key, std::to_string(value), fileName);
}

}  // namespace client
