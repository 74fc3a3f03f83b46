/*
 * Applies FoldByte's rule, which changes only 'a'..'z', byte by byte, either in place or while
 * comparing two texts.
 */
#include "common/text.h"

char* ToUpperInPlace(char* text) {
  for (char* p = text; *p != '\0'; ++p)
    *p = static_cast<char>(FoldByte(static_cast<unsigned char>(*p)));
  return text;
}

int CompareFolded(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned char cx = FoldByte(*x);
    unsigned char cy = FoldByte(*y);
    // A mismatch is tested before the terminator, so a shorter text's 0 sorts below any byte of
    // the longer one.
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == 0) return 0;
  }
}
