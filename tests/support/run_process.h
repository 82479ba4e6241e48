// Runs a program of build/bin as a child process and collects what it says.
#pragma once

#include <windows.h>

#include <string>

struct ProcessResult {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

inline std::string ReadAll(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

inline int LineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// A running child. Standard output and error go to files: reading two pipes
// in turn could block on a child that fills the other one. A child still
// running when this ends is stopped.
class ChildProcess {
public:
    explicit ChildProcess(const std::string& commandLine) {
        HANDLE* streams[] = {&out, &err};
        char (*paths[])[MAX_PATH] = {&outPath, &errPath};
        char tempDir[MAX_PATH];
        GetTempPathA(MAX_PATH, tempDir);
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        for (int i = 0; i < 2; ++i) {
            GetTempFileNameA(tempDir, "zch", 0, *paths[i]);
            *streams[i] = CreateFileA(*paths[i], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        }
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        std::string line = commandLine;
        started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        if (!started) failure = "cannot start: " + commandLine;
    }

    ~ChildProcess() {
        if (started) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        CloseHandle(out);
        CloseHandle(err);
        DeleteFileA(outPath);
        DeleteFileA(errPath);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return started; }
    HANDLE Handle() const { return process.hProcess; }
    DWORD Id() const { return process.dwProcessId; }

    // Waits up to `milliseconds` for the end; false when it did not come.
    bool Finish(DWORD milliseconds, ProcessResult& result) {
        result = ProcessResult();
        if (!started) {
            result.exitCode = static_cast<DWORD>(-1);
            result.err = failure;
            return false;
        }
        if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) return false;
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        result.out = ReadAll(out);
        result.err = ReadAll(err);
        return true;
    }

private:
    char outPath[MAX_PATH] = "";
    char errPath[MAX_PATH] = "";
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE err = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process = {};
    bool started = false;
    std::string failure;
};

inline ProcessResult RunProcess(const std::string& commandLine) {
    ChildProcess child(commandLine);
    ProcessResult result;
    child.Finish(INFINITE, result);
    return result;
}

// The folder of the running test program, which is build/bin.
inline std::string BinFolder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length);
    return program.substr(0, program.find_last_of("\\/") + 1);
}

// The command line of the host program beside the tests with `arguments`.
inline std::string HostCommand(const std::string& arguments) {
    return "\"" + BinFolder() + "zelvane-host.exe\" " + arguments;
}
