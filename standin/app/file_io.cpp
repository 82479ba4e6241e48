#include "file_io.h"

#include <windows.h>

#include <algorithm>

namespace {

// Files of 1 GiB and more are not images or settings this host reads.
const DWORD MAX_READ_SIZE = 1u << 30;

std::string SystemMessage(DWORD code) {
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.'))
        text[--length] = '\0';
    if (length == 0) return "error " + std::to_string(code);
    return text;
}

std::string OpenFailure(const std::string& path, DWORD code) {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return path + ": no such file";
    return path + ": cannot open (" + SystemMessage(code) + ")";
}

bool WriteAll(HANDLE file, const Bytes& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr) || written != chunk) return false;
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
        contents.resize(static_cast<size_t>(size.QuadPart));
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

bool WriteWholeFile(const std::string& path, const Bytes& contents, std::string& error) {
    std::string folder = FolderOf(path);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = path + ": cannot write, the folder " + folder + " does not exist";
        return false;
    }
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(folder.c_str(), "zlv", 0, temporary)) {
        error = path + ": cannot write in " + folder + " (" + SystemMessage(GetLastError()) + ")";
        return false;
    }
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
        ok = WriteAll(file, contents);
        ok = CloseHandle(file) && ok;
    }
    if (ok) ok = MoveFileExA(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
        error = path + ": cannot write (" + SystemMessage(GetLastError()) + ")";
        DeleteFileA(temporary);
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

bool CanWriteTo(const std::string& path, std::string& error) {
    std::string folder = FolderOf(path);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    error = path + ": cannot write, the folder " + folder + " does not exist";
    return false;
}
