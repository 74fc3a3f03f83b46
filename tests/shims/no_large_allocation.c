/* Test shim (LD_PRELOAD): an allocation of 1 MiB or more fails, from the heap
 * or by making reserved address space writable, as when the process has
 * reached its memory limit; small ones still succeed, so the client library
 * can connect and run a small statement first. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>

static const size_t kLarge = 1u << 20;

void* malloc(size_t size) {
  if (size >= kLarge) {
    errno = ENOMEM;
    return NULL;
  }
  void* (*real)(size_t) = dlsym(RTLD_NEXT, "malloc");
  return real(size);
}

void* realloc(void* block, size_t size) {
  if (size >= kLarge) {
    errno = ENOMEM;
    return NULL;
  }
  void* (*real)(void*, size_t) = dlsym(RTLD_NEXT, "realloc");
  return real(block, size);
}

int mprotect(void* address, size_t length, int protection) {
  if (length >= kLarge && (protection & PROT_WRITE)) {
    errno = ENOMEM;
    return -1;
  }
  int (*real)(void*, size_t, int) = dlsym(RTLD_NEXT, "mprotect");
  return real(address, length, protection);
}
