// The settings file's reader and single-key writer on arbitrary file contents,
// through a real file (on /dev/shm when there is one, so that the writer's
// fsync costs nothing).
//
// Input: three lines (section, key, value; each ended by a line feed, missing
// ones empty), then the file's bytes.
//
// Checked besides the sanitizers:
//   - every client setting and the fuzzed key read without harm;
//   - the write succeeds exactly when no name and not the value holds a line
//     break; a refused write leaves the file as it was; no side file is left;
//   - writing the same key and value again changes nothing (for names that
//     their own lines can match, in a file without a run of carriage returns:
//     every write drops two of the carriage returns before a line feed, as
//     explained below);
//   - when the file holds no comment and the names are plain, the key reads
//     back as the value and every other client setting reads as before, save
//     for carriage returns at the end of a value: the file is copied line by
//     line twice, as it always has been, and each copy drops the carriage
//     return before a line feed.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_settings.h"
#include "client/ini_file.h"

namespace {

using client::IniReadString;
using client::IniWriteString;

// A directory of its own, removed at exit (kept on the heap so that it is
// still there when the exit handler runs).
const std::string& Dir() {
  static const std::string* dir = [] {
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/tarvel_settings_fuzz_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Dir(), ignored);
    });
    return new std::string(pattern);
  }();
  return *dir;
}

std::string ReadAll(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) std::abort();
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

void WriteAll(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// A name the reader and the writer both see as written: no whitespace,
// control bytes, comment, brackets or "=".
bool Plain(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f || c == '=' || c == ';' || c == '[' || c == ']') return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Lines are compared once whitespace and NUL bytes are gone from them, so a
// name holding either never matches its own line; nor does a key holding "=",
// and a key line starting with "[" reads as a section header. The names the
// client uses are none of these.
bool Matchable(std::string_view section, std::string_view key) {
  for (const std::string_view name : {section, key}) {
    for (const char c : name) {
      if (IsSpace(c) || c == '\0') return false;
    }
  }
  return key.find('=') == key.npos && (key.empty() || key.front() != '[');
}

struct Key {
  const char* section;
  const char* key;
};
constexpr Key kClientKeys[] = {
    {client::kSectionConnect, client::kKeyIp},
    {client::kSectionConnect, client::kKeyPort},
    {client::kSectionJump, client::kKeyCoreUrl},
    {client::kSectionJump, client::kKeyServiceUrl},
    {client::kSectionJump, client::kKeySoftwareUrl},
    {client::kSectionRemember, client::kKeyRememberAccount},
    {client::kSectionRemember, client::kKeyRememberPassword},
    {client::kSectionRemember, client::kKeyAccount},
    {client::kSectionRemember, client::kKeyPassword},
};
constexpr char kMissing[] = "\x01missing";

std::vector<std::string> ReadClientKeys(const std::string& path) {
  std::vector<std::string> values;
  for (const Key& k : kClientKeys) {
    std::string v = IniReadString(k.section, k.key, kMissing, path);
    while (!v.empty() && v.back() == '\r') v.pop_back();
    values.push_back(std::move(v));
  }
  return values;
}

std::string_view NextLine(std::string_view& input) {
  const std::size_t end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(end == input.npos ? input.size() : end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const std::string section(NextLine(input));
  const std::string key(NextLine(input));
  const std::string value(NextLine(input));
  const std::string_view content = input;

  const std::string path = Dir() + "/tarvel_client_config.ini";
  const std::string side = path + ".bak";
  WriteAll(path, content);

  const client::ClientSettings settings = client::ReadClientSettings(path);
  (void)settings;
  const std::vector<std::string> before = ReadClientKeys(path);
  (void)client::IniReadInt(section, key, 7, path);

  const bool expectOk = !HasLineBreak(section) && !HasLineBreak(key) && !HasLineBreak(value);
  const bool ok = IniWriteString(section, key, value, path);
  if (ok != expectOk) std::abort();
  if (Exists(side)) std::abort();
  const std::string written = ReadAll(path);
  if (!ok) {
    if (written != content) std::abort();
    return 0;
  }
  if (Matchable(section, key) && content.find("\r\r") == content.npos) {
    if (!IniWriteString(section, key, value, path) || ReadAll(path) != written || Exists(side)) std::abort();
  }

  const bool comparable = content.find(';') == content.npos && Plain(section) && Plain(key) &&
                          value.find(';') == value.npos && (value.empty() || !IsSpace(value.front()));
  if (comparable) {
    if (IniReadString(section, key, kMissing, path) != value) std::abort();
    const std::vector<std::string> after = ReadClientKeys(path);
    for (std::size_t i = 0; i < std::size(kClientKeys); ++i) {
      if (section == kClientKeys[i].section && key == kClientKeys[i].key) continue;
      if (after[i] != before[i]) std::abort();
    }
  }
  return 0;
}
