/*
 * Moves text between QString and narrow GBK bytes through the protocol codec, and parses typed
 * account numbers.
 */
#include "shell/narrow_text.h"

#include <vector>

#include "protocol/text_codec.h"

namespace shell {

std::string ToNarrow(const QString& text, std::size_t maxBytes) {
  const std::u16string utf16(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
  const std::string gbk = protocol::FromUtf16(utf16);
  // One byte more than maxBytes leaves room for the field's terminator, and the copied count then
  // sets the string's length.
  std::vector<char> field(maxBytes + 1);
  const std::size_t copied = protocol::CopyToField(field.data(), field.size(), gbk);
  return std::string(field.data(), copied);
}

QString FromNarrow(std::string_view narrow) {
  const std::size_t end = narrow.find('\0');
  const std::u16string utf16 = protocol::ToUtf16(narrow.substr(0, end));
  return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

std::uint32_t ParseAccount(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checked after each digit, so value never exceeds 0xFFFFFFFF before it is multiplied by 10
    // and the 64-bit sum cannot wrap; "4294967296" returns 0.
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace shell
