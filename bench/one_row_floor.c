/* The least a one-row export can do durably, for the benchmark to measure the
 * tool against: start, connect, run one query, write its line to a temporary
 * file, sync it, rename it into place and sync the directory.
 *   one_row_floor USER PASSWORD DATABASE STATEMENT FILE */
#include <fcntl.h>
#include <mysql.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  MYSQL* connection = mysql_init(NULL);
  if (mysql_real_connect(connection, NULL, argv[1], argv[2], argv[3], 0, NULL, 0) == NULL ||
      mysql_query(connection, argv[4]) != 0) {
    fprintf(stderr, "%s\n", mysql_error(connection));
    return 1;
  }
  MYSQL_RES* result = mysql_store_result(connection);
  MYSQL_ROW row = result != NULL ? mysql_fetch_row(result) : NULL;
  if (row == NULL) return 1;
  char line[4096];
  size_t used = 0;
  for (unsigned i = 0; i < mysql_num_fields(result); ++i) {
    used += (size_t)snprintf(line + used, sizeof line - used, "%s\"%s\"", i > 0 ? "," : "",
                             row[i] != NULL ? row[i] : "");
  }
  used += (size_t)snprintf(line + used, sizeof line - used, "\r\n");
  char temporary[4200];
  snprintf(temporary, sizeof temporary, "%s.tmp", argv[5]);
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, line, used) != (ssize_t)used || fsync(fd) != 0 || close(fd) != 0 ||
      rename(temporary, argv[5]) != 0) {
    return 1;
  }
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  fsync(dir);
  close(dir);
  mysql_free_result(result);
  mysql_close(connection);
  return 0;
}
