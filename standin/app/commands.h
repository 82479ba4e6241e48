// The host program's commands. Each returns the process exit status.
#pragma once

#include <string>
#include <vector>

typedef std::vector<std::string> Arguments;

// Exit statuses shared by the commands.
const int EXIT_OK = 0;
const int EXIT_FAILED = 1;    // the plug-in could not do the work
const int EXIT_USAGE = 2;     // bad input from the user
const int EXIT_CANCELLED = 130;

int InfoCommand(const Arguments& arguments);
int RenderCommand(const Arguments& arguments);
int SetupCommand(const Arguments& arguments);
int AboutCommand(const Arguments& arguments);

// Prints one line "zelvane-host: <message>" on stderr.
void ReportError(const std::string& message);
