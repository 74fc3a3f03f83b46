// Helpers for the fuzz targets: inputs as files in a private scratch directory.
#pragma once

#include <cstdint>
#include <string>

// A private scratch directory, made once per process and removed with all it
// holds when the process exits.
std::string FuzzDirectory();

// Writes `bytes` to `path`, replacing it.
void FuzzWrite(const std::string& path, const std::string& bytes);

// Writes the input to a scratch file and returns its path.
std::string FuzzFile(const uint8_t* data, size_t size);

// Removes and returns the text up to the first line feed of `input`.
std::string FuzzTakeLine(std::string* input);
