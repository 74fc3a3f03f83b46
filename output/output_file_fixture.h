// The output tests' own steps, the same on every platform: a whole replace
// or append as a run makes it, and what a kill leaves of one.
#pragma once

#include <cstdint>
#include <string>

#include "output/open_for_writing.h"
#include "output/output_file.h"

// Replaces `path` with `content` the way a run does. Returns 0, the
// BeginReplace or FinishOutput result, or -3 for a failed write.
inline int Replace(const std::string& path, const std::string& content, OutputFile* out) {
  int begun =
      BeginReplace(out, path.c_str(), static_cast<int64_t>(content.size()), WAYS_ANY_REPLACE, 0666);
  if (begun != 0) return begun;
  if (WriteOutput(out, content.data(), content.size()) != 0) return -3;
  return FinishOutput(out);
}

// Appends `content` to `path` and commits it, as a run does.
inline int Append(const std::string& path, const std::string& content, OutputFile* out) {
  int begun = BeginAppend(out, path.c_str(), static_cast<int64_t>(content.size()));
  if (begun != 0) return begun;
  if (WriteOutput(out, content.data(), content.size()) != 0) return -3;
  int finished = FinishOutput(out);
  if (finished == 0) CommitOutput(out);
  return finished;
}

// What a kill does to a run's output: every descriptor closed, nothing undone.
inline void KillOutput(OutputFile* out) {
  for (int fd : {out->fd, out->targetFd, out->spareFd, out->journalFd}) {
    if (fd >= 0) CloseFile(fd);
  }
}
