// Status values shared by every subsystem. A stage returns one of these or a
// client library error number; the run's last status becomes the exit code.
#pragma once

constexpr int STATUS_OK = 0;
constexpr int STATUS_ARGUMENT_COUNT = 1;   // fewer than four arguments
constexpr int STATUS_REPLACE_FLAG = 2;     // argument 4 neither "0" nor "1"
constexpr int STATUS_NO_STATEMENT = 3;     // the INI section yields no statement line
constexpr int STATUS_READ_FAILURE = 5;     // a file that is there could not be read (no
                                           // descriptor or memory left, EIO): never taken
                                           // for a missing statement or empty credentials
constexpr int STATUS_EXPORT_FILE = 6;      // export file not opened or not written
constexpr int STATUS_OUT_OF_MEMORY = 7;    // an allocation failed; nothing was written
constexpr int STATUS_NO_MORE_ROWS = 1032;  // a cursor has handed out all its rows
constexpr int STATUS_DB_FAILURE = -1;      // no result held, or storing/fetching failed
