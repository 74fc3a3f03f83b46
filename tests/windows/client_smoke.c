/* client_smoke: proves the Windows build's client library works end to end.
 *
 *   client_smoke HOST USER PASSWORD STATEMENT
 *   client_smoke --client-version
 *
 * Connects through libmariadb.dll (port 0: the library's default, which
 * MYSQL_TCP_PORT sets), runs STATEMENT and writes each row's fields separated
 * by tabs, each row ended by CR LF, in binary. Exits 0, or with the client
 * library's error number in full (1064 for a rejected statement), which only
 * a Windows parent or our launcher sees whole. */
#include <fcntl.h>
#include <io.h>
#include <mysql.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

static int fail(MYSQL* mysql) {
  unsigned int error = mysql_errno(mysql);
  fprintf(stderr, "client_smoke: %u %s\n", error, mysql_error(mysql));
  mysql_close(mysql);
  return error != 0 ? (int)error : 1;
}

static void write_rows(MYSQL_RES* result) {
  unsigned int fields = mysql_num_fields(result);
  MYSQL_ROW row;
  while ((row = mysql_fetch_row(result)) != NULL) {
    for (unsigned int i = 0; i < fields; i++) {
      if (i > 0) fputc('\t', stdout);
      fputs(row[i] != NULL ? row[i] : "NULL", stdout);
    }
    fputs("\r\n", stdout);
  }
}

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc == 2 && strcmp(argv[1], "--client-version") == 0) {
    printf("%s\r\n", mysql_get_client_info());
    return 0;
  }
  if (argc != 5) {
    fputs("usage: client_smoke HOST USER PASSWORD STATEMENT\n", stderr);
    return 2;
  }
  MYSQL* mysql = mysql_init(NULL);
  if (mysql == NULL) return 3;
  if (mysql_real_connect(mysql, argv[1], argv[2], argv[3], NULL, 0, NULL, 0) == NULL)
    return fail(mysql);
  if (mysql_query(mysql, argv[4]) != 0) return fail(mysql);
  MYSQL_RES* result = mysql_store_result(mysql);
  if (result == NULL && mysql_field_count(mysql) != 0) return fail(mysql);
  if (result != NULL) {
    write_rows(result);
    mysql_free_result(result);
  }
  mysql_close(mysql);
  return fflush(stdout) != 0 ? 4 : 0;
}
