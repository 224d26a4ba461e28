#pragma once
// ReplaceFile: writes a file's new content completely to a side file in the
// same directory and renames it over the file, so a reader or a crash sees
// either the old or the new content, never a half-written one. Used by the
// client's settings file and the chart's signal files, each with the
// durability it needs (see ReplaceFileOptions).
//
// The side file is created exclusively without following links, so a link
// planted under its name cannot redirect the write; whatever way the call is
// left (failure, refusing hook, exception from the hook) it is closed and
// removed.
//
// Threads: no shared state except an atomic counter for unique side names;
// two calls with the same fixed side name at once would share it, so callers
// must not do that.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace zazadurad {

struct ReplaceFileOptions {
  // The side file's name; a stale file of that name is removed first. Empty:
  // ".<name>.<pid>.<n>.tmp" beside the target, unique within the process; a
  // name some other file already has (one left by a killed process with the
  // same id) is skipped and left alone, the next number is tried.
  std::filesystem::path sideFile;
  // When set, the new file takes this file's permission bits and, where the
  // process may set it, its owner (the side file is private until then).
  // Otherwise it is created with 0666 less the umask.
  const struct stat* modeAndOwnerOf = nullptr;
  // Flush the content to disk before the rename and the directory after it,
  // so the new content survives a power loss. A failed directory flush cannot
  // undo the rename and still counts as success.
  bool flush = false;
  // Called once the side file is complete (and flushed), just before the
  // rename. Returning false abandons the write: the target keeps its bytes.
  std::function<bool()> beforeRename;
};

// True when `target` now holds `content`.
bool ReplaceFile(const std::filesystem::path& target, std::string_view content,
                 const ReplaceFileOptions& options = {});

}  // namespace zazadurad
