#include "zazadurad/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

namespace zazadurad {

namespace {

// How many unique side names one call tries before it gives up.
constexpr int kUniqueNameAttempts = 64;

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::filesystem::path UniqueSideName(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path side = target;
  side.replace_filename("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                        std::to_string(counter.fetch_add(1)) + ".tmp");
  return side;
}

// Owns its descriptor and, until Commit, the name on disk.
class SideFile {
 public:
  explicit SideFile(std::filesystem::path name) : name_(std::move(name)) {}
  SideFile(const SideFile&) = delete;
  SideFile& operator=(const SideFile&) = delete;
  ~SideFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlink(name_.c_str());
  }

  bool Create(bool removeStale, const struct stat* like) {
    // A stale side file (left by an earlier crash) is removed rather than
    // truncated.
    if (removeStale && ::unlink(name_.c_str()) != 0 && errno != ENOENT) return false;
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, like ? 0600 : 0666);
    if (fd_ < 0) {
      nameTaken_ = errno == EEXIST;
      return false;
    }
    created_ = true;
    if (!like) return true;
    if (::fchown(fd_, like->st_uid, like->st_gid) != 0) {
      (void)::fchown(fd_, static_cast<uid_t>(-1), like->st_gid);
    }
    return ::fchmod(fd_, like->st_mode & 07777) == 0;
  }

  // Create failed because a file of that name exists.
  bool NameTaken() const { return nameTaken_; }

  bool Write(std::string_view content, bool flush) {
    if (!WriteAll(fd_, content) || (flush && ::fsync(fd_) != 0)) return false;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

  bool RenameOver(const std::filesystem::path& target) {
    if (std::rename(name_.c_str(), target.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  std::filesystem::path name_;
  int fd_ = -1;
  bool created_ = false;
  bool committed_ = false;
  bool nameTaken_ = false;
};

void SyncDirectory(const std::filesystem::path& file) {
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplaceFile(const std::filesystem::path& target, std::string_view content, const ReplaceFileOptions& options) {
  const bool fixedName = !options.sideFile.empty();
  std::optional<SideFile> side;
  side.emplace(fixedName ? options.sideFile : UniqueSideName(target));
  bool created = side->Create(fixedName, options.modeAndOwnerOf);
  // A unique name can still be taken: by the side file of a process that was
  // killed mid-write and had the same process id (ids are reused; in a
  // container a restarted client often gets the very same one). That file is
  // left alone, since a process in another pid namespace sharing the directory
  // could be writing it; the next number is tried instead.
  for (int attempt = 1; !created && !fixedName && side->NameTaken() && attempt < kUniqueNameAttempts; ++attempt) {
    side.emplace(UniqueSideName(target));
    created = side->Create(false, options.modeAndOwnerOf);
  }
  if (!created || !side->Write(content, options.flush)) return false;
  if (options.beforeRename && !options.beforeRename()) return false;
  if (!side->RenameOver(target)) return false;
  if (options.flush) SyncDirectory(target);
  return true;
}

}  // namespace zazadurad
