// Whole-file reading and writing for the host program. Files are written
// through a temporary file beside the target, named after it
// (OUT.zelvane-PID-N.tmp), that is renamed over the target, so a failed or
// cancelled write never leaves a partial file; a write removes the
// temporary files of the same target left by runs that were killed.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

// The full path folded to lower case, without the trailing dots and spaces
// the file functions drop: names of one file by their spelling have one key.
std::string NameKey(const std::string& path);

// An existing file as the system knows it, whatever name reaches it (a
// link, another folder's link, a "\\?\" form): its volume and its index there.
struct FileIdentity {
    unsigned long volume, indexHigh, indexLow;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && indexHigh == other.indexHigh && indexLow == other.indexLow;
    }
};
// False for a name that reaches no regular file.
bool IdentityOf(const std::string& path, FileIdentity* identity);

// Whether two names name one file: their full paths match (letter case and
// trailing dots and spaces aside), or both reach the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Files by name and by identity, each under the number it was added with.
// Both are kept as 64-bit hashes, so that a sequence of a million frames
// takes a few tens of megabytes; what Find answers is to be confirmed with
// SameFile. Identities are asked for only once a name Reached is given names
// an existing file: under Wine, opening a file in a folder of thousands
// costs a fraction of a millisecond, and new files have none to compare.
class FileSet {
public:
    // pathOf gives back the name added under a number.
    explicit FileSet(std::function<std::string(int)> pathOf) : pathOf(std::move(pathOf)) {}
    // False, with nothing added, when the name was added already.
    bool Add(const std::string& path, int number);
    // The number of the file `path` may name by its name, or -1.
    int Named(const std::string& path) const;
    // The number of the file `path` may reach, existing, under another
    // name, or -1.
    int Reached(const std::string& path);

private:
    bool Exists(const std::string& path);
    void LearnIdentities();

    std::function<std::string(int)> pathOf;
    std::unordered_map<unsigned long long, int> byName, byIdentity;
    std::vector<int> unidentified;  // the numbers of existing files not yet in byIdentity
    // Each folder's names, listed once: under Wine, asking for a name that
    // is not there looks through the whole folder, every time.
    std::unordered_map<std::string, std::unordered_set<unsigned long long>> folders;
};

// The Linux name Wine gives `path`, in the system's code page, for telling
// the user where a file the program named itself went; empty when not run
// under Wine or when the name cannot be told.
std::string UnixNameOf(const std::string& path);
