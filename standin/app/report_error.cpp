#include <cstdio>

#include "commands.h"

void ReportError(const std::string& message) { std::fprintf(stderr, "zelvane-host: %s\n", message.c_str()); }
