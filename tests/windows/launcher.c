/* launcher: runs a Windows program and reports its whole exit code.
 *
 *   launcher EXIT-CODE-FILE PROGRAM [ARGUMENTS...]
 *
 * Wine hands a Linux parent only the low 8 bits of a Windows exit code (1064
 * arrives as 40), so a test on the Linux side reads the code from
 * EXIT-CODE-FILE instead: GetExitCodeProcess's value as an unsigned decimal
 * and a line feed. The program inherits standard input, output and error,
 * so its bytes pass through untouched. The command line after
 * EXIT-CODE-FILE is handed on exactly as received; the launcher's own exit
 * code is the program's. When the program cannot be started, the file is not
 * written and the launcher exits 127. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

/* The program's console events (Ctrl+C) are its own to handle: the launcher
 * stays to report the code it ends with. A handler, not SetConsoleCtrlHandler
 * (NULL, TRUE), for that flag would be inherited by the program. */
static BOOL WINAPI outlive_console_events(DWORD event) {
  (void)event;
  return TRUE;
}

static const wchar_t* skip_blanks(const wchar_t* p) {
  while (*p == L' ' || *p == L'\t') p++;
  return p;
}

/* The end of the program name that starts a command line, as Windows reads
 * it: up to the closing quote when it starts with one, else the first blank. */
static const wchar_t* skip_program_name(const wchar_t* p) {
  if (*p == L'"') {
    p++;
    while (*p && *p != L'"') p++;
    return *p ? p + 1 : p;
  }
  while (*p && *p != L' ' && *p != L'\t') p++;
  return p;
}

/* The end of one argument as the C runtime splits it: blanks outside quotes
 * end it; 2n backslashes and a quote toggle quoting, 2n+1 make the quote a
 * literal; "" inside quotes is a literal quote. */
static const wchar_t* skip_argument(const wchar_t* p) {
  int quoted = 0;
  while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
    size_t backslashes = 0;
    while (*p == L'\\') {
      backslashes++;
      p++;
    }
    if (*p != L'"') {
      if (backslashes == 0 && *p) p++;
      continue;
    }
    if (backslashes % 2 == 1) {
      p++;
    } else if (quoted && p[1] == L'"') {
      p += 2;
    } else {
      quoted = !quoted;
      p++;
    }
  }
  return p;
}

static int inheritable(DWORD which, HANDLE* handle) {
  *handle = GetStdHandle(which);
  if (*handle == NULL || *handle == INVALID_HANDLE_VALUE) return 1;
  return SetHandleInformation(*handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ? 1 : 0;
}

int main(void) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == NULL || count < 3) {
    fputs("usage: launcher EXIT-CODE-FILE PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  const wchar_t* rest = skip_blanks(skip_program_name(GetCommandLineW()));
  rest = skip_blanks(skip_argument(rest));
  wchar_t* command_line = _wcsdup(rest);

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (!inheritable(STD_INPUT_HANDLE, &startup.hStdInput) ||
      !inheritable(STD_OUTPUT_HANDLE, &startup.hStdOutput) ||
      !inheritable(STD_ERROR_HANDLE, &startup.hStdError)) {
    fprintf(stderr, "launcher: standard handles not inheritable: error %lu\n", GetLastError());
    return 127;
  }
  SetConsoleCtrlHandler(outlive_console_events, TRUE);

  PROCESS_INFORMATION process;
  BOOL started = FALSE;
  DWORD error = ERROR_INVALID_PARAMETER;
  /* Wine, loaded, now and then fails a start with an internal error (1359)
     that the next try does not meet: a few tries, a moment apart. */
  for (int attempt = 0; command_line != NULL && !started && attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(200);
    started =
        CreateProcessW(NULL, command_line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
    error = started ? 0 : GetLastError();
    if (!started && error != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    fprintf(stderr, "launcher: cannot start %ls: error %lu\n", argv[2], error);
    return 127;
  }
  DWORD code = 0;
  WaitForSingleObject(process.hProcess, INFINITE);
  if (!GetExitCodeProcess(process.hProcess, &code)) {
    fprintf(stderr, "launcher: no exit code: error %lu\n", GetLastError());
    return 127;
  }
  FILE* out = _wfopen(argv[1], L"wb");
  if (out == NULL || fprintf(out, "%lu\n", (unsigned long)code) < 0 || fclose(out) != 0) {
    fprintf(stderr, "launcher: cannot write %ls\n", argv[1]);
    return 127;
  }
  return (int)code;
}
