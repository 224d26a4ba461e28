#include "protocol/text_codec.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace protocol {

namespace {

constexpr const char* kUtf8 = "UTF-8";
// Host order, without a byte-order mark.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

// The calling thread's iconv descriptors, one per direction asked for. An
// iconv_t carries conversion state and may not be used by two threads at once;
// keeping them per thread avoids both a lock and the cost of iconv_open on
// every call. Closed when the thread ends.
class IconvCache {
 public:
  ~IconvCache() {
    for (Entry& e : entries_)
      if (e.cd != kInvalid) iconv_close(e.cd);
  }
  // A descriptor from `from` to `to`; an unknown code page falls back on
  // ASCII so that plain text still comes through. kInvalid only if even that
  // cannot be opened.
  iconv_t Get(const char* to, const char* from) {
    for (Entry& e : entries_)
      if (e.to == to && e.from == from) return e.cd;
    iconv_t cd = iconv_open(to, from);
    if (cd == kInvalid) {
      const bool toUnicode = std::strcmp(to, kUtf8) == 0 || std::strcmp(to, kUtf16) == 0;
      cd = toUnicode ? iconv_open(to, "ASCII") : iconv_open("ASCII", from);
    }
    entries_.push_back({to, from, cd});
    return cd;
  }

 private:
  struct Entry {
    std::string to;
    std::string from;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

thread_local IconvCache tlsCache;

// Bytes to skip at an input position iconv refused: the whole of a sequence
// that is well formed but has no counterpart in the target, else one unit.
using SkipFn = std::size_t (*)(const unsigned char* in, std::size_t left);

std::size_t SkipOneByte(const unsigned char*, std::size_t) { return 1; }

// A whole sequence when it is well formed, else its longest valid beginning
// (at least one byte), so that a cut-off character gives one mark, not one
// per byte.
std::size_t SkipUtf8(const unsigned char* in, std::size_t left) {
  const unsigned char b = in[0];
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  if (left < 2 || in[1] < lo || in[1] > hi) return 1;
  std::size_t i = 2;
  while (i < len && i < left && (in[i] & 0xC0) == 0x80) ++i;
  return i;
}

std::size_t SkipUtf16(const unsigned char* in, std::size_t left) {
  if (left < 2) return left;
  char16_t first;
  std::memcpy(&first, in, 2);
  if (first >= 0xD800 && first <= 0xDBFF && left >= 4) {
    char16_t second;
    std::memcpy(&second, in + 2, 2);
    if (second >= 0xDC00 && second <= 0xDFFF) return 4;
  }
  return 2;
}

// Converts `in` and returns the bytes of the target encoding; refused input
// is replaced by `replacement` and skipped by `skip`, which always moves on by
// at least one byte, so the loop ends.
std::string Convert(const void* in, std::size_t inLen, const char* to, const char* from,
                    std::string_view replacement, SkipFn skip) {
  std::string out;
  if (inLen == 0) return out;
  iconv_t cd = tlsCache.Get(to, from);
  if (cd == kInvalid) return out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state

  // Worst cases: 2 UTF-16 bytes or 3 UTF-8 bytes per input byte.
  out.resize(inLen * 3 + 16);
  auto* inp = const_cast<char*>(static_cast<const char*>(in));
  std::size_t inLeft = inLen;
  std::size_t used = 0;
  auto room = [&](std::size_t need) {
    if (out.size() - used < need) out.resize(out.size() * 2 + need);
  };
  while (inLeft > 0) {
    char* outp = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    const int err = errno;
    used = out.size() - outLeft;
    if (r != static_cast<std::size_t>(-1)) break;  // everything converted
    if (err == E2BIG) {
      room(out.size());
    } else if (err == EILSEQ || err == EINVAL) {
      room(replacement.size());
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      used += replacement.size();
      std::size_t n = skip(reinterpret_cast<const unsigned char*>(inp), inLeft);
      if (n == 0 || n > inLeft) n = inLeft;
      inp += n;
      inLeft -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;  // not a data error: keep what was converted
    }
  }
  // Stateful encodings end with a return to their initial shift state.
  for (int attempt = 0; attempt < 4; ++attempt) {
    room(16);
    char* outp = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t r = iconv(cd, nullptr, nullptr, &outp, &outLeft);
    used = out.size() - outLeft;
    if (r != static_cast<std::size_t>(-1) || errno != E2BIG) break;
    room(out.size());
  }
  out.resize(used);
  return out;
}

}  // namespace

std::string ToUtf8(std::string_view narrow, const char* codePage) {
  return Convert(narrow.data(), narrow.size(), kUtf8, codePage, kReplacementUtf8, SkipOneByte);
}

std::string FromUtf8(std::string_view utf8, const char* codePage) {
  return Convert(utf8.data(), utf8.size(), codePage, kUtf8, "?", SkipUtf8);
}

std::u16string ToUtf16(std::string_view narrow, const char* codePage) {
  static constexpr char16_t kReplacement = 0xFFFD;
  std::string replacement(reinterpret_cast<const char*>(&kReplacement), 2);
  const std::string bytes = Convert(narrow.data(), narrow.size(), kUtf16, codePage, replacement, SkipOneByte);
  std::u16string out(bytes.size() / 2, u'\0');
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::string FromUtf16(std::u16string_view utf16, const char* codePage) {
  return Convert(utf16.data(), utf16.size() * 2, codePage, kUtf16, "?", SkipUtf16);
}

std::size_t CopyToField(char* field, std::size_t capacity, std::string_view gbk) {
  if (!field || capacity == 0) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(gbk[i]); };
  std::size_t n = 0;
  while (n < gbk.size()) {
    const bool pair = byte(n) >= 0x81 && byte(n) <= 0xFE && n + 1 < gbk.size() && byte(n + 1) >= 0x40 &&
                      byte(n + 1) <= 0xFE && byte(n + 1) != 0x7F;
    const std::size_t step = pair ? 2 : 1;
    if (n + step > capacity - 1) break;
    n += step;
  }
  if (n > 0) std::memcpy(field, gbk.data(), n);
  field[n] = '\0';
  return n;
}

}  // namespace protocol
