// Whole-file reading and writing for the host program. Files are written
// through a temporary file beside the target, named after it
// (OUT.zelvane-PID-N.tmp), that is renamed over the target, so a failed or
// cancelled write never leaves a partial file; a write removes the
// temporary files of the same target left by runs that were killed.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// On failure `error` says why in one line, starting with the path.
bool ReadWholeFile(const std::string& path, Bytes& contents, std::string& error);
// A stop request asked between the pieces written and before the rename
// that answers true ends the write with `error` "cancelled": the target
// keeps what it had.
bool WriteWholeFile(const std::string& path, const Bytes& contents, std::string& error,
                    const std::function<bool()>& stop = nullptr);

// The system's words for an error code (GetLastError's), without the
// closing full stop.
std::string SystemMessage(unsigned long code);

// The folder part of `path` ("." when it has none).
std::string FolderOf(const std::string& path);

// Whether `path` can be written: its folder exists, it is neither a folder
// nor a device, its path is short enough, and a temporary file can be made
// beside it. Checked before long work, so a bad name is told before anything
// is done, not after.
bool CanWriteTo(const std::string& path, std::string& error);

// The full path the file functions see for `path`, the current folder
// included: two names are the same file when theirs match, letter case aside
// (lstrcmpiA).
std::string FullPath(const std::string& path);

// Whether two names name one file, as their full paths tell. Names whose
// file names differ (trailing dots and spaces aside, which the file
// functions drop) cannot, and are told apart without asking the system.
bool SameFile(const std::string& a, const std::string& b);

// The Linux name Wine gives `path`, in the system's code page, for telling
// the user where a file the program named itself went; empty when not run
// under Wine or when the name cannot be told.
std::string UnixNameOf(const std::string& path);
