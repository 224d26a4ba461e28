#pragma once
// Text at the edge between the windows (QString, UTF-16) and the protocol and
// settings file (narrow GBK bytes), and reading numbers typed into a box.
//
// Threads: any; no shared state.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The text in GBK, cut to at most `maxBytes` bytes without splitting a
// double-byte character.
std::string ToNarrow(const QString& text, std::size_t maxBytes);
// GBK bytes (up to the first NUL) as a QString.
QString FromNarrow(std::string_view narrow);
// A fixed text field of a message as a QString (up to its first NUL).
template <std::size_t N>
QString FromField(const char (&field)[N]) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  return FromNarrow(std::string_view(field, length));
}

// Reads an unsigned decimal number the way "%u" reads a QQ number: leading
// whitespace skipped, digits up to the first non-digit. 0 when there is no
// digit, and also when the digits exceed 4294967295 (no account has such a
// number; the box would otherwise wrap it round to an unrelated one).
std::uint32_t ParseAccount(std::string_view text);

}  // namespace shell
