#pragma once
// Text codec: the one place where narrow protocol text (the service's code
// page, GBK unless told otherwise) is converted to and from UTF-8 and UTF-16.
//
// Conversions never fail: a byte sequence that is not valid in the source
// encoding becomes U+FFFD when decoding to Unicode, and a character the code
// page cannot hold (or an invalid UTF-8 / UTF-16 sequence) becomes '?' when
// encoding to it. Each call consumes at least one input unit per step, so no
// input can make it loop.
//
// Threads: callable from any thread. Each thread keeps its own iconv
// descriptors (iconv state is not shareable), created on first use and closed
// when the thread ends; nothing is shared, so there is no lock.
#include <cstddef>
#include <string>
#include <string_view>

namespace protocol {

inline constexpr const char* kDefaultCodePage = "GBK";

// Code page -> UTF-8.
std::string ToUtf8(std::string_view narrow, const char* codePage = kDefaultCodePage);
// UTF-8 -> code page.
std::string FromUtf8(std::string_view utf8, const char* codePage = kDefaultCodePage);
// Code page -> UTF-16 (host byte order).
std::u16string ToUtf16(std::string_view narrow, const char* codePage = kDefaultCodePage);
// UTF-16 (host byte order) -> code page.
std::string FromUtf16(std::u16string_view utf16, const char* codePage = kDefaultCodePage);

// Copies GBK text into a fixed text field of `capacity` bytes: at most
// capacity - 1 bytes and a terminator, cut before a double-byte character
// that would not fit whole (a lead byte 0x81-0xFE with a trail byte
// 0x40-0xFE other than 0x7F). Bytes that form no pair count as one byte each.
// Returns the bytes copied; a capacity of 0 writes nothing.
std::size_t CopyToField(char* field, std::size_t capacity, std::string_view gbk);
template <std::size_t N>
std::size_t CopyToField(char (&field)[N], std::string_view gbk) {
  return CopyToField(field, N, gbk);
}

}  // namespace protocol
