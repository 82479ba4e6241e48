// Runs a program of build/bin as a child process and collects what it says.
#pragma once

#include <windows.h>

#include <string>

struct ProcessResult {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

inline std::string ReadAll(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

// Standard output and error go to files: reading two pipes in turn could
// block on a child that fills the other one.
inline ProcessResult RunProcess(const std::string& commandLine) {
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    char tempDir[MAX_PATH];
    GetTempPathA(MAX_PATH, tempDir);
    char outPath[MAX_PATH], errPath[MAX_PATH];
    GetTempFileNameA(tempDir, "zout", 0, outPath);
    GetTempFileNameA(tempDir, "zerr", 0, errPath);
    HANDLE out = CreateFileA(outPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    HANDLE err = CreateFileA(errPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    std::string mutableLine = commandLine;
    if (CreateProcessA(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        result.exitCode = static_cast<DWORD>(-1);
        result.err = "cannot start: " + commandLine;
    }
    SetFilePointer(out, 0, nullptr, FILE_BEGIN);
    SetFilePointer(err, 0, nullptr, FILE_BEGIN);
    result.out += ReadAll(out);
    result.err += ReadAll(err);
    CloseHandle(out);
    CloseHandle(err);
    DeleteFileA(outPath);
    DeleteFileA(errPath);
    return result;
}

// The folder of the running test program, which is build/bin.
inline std::string BinFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length);
    return program.substr(0, program.find_last_of("\\/") + 1);
}
