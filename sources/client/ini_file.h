#pragma once
// The INI routines of the settings file: narrow-byte reads and single-key writes.
//
// Text is handled as raw bytes: only the six ASCII whitespace bytes and NUL are
// ever treated specially, so GBK text passes through untouched. A line ends at
// a line feed; one carriage return right before it is not part of the line.
//
// Reads: a ";" starts a comment; a line is normalised by dropping whitespace and
// NUL bytes up to and including the first "=" and the whitespace right after it.
// Only the first section of a name and the first key line in it count.
//
// Writes: lines are matched without removing comments; the key line is replaced
// in place or inserted before the next section's header, a missing section is
// appended at the end. The new file is built completely in "<file>.bak", flushed
// to disk and renamed over the settings file, so an interruption leaves either
// the old or the new file, never a half-written one. Writes need the file to
// exist already.
//
// Threads: no shared state; every call opens the file anew. Two writes to the
// same file at once would share the side file, so callers must not do that.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace client {

// Value of `key` in `section`, or `defaultValue` when the file, the section or
// the key is missing. An empty value is returned as an empty text.
std::string IniReadString(std::string_view section, std::string_view key,
                          std::string_view defaultValue, const std::string& fileName);

// The value read as text and converted like atoi: leading whitespace and a sign
// accepted, stops at the first non-digit, 0 without digits, saturates on overflow.
std::int32_t IniReadInt(std::string_view section, std::string_view key, std::int32_t defaultValue,
                        const std::string& fileName);

// Rewrites the file with "key = value" placed. False, with the file untouched
// and no side file left, when the file is missing, not a regular file or not
// writable by this process, any name or the value holds a line break, or the
// side file cannot be written, flushed or renamed.
bool IniWriteString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& fileName);

bool IniWriteInt(std::string_view section, std::string_view key, std::int32_t value,
                 const std::string& fileName);

// Called once the side file is complete and on disk, just before it replaces the
// settings file. Returning false (or throwing) abandons the write as if the
// process had stopped there: the settings file keeps its old bytes.
using IniBeforeReplace = std::function<bool()>;

bool IniWriteString(std::string_view section, std::string_view key, std::string_view value,
                    const std::string& fileName, const IniBeforeReplace& beforeReplace);

}  // namespace client
