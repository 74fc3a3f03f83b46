/*
 * Zeroes memory through SecureZeroMemory, which the compiler keeps before a free.
 */
#include "common/wipe.h"

#include <windows.h>

void WipeBytes(void* data, size_t length) {
  SecureZeroMemory(data, length);
}
