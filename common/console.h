// The console: every text the tool shows goes to standard output, byte for
// byte, nothing to standard error.
#pragma once

#include <string>

void PrintText(const std::string& text);
void PrintText(const char* text);
