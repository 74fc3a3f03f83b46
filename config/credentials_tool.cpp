// quelmardostine-credentials: writes and checks the credential file with the
// same cipher and lookup code the export tool uses.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/text_stream.h"
#include "config/blowfish.h"
#include "config/credential.h"
#include "config/credential_check.h"
#include "output/output_file.h"
#include "output/signal_undo.h"

namespace {

const char kUsage[] =
    "Usage: quelmardostine-credentials COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  encrypt [VALUE]   print the hex ciphertext of VALUE (read from standard input when absent)\n"
    "  decrypt HEX       print the plain value of HEX\n"
    "  write FILE --host H --user U --password-stdin --db-system S\n"
    "                    write a credential file with the four records the export tool reads\n"
    "  show FILE [--reveal]\n"
    "                    print what the export tool's four lookups get from FILE\n"
    "  check FILE        list problems in FILE, one per line; exit 1 when there are any\n"
    "\n"
    "Run 'quelmardostine-credentials COMMAND --help' for one command;\n"
    "'quelmardostine-credentials --version' prints the version.\n";

int Usage(const char* message) {
  if (message != nullptr) fprintf(stderr, "quelmardostine-credentials: %s\n", message);
  fputs(kUsage, message != nullptr ? stderr : stdout);
  return message != nullptr ? 2 : 0;
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

// Standard input without its final line break.
std::string ReadStandardInput() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  // LF or CR LF; a CR without its LF belongs to the value.
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

// A value longer than a record holds is refused before anything is written or
// printed; `name` says which value it is.
bool FitsRecord(const char* name, const std::string& value) {
  if (value.size() <= CREDENTIAL_VALUE_MAX) return true;
  fprintf(stderr,
          "quelmardostine-credentials: %s: longer than %zu characters, the credential file "
          "cannot hold it\n",
          name, CREDENTIAL_VALUE_MAX);
  return false;
}

int Encrypt(const std::vector<std::string>& args) {
  if (WantsHelp(args)) {
    printf(
        "Usage: quelmardostine-credentials encrypt [VALUE]\n"
        "Prints the upper-case hex ciphertext of VALUE, zero-padded to a multiple of 8 bytes.\n"
        "Without VALUE the value is read from standard input (one trailing line break dropped).\n"
        "A value longer than %zu characters is refused (exit 2): a record cannot hold it.\n",
        CREDENTIAL_VALUE_MAX);
    return 0;
  }
  if (args.size() > 1) return Usage("encrypt takes at most one value");
  std::string value = args.empty() ? ReadStandardInput() : args[0];
  if (value.find('\0') != std::string::npos) return Usage("a value cannot hold a zero byte");
  if (!FitsRecord("the value", value)) return 2;
  puts(EncryptHex(value, PROGRAM_KEY).c_str());
  return 0;
}

int Decrypt(const std::vector<std::string>& args) {
  if (WantsHelp(args)) {
    puts("Usage: quelmardostine-credentials decrypt HEX\nPrints the plain value of HEX.");
    return 0;
  }
  if (args.size() != 1) return Usage("decrypt takes one hex text");
  puts(DecryptToText(args[0], PROGRAM_KEY).c_str());
  return 0;
}

const char* const kValueNames[] = {"host", "user", "password", "db-system"};

// A value is stored only when it comes back whole: a zero byte would end it
// early, and a longer value than a record holds is beyond what the format
// promises every reader (its record line then always fits the export tool's).
bool ValueStorable(int k, const std::string& value) {
  if (value.find('\0') != std::string::npos) {
    fprintf(stderr, "quelmardostine-credentials: the %s holds a zero byte; it cannot be stored\n",
            kValueNames[k]);
    return false;
  }
  return FitsRecord(CREDENTIAL_KEYS[k], value);
}

// Why `path` could not be read after a call failed with `error`: the system's
// reason, or, for a file that is there but is no regular file, that the export
// tool reads only regular files (it never waits on a pipe or device).
std::string ReadFailure(const std::string& path, int error) {
  struct stat st;
  if (stat(MapPath(path.c_str()).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return "not a regular file";
  }
  return strerror(error);
}

// `error` is the errno of a failed call on `path`, or a failure of the
// system's resources (TextFile's `error`) where `resourceError` is not 0.
int CannotRead(const std::string& path, int error, int resourceError) {
  std::string reason = resourceError != 0 ? strerror(resourceError) : ReadFailure(path, error);
  fprintf(stderr, "quelmardostine-credentials: cannot read %s: %s\n", path.c_str(), reason.c_str());
  return 1;
}

int CannotWrite(const std::string& path, int error) {
  fprintf(stderr, "quelmardostine-credentials: cannot write %s: %s\n", path.c_str(),
          strerror(error));
  return 1;
}

// Writes the file through a temporary one, reads it back through the export
// tool's own lookup and renames it into place only when every value came back.
// An existing file keeps what guards it (CredentialFileWording), or is not
// touched.
int WriteCredentialFile(const std::string& path, const std::string& content,
                        const std::string values[4]) {
  OutputFile file;
  if (BeginReplace(&file, path.c_str(), static_cast<int64_t>(content.size()), WAY_RENAME, 0600) !=
      0) {
    int error = errno;
    if (file.target.exists) {
      fprintf(stderr,
              "quelmardostine-credentials: cannot replace %s keeping %s: %s; nothing written\n",
              path.c_str(), CredentialFileWording().kept, strerror(error));
      return 2;
    }
    return CannotWrite(path, error);
  }
  if (WriteOutput(&file, content.data(), content.size()) != 0) {
    int error = errno;  // before the undo's own calls
    AbandonOutput(&file);
    return CannotWrite(path, error);
  }
  for (int k = 0; k < 4; ++k) {
    // A read-back that fails for want of resources says so: the values
    // themselves may be right.
    int readError = GetCredential("", CREDENTIAL_KEYS[k], 0, file.temporary.c_str());
    if (readError != 0) {
      AbandonOutput(&file);
      fprintf(stderr, "quelmardostine-credentials: cannot read %s back: %s; nothing written\n",
              path.c_str(), strerror(readError));
      return 1;
    }
    if (credentialEntry.value != values[k]) {
      AbandonOutput(&file);
      fprintf(stderr, "quelmardostine-credentials: the %s does not read back; nothing written\n",
              kValueNames[k]);
      return 2;
    }
  }
  if (FinishOutput(&file) != 0) return CannotWrite(path, errno);
  return 0;
}

int Write(const std::vector<std::string>& args) {
  if (WantsHelp(args)) {
    printf(
        "Usage: quelmardostine-credentials write FILE --host H --user U --password-stdin "
        "--db-system S\n"
        "Writes FILE with the records NET8, LOGIN, PASS and DB_SYSTEM numbered 1 to 4, replaced\n"
        "whole or not at all. The password is read from standard input. %s"
        "A value longer than %zu characters or holding a zero byte is refused (exit 2).\n",
        CredentialFileWording().newFile, CREDENTIAL_VALUE_MAX);
    return 0;
  }
  if (args.empty()) return Usage("write needs a file");
  std::string values[4];
  bool given[4] = {false, false, false, false};
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    int slot = a == "--host" ? 0 : a == "--user" ? 1 : a == "--db-system" ? 3 : -1;
    // Standard input is read once: a second --password-stdin would read it
    // empty, and a second value of any option would silently win.
    int option = a == "--password-stdin" ? 2 : slot;
    if (option >= 0 && given[option]) return Usage(("option " + a + " given twice").c_str());
    if (a == "--password-stdin") {
      values[2] = ReadStandardInput();
      given[2] = true;
    } else if (slot >= 0 && i + 1 < args.size()) {
      values[slot] = args[++i];
      given[slot] = true;
    } else {
      return Usage(("unknown or incomplete option " + a).c_str());
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (!given[k]) return Usage("write needs --host, --user, --password-stdin and --db-system");
  }
  if (values[0].empty() || values[0].size() > CREDENTIAL_HOST_MAX) {
    fprintf(stderr, "warning: a host of %zu characters is not used; the local server is taken\n",
            values[0].size());
  }
  std::string lines[4][2];
  bool acceptable = true;
  for (int k = 0; k < 4; ++k) {
    lines[k][0] = "REC" + std::to_string(k + 1) + ";" + CREDENTIAL_KEYS[k] + ";";
    lines[k][1] =
        std::to_string(k + 1) + ";" + CREDENTIAL_KEYS[k] + ";" + EncryptHex(values[k], PROGRAM_KEY);
    acceptable = ValueStorable(k, values[k]) && acceptable;
  }
  if (!acceptable) return 2;
  std::string content;
  for (int k = 0; k < 4; ++k) content += lines[k][0] + "\r\n" + lines[k][1] + "\r\n";
  return WriteCredentialFile(args[0], content, values);
}

int Show(const std::vector<std::string>& args) {
  if (WantsHelp(args)) {
    puts(
        "Usage: quelmardostine-credentials show FILE [--reveal]\n"
        "Prints what the export tool's four lookups get from FILE; PASS is masked unless "
        "--reveal.");
    return 0;
  }
  bool reveal = args.size() == 2 && args[1] == "--reveal";
  if (args.empty() || (args.size() == 2 && !reveal) || args.size() > 2) {
    return Usage("show takes a file and optionally --reveal");
  }
  // Opened as the export tool opens it: only a readable regular file.
  TextFile file;
  if (!OpenTextFile(&file, args[0].c_str())) return CannotRead(args[0], errno, file.error);
  CloseTextFile(&file);
  // Every lookup before the first line: a lookup that fails for want of
  // resources gets nothing, which must not show as an empty value.
  CredentialEntry entries[4];
  for (int k = 0; k < 4; ++k) {
    int error = GetCredential("", CREDENTIAL_KEYS[k], 0, args[0].c_str());
    if (error != 0) return CannotRead(args[0], error, error);
    entries[k] = credentialEntry;
  }
  for (int k = 0; k < 4; ++k) {
    const char* key = CREDENTIAL_KEYS[k];
    const std::string& value = entries[k].value;
    // A lookup that lands on the password's record gets the password.
    bool secret = strcmp(key, "PASS") == 0 || entries[k].key == "PASS";
    printf("%-10s %s", key, secret && !reveal ? CREDENTIAL_PASSWORD_MASK : value.c_str());
    if (entries[k].key != key) {
      printf("   (taken from the record with key '%s')", entries[k].key.c_str());
    }
    if (strcmp(key, "NET8") == 0 && (value.empty() || value.size() > CREDENTIAL_HOST_MAX)) {
      printf("   (not used: the host needs 1 to 41 characters; the local server is taken)");
    }
    printf("\n");
  }
  return 0;
}

// One line per account or group besides the owner that may read the file;
// returns how many of them are problems.
int CheckPermissions(const std::string& path) {
  std::string mapped = MapPath(path.c_str());
  struct stat st;
  if (stat(mapped.c_str(), &st) != 0) return 0;
  std::string permissions = CredentialPermissionsText(st);
  int problems = 0;
  for (const CredentialReader& reader : CredentialFileReaders(mapped, st)) {
    if (reader.exposure == CREDENTIAL_WORLD_READABLE) {
      printf(
          "file: readable by %s (%s): the cipher only hides the values from a casual "
          "look; %s\n",
          reader.who.c_str(), permissions.c_str(), reader.remedy.c_str());
      ++problems;
    } else {
      printf("warning: file readable by %s (%s)\n", reader.who.c_str(), permissions.c_str());
    }
  }
  return problems;
}

int Check(const std::vector<std::string>& args) {
  if (WantsHelp(args)) {
    puts("Usage: quelmardostine-credentials check FILE");
    printf(CredentialFileWording().checkHelp, CREDENTIAL_HEX_MAX);
    return 0;
  }
  if (args.size() != 1) return Usage("check takes one file");
  bool readable = false;
  int readError = 0;
  std::vector<std::string> warnings;
  std::vector<std::string> records =
      CredentialRecordProblems(args[0].c_str(), &readable, &warnings, &readError);
  if (!readable) return CannotRead(args[0], errno, readError);
  int problems = CheckPermissions(args[0]);
  for (const std::string& problem : records) printf("%s\n", problem.c_str());
  for (const std::string& warning : warnings) printf("warning: %s\n", warning.c_str());
  problems += static_cast<int>(records.size());
  return problems == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();  // not dumpable while it holds a password
  UseCompanionLineEnds();
  InstallSignalUndo();  // a signal removes its temporary file
  if (argc < 2) return Usage("no command given");
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") return Usage(nullptr);
  if (command == "--version") {
    puts(VersionLine("quelmardostine-credentials").c_str());
    return 0;
  }
  if (command == "encrypt") return Encrypt(args);
  if (command == "decrypt") return Decrypt(args);
  if (command == "write") return Write(args);
  if (command == "show") return Show(args);
  if (command == "check") return Check(args);
  return Usage(("unknown command " + command).c_str());
}
