/* Test shim (LD_PRELOAD): shortens the client library's connect, read and
 * write timeouts in proportion, each divided by kFactor and at least one
 * second (3600 s gives 4 s, 30 s gives 1 s), so a test can stall the server
 * without waiting for the product's timeouts, and a timeout that was given
 * another's value still shows. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <mysql.h>
#include <stddef.h>

enum { kFactor = 900 };

int mysql_options(MYSQL* mysql, enum mysql_option option, const void* value) {
  unsigned int shortened;
  if (value != NULL && (option == MYSQL_OPT_CONNECT_TIMEOUT || option == MYSQL_OPT_READ_TIMEOUT ||
                        option == MYSQL_OPT_WRITE_TIMEOUT)) {
    shortened = *(const unsigned int*)value / kFactor;
    if (shortened < 1) shortened = 1;
    value = &shortened;
  }
  int (*real)(MYSQL*, enum mysql_option, const void*) = dlsym(RTLD_NEXT, "mysql_options");
  return real(mysql, option, value);
}
