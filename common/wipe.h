// Wiping secrets from memory: a plain memset before the memory is freed or
// goes out of scope may be left out by the compiler. The platform's
// (wipe_posix.cpp, wipe_win.cpp).
#pragma once

#include <cstddef>

// Sets `length` bytes at `data` to zero, in a way the compiler keeps.
void WipeBytes(void* data, size_t length);
