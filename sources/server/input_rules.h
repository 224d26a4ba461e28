#pragma once
// What the server accepts as a phone number and as a password, from the wire
// and from the command line alike.
//
//   - A phone number is digits only, at most kMaxPhoneLength of them; empty is
//     allowed (the client sends an empty box as it is).
//   - A password is not empty and holds no control character: no byte below
//     0x20 and no 0x7F. GBK's double-byte characters never use those bytes,
//     so the test is the same on GBK and on UTF-8 text. A NUL inside a wire
//     field (FullFieldText keeps it) is a control character too, so "abc\0xyz"
//     is refused instead of being taken as "abc".
//
// Pure functions; any thread.
#include <cstddef>
#include <cstring>
#include <string_view>

namespace server {

// A phone field holds 20 bytes with its terminator.
inline constexpr std::size_t kMaxPhoneLength = 19;

inline bool IsValidPhone(std::string_view phone) {
  if (phone.size() > kMaxPhoneLength) return false;
  for (char ch : phone)
    if (ch < '0' || ch > '9') return false;
  return true;
}

inline bool IsValidPassword(std::string_view password) {
  if (password.empty()) return false;
  for (char ch : password) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// A received text field up to its last non-zero byte: a NUL the sender put
// inside the text stays in (fields start zero-filled, so anything after the
// first NUL came from the wire).
template <std::size_t N>
std::string_view FullFieldText(const char (&field)[N]) {
  std::size_t n = N;
  while (n > 0 && field[n - 1] == '\0') --n;
  return std::string_view(field, n);
}

}  // namespace server
