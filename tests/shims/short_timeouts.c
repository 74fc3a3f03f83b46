/* Test shim (LD_PRELOAD): shortens the client library's connect, read and
 * write timeouts to 2 seconds, so a test can stall the server without
 * waiting for the product's timeouts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <mysql.h>

int mysql_options(MYSQL* mysql, enum mysql_option option, const void* value) {
  static const unsigned int kShort = 2;
  if (option == MYSQL_OPT_CONNECT_TIMEOUT || option == MYSQL_OPT_READ_TIMEOUT ||
      option == MYSQL_OPT_WRITE_TIMEOUT) {
    value = &kShort;
  }
  int (*real)(MYSQL*, enum mysql_option, const void*) = dlsym(RTLD_NEXT, "mysql_options");
  return real(mysql, option, value);
}
