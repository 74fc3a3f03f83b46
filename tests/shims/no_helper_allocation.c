/* Test shim (LD_PRELOAD): an allocation of 1 MiB or more fails on any thread
 * but the main one, as when the memory runs out just as a helper thread asks
 * for its share; the main thread still gets what it asks for. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <unistd.h>

static const size_t kLarge = 1u << 20;

static int RefusedHere(size_t size) {
  return size >= kLarge && gettid() != getpid();
}

void* malloc(size_t size) {
  if (RefusedHere(size)) {
    errno = ENOMEM;
    return NULL;
  }
  void* (*real)(size_t) = dlsym(RTLD_NEXT, "malloc");
  return real(size);
}

void* realloc(void* block, size_t size) {
  if (RefusedHere(size)) {
    errno = ENOMEM;
    return NULL;
  }
  void* (*real)(void*, size_t) = dlsym(RTLD_NEXT, "realloc");
  return real(block, size);
}
