// A 64-bit digest of a stream of bytes that does not depend on how the stream
// is cut into pieces: what a run wrote in blocks of any size can be checked
// against the file's bytes read back in blocks of another size.
#pragma once

#include <cstddef>
#include <cstdint>

struct ContentDigest {
  uint64_t state = 0x6a09e667f3bcc909ULL;
  uint64_t length = 0;
  uint64_t pending = 0;  // up to 7 bytes not yet folded in
};

void AddToDigest(ContentDigest* digest, const char* data, size_t length);

// The digest of everything added so far; `digest` itself can go on growing.
uint64_t DigestValue(const ContentDigest& digest);

// The digest of the bytes of `fd` from `offset` to `end`, read back. Returns
// false when they cannot be read.
bool DigestOfFile(int fd, long long offset, long long end, uint64_t* value);
