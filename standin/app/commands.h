// The host program's commands. Each returns the process exit status.
#pragma once

#include <cstdio>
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

// What this program writes to its terminal and pipes is UTF-8, as a Linux
// terminal and the tools reading it expect. Its texts hold file names in the
// system's code page, the one the file functions take: Utf8Of converts one,
// WriteText writes one to `stream`, and WriteUtf8 writes UTF-8 as it is.
std::string Utf8Of(const std::string& text);
void WriteText(std::FILE* stream, const std::string& text);
void WriteUtf8(std::FILE* stream, const std::string& utf8);

// Prints one line "zelvane-host: <message>" on stderr.
void ReportError(const std::string& message);
// A value the user gave, to quote in a message: as it stands, or beyond 200
// characters its start and end around how many were left out, so that the
// message stays one line a reader can take in; control characters become
// escapes (\n, \t, \x1B).
std::string Abridged(const std::string& value);

// How the user runs this program, for usage lines and hints: a script that
// runs it for the user names itself in ZELVANE_COMMAND (./zelvane does);
// otherwise "zelvane-host".
std::string CommandName();
// "try '<command name> <words>'", for the end of an error.
std::string TryHint(const std::string& words);
// A help text of this program, its lines "zelvane-host COMMAND ..." told
// with the command name, on `stream`.
void PrintHelp(std::FILE* stream, const char* text);
