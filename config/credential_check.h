// Checks of a credential file, shared by the credentials tool and the
// installation check so that both judge a file exactly as the export tool's
// lookup reads it.
#pragma once

#include <string>
#include <vector>

// The four keys the export tool looks up, in its order.
extern const char* const CREDENTIAL_KEYS[4];

// Problems of the records in `path`, one text per problem ("line N: ...",
// "missing key K", "lookup of K gets the record with key 'X'"), empty when the
// four lookups each find their own record. A value of more hex digits than a
// record holds is added to *warnings ("line N: KEY: ..."). Sets *readable to
// false when the file cannot be opened. Sets *readError to the errno of a
// failure to open or read a file that is there (no descriptor or memory
// left, EIO; TextFile's `error`), else to 0; *readable is then false and
// nothing is listed, for the records not read may be whole.
std::vector<std::string> CredentialRecordProblems(const char* path, bool* readable,
                                                  std::vector<std::string>* warnings,
                                                  int* readError);

// True when `text` is whole groups of 16 upper-case hex digits.
bool IsWholeHex(const std::string& text);
