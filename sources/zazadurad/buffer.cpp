/*
 * Moves SocketBuffer's read and write positions inside its fixed area and slides the unconsumed
 * bytes back to offset 0. Each move is refused, logged and left undone when it would break readPos
 * <= writePos <= bufSize.
 */
#include "zazadurad/buffer.h"

#include <cstring>

#include "zazadurad/log_mgr.h"

namespace zazadurad {

namespace {
constexpr const char* kAtEnd = "数据缓冲区已经到达末尾，无法继续偏移！";
constexpr const char* kTooLittleLeft = "数据缓冲区剩余大小不足，无法继续偏移！";
constexpr const char* kNothingToRead = "数据缓冲区没有可读数据，无法继续偏移！";
}  // namespace

bool SocketBuffer::OffsetWrite(std::uint32_t n) {
  if (n == 0) return true;
  if (writePos == bufSize) {
    ZLOG_ERROR("%s", kAtEnd);
    return false;
  }
  // Compared in 64 bits: n comes from callers and may be near 2^32.
  if (std::uint64_t{writePos} + n > bufSize) {
    ZLOG_ERROR("%s", kTooLittleLeft);
    return false;
  }
  writePos += n;
  return true;
}

bool SocketBuffer::OffsetRead(std::uint32_t n) {
  if (n == 0) return true;
  // The at-end test runs before the empty test, so readPos == writePos == bufSize reports kAtEnd.
  if (readPos == bufSize) {
    ZLOG_ERROR("%s", kAtEnd);
    return false;
  }
  if (readPos == writePos) {
    ZLOG_ERROR("%s", kNothingToRead);
    return false;
  }
  // Example: readPos 10, writePos 30, n 25 gives 35 > 30, which is refused.
  if (std::uint64_t{readPos} + n > writePos) {
    ZLOG_ERROR("%s", kTooLittleLeft);
    return false;
  }
  readPos += n;
  return true;
}

void SocketBuffer::Compact() {
  if (readPos == 0) return;
  if (readPos == writePos) {
    writePos = 0;
  } else {
    // The ranges can overlap, so memmove is needed here. Example: readPos 100, writePos 300 moves
    // 200 bytes to offset 0, overwriting [100, 200) while reading it.
    std::memmove(data, data + readPos, writePos - readPos);
    writePos -= readPos;
  }
  readPos = 0;
}

}  // namespace zazadurad
