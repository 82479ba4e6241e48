#include "file_io.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <new>

std::string SystemMessage(unsigned long code) {
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
        text[--length] = '\0';
    if (length == 0) return "error " + std::to_string(code);
    return text;
}

namespace {

// Files of 1 GiB and more are not images or settings this host reads.
const DWORD MAX_READ_SIZE = 1u << 30;

std::string OpenFailure(const std::string& path, DWORD code) {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return path + ": no such file";
    return path + ": cannot open (" + SystemMessage(code) + ")";
}

// Bytes a write hands the system at a time; a stop request is asked between.
const size_t WRITE_PIECE_BYTES = 1 << 22;

bool WriteAll(HANDLE file, const Bytes& contents, const std::function<bool()>& stop, bool& stopped) {
    size_t done = 0;
    while (done < contents.size()) {
        if (stop && stop()) {
            stopped = true;
            return false;
        }
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, WRITE_PIECE_BYTES));
        DWORD written = 0;
        if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr)) return false;
        // A write that takes part of its bytes has met the end of the room
        // on the disk; the next one says so.
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, Bytes& contents, std::string& error) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = path + ": is a folder, not a file";
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = OpenFailure(path, GetLastError());
        return false;
    }
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) != 0;
    if (ok && size.QuadPart >= MAX_READ_SIZE) {
        CloseHandle(file);
        error = path + ": too large to read (1 GiB or more)";
        return false;
    }
    if (ok) {
        try {
            contents.resize(static_cast<size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            CloseHandle(file);  // left open, it would keep the file from being replaced
            error = path + ": not enough memory to read it";
            return false;
        }
        DWORD got = 0;
        ok = contents.empty() ||
             (ReadFile(file, contents.data(), static_cast<DWORD>(contents.size()), &got, nullptr) &&
              got == contents.size());
    }
    DWORD code = GetLastError();
    CloseHandle(file);
    if (!ok) error = path + ": cannot read (" + SystemMessage(code) + ")";
    return ok;
}

namespace {

// The ANSI file functions take paths shorter than this.
const size_t MAX_PATH_CHARACTERS = MAX_PATH - 1;

// What went wrong writing, in the user's words rather than the system's.
std::string WriteFailure(const std::string& path, DWORD code) {
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return path + ": cannot write, the disk is full";
    if (code == ERROR_ACCESS_DENIED) return path + ": cannot write there (access denied)";
    return path + ": cannot write (" + SystemMessage(code) + ")";
}

// OUT's own name with the process and a counter, beside it in its folder: a
// name that says what the file is for, and that no other run takes.
std::string TemporaryName(const std::string& path, unsigned attempt) {
    return path + ".zelvane-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp";
}

// The full length of a path as the file functions see it, the current
// folder included.
size_t FullLength(const std::string& path) {
    DWORD length = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    return length > 0 ? length - 1 : path.size();
}

// Temporary files of `path` left by runs that were killed: their process
// is gone. A running one keeps its own.
void RemoveStaleTemporaries(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + ".zelvane-*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::string folder = FolderOf(path), prefix = path.substr(path.find_last_of("\\/") + 1) + ".zelvane-";
    do {
        std::string name = found.cFileName;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        DWORD process = std::strtoul(name.c_str() + prefix.size(), nullptr, 10);
        if (process == GetCurrentProcessId()) continue;
        HANDLE running = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
        if (running) {
            CloseHandle(running);
            continue;
        }
        DeleteFileA((folder + "\\" + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// A new temporary file for `path`, or INVALID_HANDLE_VALUE with `code` set.
HANDLE CreateTemporary(const std::string& path, std::string& temporary, DWORD& code) {
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        temporary = TemporaryName(path, attempt);
        HANDLE file =
            CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

// The checks that need no writing: the folder, OUT not a folder or a
// device, and a path the file functions take with its temporary name.
bool CheckTarget(const std::string& path, std::string& error) {
    std::string folder = FolderOf(path);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = path + ": cannot write, the folder " + folder + " does not exist";
        return false;
    }
    if (FullLength(TemporaryName(path, 999)) > MAX_PATH_CHARACTERS) {
        error = path + ": the path is too long: with its temporary name beside it, it must stay under " +
                std::to_string(MAX_PATH) + " characters";
        return false;
    }
    attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = path + ": is a folder, not a file";
        return false;
    }
    HANDLE existing = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        bool disk = GetFileType(existing) == FILE_TYPE_DISK;
        CloseHandle(existing);
        if (!disk) {
            error = path + ": is a device, not a file";
            return false;
        }
    }
    return true;
}

// The target checked, the temporary files of killed runs removed, and a new
// temporary file of its own; INVALID_HANDLE_VALUE with `error` set.
HANDLE OpenTemporary(const std::string& path, std::string& temporary, std::string& error) {
    if (!CheckTarget(path, error)) return INVALID_HANDLE_VALUE;
    RemoveStaleTemporaries(path);
    DWORD code = 0;
    HANDLE file = CreateTemporary(path, temporary, code);
    if (file == INVALID_HANDLE_VALUE) error = WriteFailure(path, code);
    return file;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const Bytes& contents, std::string& error,
                    const std::function<bool()>& stop) {
    std::string temporary;
    HANDLE file = OpenTemporary(path, temporary, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD code = 0;
    bool stopped = false;
    bool ok = WriteAll(file, contents, stop, stopped);
    if (!ok) code = GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        code = GetLastError();
    }
    // The last moment to stop: the rename is the write.
    if (ok && stop && stop()) {
        ok = false;
        stopped = true;
    }
    if (ok && !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ok = false;
        code = GetLastError();
    }
    if (!ok) {
        error = stopped ? "cancelled" : WriteFailure(path, code);
        DeleteFileA(temporary.c_str());
    }
    return ok;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        // "C:name" lies in the current folder of drive C.
        if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2) + ".";
        return ".";
    }
    if (slash == 0) return path.substr(0, 1);
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, slash);
}

// The same checks as a write, and a temporary file made and removed, so
// that a folder that refuses files is told before the work.
bool CanWriteTo(const std::string& path, std::string& error) {
    std::string temporary;
    HANDLE file = OpenTemporary(path, temporary, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    DeleteFileA(temporary.c_str());
    return true;
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    if (length > 0 && length < sizeof buffer) return std::string(buffer, length);
    if (length == 0) return path;
    std::string full(length, '\0');  // a long path: the length asked for holds its terminating zero
    length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    return full;
}

namespace {

// A name in lower case, without the trailing dots and spaces that the file
// functions drop ("out.png." is out.png).
std::string Folded(std::string name) {
    size_t end = name.find_last_not_of(". ");
    if (end != std::string::npos && name[end] != '\\' && name[end] != '/') name.resize(end + 1);
    CharLowerBuffA(&name[0], static_cast<DWORD>(name.size()));
    return name;
}

}  // namespace

std::string NameKey(const std::string& path) { return Folded(FullPath(path)); }

bool IdentityOf(const std::string& path, FileIdentity* identity) {
    // Regular files alone: opening a device or a pipe to ask may wait on it.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        return false;
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool known = GetFileInformationByHandle(file, &information) && GetFileType(file) == FILE_TYPE_DISK;
    CloseHandle(file);
    if (known)
        *identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return known;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (NameKey(a) == NameKey(b)) return true;
    FileIdentity first, second;
    return IdentityOf(a, &first) && IdentityOf(b, &second) && first == second;
}

namespace {

// FNV-1a, 64 bits.
unsigned long long Hash(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned long long hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

unsigned long long NameHash(const std::string& path) {
    std::string key = NameKey(path);
    return Hash(key.data(), key.size());
}

unsigned long long IdentityHash(const FileIdentity& identity) {
    const unsigned long parts[] = {identity.volume, identity.indexHigh, identity.indexLow};
    return Hash(parts, sizeof parts);
}

// The last part of a name as its folder's listing has it, letter case and
// trailing dots and spaces aside.
unsigned long long EntryHash(const std::string& name) {
    size_t start = name.find_last_of("\\/:");
    std::string entry = Folded(start == std::string::npos ? name : name.substr(start + 1));
    return Hash(entry.data(), entry.size());
}

std::unordered_set<unsigned long long> FolderEntries(const std::string& folder) {
    std::unordered_set<unsigned long long> entries;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return entries;
    do entries.insert(EntryHash(found.cFileName));
    while (FindNextFileA(search, &found));
    FindClose(search);
    return entries;
}

}  // namespace

bool FileSet::Exists(const std::string& path) {
    const std::string folder = FolderOf(path), key = NameKey(folder);
    auto listed = folders.find(key);
    if (listed == folders.end()) listed = folders.emplace(key, FolderEntries(folder)).first;
    return listed->second.count(EntryHash(path)) != 0;
}

bool FileSet::Add(const std::string& path, int number) {
    if (!byName.emplace(NameHash(path), number).second) return false;
    if (Exists(path)) unidentified.push_back(number);
    return true;
}

void FileSet::LearnIdentities() {
    for (int number : unidentified) {
        FileIdentity identity;
        if (IdentityOf(pathOf(number), &identity)) byIdentity.emplace(IdentityHash(identity), number);
    }
    unidentified.clear();
}

int FileSet::Named(const std::string& path) const {
    auto named = byName.find(NameHash(path));
    return named == byName.end() ? -1 : named->second;
}

int FileSet::Reached(const std::string& path) {
    FileIdentity identity;
    if (!Exists(path) || !IdentityOf(path, &identity)) return -1;
    LearnIdentities();
    auto reached = byIdentity.find(IdentityHash(identity));
    return reached == byIdentity.end() ? -1 : reached->second;
}

namespace {

std::wstring WideOf(const std::string& text, UINT codePage) {
    int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (count <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.c_str(), -1, &wide[0], count);
    wide.resize(static_cast<size_t>(count - 1));
    return wide;
}

}  // namespace

std::string UnixNameOf(const std::string& path) {
    // Wine's own export: a name of HeapAlloc's, in UTF-8.
    typedef char*(CDECL * UnixFileName)(const WCHAR*);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto unixFileName =
        kernel ? reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
               : nullptr;
    std::wstring wide = WideOf(path, CP_ACP);
    if (!unixFileName || wide.empty()) return "";
    char* utf8 = unixFileName(wide.c_str());
    if (!utf8) return "";
    std::string asUtf8 = utf8;
    std::wstring name = WideOf(utf8, CP_UTF8);
    HeapFree(GetProcessHeap(), 0, utf8);
    if (GetACP() == CP_UTF8) return asUtf8;
    BOOL lost = FALSE;
    int count = name.empty() ? 0 : WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &lost);
    if (count <= 1 || lost) return "";
    std::string result(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, &result[0], count, nullptr, nullptr);
    result.resize(static_cast<size_t>(count - 1));
    return result;
}
