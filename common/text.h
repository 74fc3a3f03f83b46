// The system's only case rule and the helpers built on it.
#pragma once

#include <cstddef>

// Upper-cases a zero-terminated text in place: bytes 'a'..'z' become 'A'..'Z',
// every other byte (0x80..0xFF included) stays. Returns `text`.
char* ToUpperInPlace(char* text);

// The byte `c` under ToUpperInPlace's rule.
inline unsigned char FoldByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Compares two zero-terminated texts as if both had been upper-cased with
// ToUpperInPlace, bytes unsigned, a shorter text first. Returns -1, 0 or 1.
int CompareFolded(const char* a, const char* b);
