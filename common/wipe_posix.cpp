/*
 * Zeroes memory through explicit_bzero, which the compiler may not drop.
 */
#include "common/wipe.h"

#include <cstring>

void WipeBytes(void* data, size_t length) {
  explicit_bzero(data, length);
}
