// Whole-file reading and writing for the host program. Files are written
// through a temporary file in the same folder that is renamed over the
// target, so a failed or cancelled write never leaves a partial file.
#pragma once

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// On failure `error` says why in one line, starting with the path.
bool ReadWholeFile(const std::string& path, Bytes& contents, std::string& error);
bool WriteWholeFile(const std::string& path, const Bytes& contents, std::string& error);

// The folder part of `path` ("." when it has none).
std::string FolderOf(const std::string& path);

// Whether `path` could be written because its folder exists; checked before
// long work, so a bad name is told before anything is done, not after.
bool CanWriteTo(const std::string& path, std::string& error);
