// zelvane-host: loads image-filter plug-ins as the host application does and
// runs them on image files.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include <shellapi.h>

#include "commands.h"

namespace {

const char USAGE[] =
    "usage: zelvane-host COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  info [PLUGIN]   the plug-in's identification, classes and default settings\n"
    "  render IN OUT   glow a PNG frame (see 'render --help')\n"
    "  setup           edit a scene in the filter's setup dialog (see 'setup --help')\n"
    "  about           the filter's About box\n"
    "  help            this text\n";

struct Command {
    const char* name;
    int (*run)(const Arguments&);
};

const Command COMMANDS[] = {
    {"info", InfoCommand},
    {"render", RenderCommand},
    {"setup", SetupCommand},
    {"about", AboutCommand},
};

// The first argument whose characters this system's code page cannot hold,
// as UTF-8: the file functions would name another file. Empty when none.
std::string ArgumentOutsideCodePage() {
    if (GetACP() == CP_UTF8) return "";
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return "";
    std::string outside;
    for (int i = 1; i < count && outside.empty(); ++i) {
        BOOL lost = FALSE;
        int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide[i], -1, nullptr, 0, nullptr, &lost);
        if (bytes > 0 && !lost) continue;
        int utf8 = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        if (utf8 <= 0) continue;
        outside.resize(static_cast<size_t>(utf8));
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &outside[0], utf8, nullptr, nullptr);
        outside.resize(static_cast<size_t>(utf8 - 1));
    }
    LocalFree(wide);
    return outside;
}

// A crash, most likely in a plug-in, ends the program with one line and
// exit status 1. Without this filter Wine would start its debugger, which
// prints a backtrace and, with its output going to a pipe, may wait for
// ever. The process is terminated, not exited: exiting would run the
// crashed plug-in's own clean-up and take locks its threads may hold.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* crash) {
    const EXCEPTION_RECORD* record = crash->ExceptionRecord;
    char module[MAX_PATH] = "";
    HMODULE where = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(record->ExceptionAddress), &where))
        GetModuleFileNameA(where, module, MAX_PATH);
    char text[MAX_PATH + 128];
    int length = wsprintfA(text, "zelvane-host: crashed (exception 0x%08lX at %p%s%s)\n",
                           static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                           module[0] ? " in " : "", module);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), EXIT_FAILED);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    // A crash in a plug-in ends the program; it must not leave a system dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnCrash);
    // Lines end in LF, as the shells and pipes this program serves expect,
    // and are UTF-8 (see WriteText), which a console is told too.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintHelp(argc < 2 ? stderr : stdout, USAGE);
        return argc < 2 ? EXIT_USAGE : EXIT_OK;
    }
    std::string outside = ArgumentOutsideCodePage();
    if (!outside.empty()) {
        WriteUtf8(stderr, "zelvane-host: '" + outside + "' has characters this system's code page (" +
                              std::to_string(GetACP()) + ") cannot hold; use a name without them\n");
        return EXIT_USAGE;
    }
    Arguments arguments(argv + 2, argv + argc);
    for (const Command& command : COMMANDS)
        if (!std::strcmp(argv[1], command.name)) return command.run(arguments);
    ReportError("unknown command '" + Abridged(argv[1]) + "'; " + TryHint("help"));
    return EXIT_USAGE;
}
