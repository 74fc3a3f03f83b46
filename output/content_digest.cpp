/*
 * Folds bytes into a 64-bit state eight at a time and keeps up to seven trailing bytes in
 * `pending` between calls, so the value does not depend on how the input was split. The final
 * value also folds in any partial word and the total length.
 */
#include "output/content_digest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "output/open_for_writing.h"

namespace {

constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;

uint64_t Fold(uint64_t state, uint64_t word) {
  state = (state ^ word) * kMultiplier;
  return state ^ (state >> 29);
}

}  // namespace

void AddToDigest(ContentDigest* digest, const char* data, size_t length) {
  // This is the number of bytes already pending: after 13 bytes, fill is 5, and the next 3 bytes
  // complete a word.
  size_t fill = digest->length % 8;
  digest->length += length;
  // Bytes first complete the pending word, then whole words go straight in.
  while (fill != 0 && length > 0) {
    digest->pending |= static_cast<uint64_t>(static_cast<unsigned char>(*data++)) << (8 * fill);
    --length;
    if (++fill == 8) {
      digest->state = Fold(digest->state, digest->pending);
      digest->pending = 0;
      fill = 0;
    }
  }
  for (; length >= 8; data += 8, length -= 8) {
    uint64_t word;
    memcpy(&word, data, 8);
    digest->state = Fold(digest->state, word);
  }
  for (size_t i = 0; i < length; ++i) {
    digest->pending |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
}

uint64_t DigestValue(const ContentDigest& digest) {
  uint64_t state = digest.state;
  if (digest.length % 8 != 0) state = Fold(state, digest.pending);
  // The length tells zero padding from real zero bytes: "a" and "a" followed by a zero byte share
  // a pending word.
  return Fold(state, digest.length);
}

bool DigestOfFile(int fd, long long offset, long long end, uint64_t* value) {
  ContentDigest digest;
  std::vector<char> buffer(1 << 20);
  while (offset < end) {
    size_t want = static_cast<size_t>(std::min<long long>(end - offset, buffer.size()));
    int64_t got = ReadAt(fd, buffer.data(), want, offset);
    // A read error, or an end of file before `end`, fails the whole digest.
    if (got <= 0) return false;
    AddToDigest(&digest, buffer.data(), static_cast<size_t>(got));
    offset += got;
  }
  *value = DigestValue(digest);
  return true;
}
