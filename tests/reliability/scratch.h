#pragma once
// Scratch files of the kill and poll tests: a directory on tmpfs when there is
// one, and whole-file reads as a polling program makes them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace reliability {

// On tmpfs when there is one. A kill is about the process, not the disk: what
// a killed writer leaves is the same in the page cache of any file system, a
// reader sees the same page cache either way, and on a busy disk thousands of
// flushes and renames over existing files take minutes.
inline std::filesystem::path ScratchRoot() {
  return ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
}

// A fresh directory under ScratchRoot, removed with its contents afterwards.
class ScratchDir : public testsupport::TempDir {
 public:
  explicit ScratchDir(const std::string& prefix) : testsupport::TempDir(prefix, ScratchRoot()) {}
};

// The whole file in one go, as a polling program would read it; "" when it
// cannot be opened.
inline std::string ReadWhole(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace reliability
