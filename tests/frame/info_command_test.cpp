// `zelvane-host info` end to end, and the libraries it must refuse.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/run_process.h"

namespace {

// Runs the host program as a separate process and checks its exit code and its two output texts.
// Info builds the command line; an empty path asks for the command with no argument, and a path is
// quoted so that spaces survive. A good library gives code 0 and its details as output, a refused
// one gives 1 with a single line of error text and no output, and a command line the host does not
// accept gives 2.
ProcessResult Info(const std::string& plugin) {
    return RunProcess(HostCommand(plugin.empty() ? "info" : "info \"" + plugin + "\""));
}

TEST(InfoCommand, PrintsTheIdentificationOfTheBundledPlugin) {
    ProcessResult result = Info("");
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    const char* expected[] = {
        "library: Zelvane Image Filter, ",
        "interface version: 0x07D00500",
        "class 0: Zelvane",
        "kind: 0x0E00",
        "class id: 0x10266AAF 0x46C734D6",
        "category: Image Filter",
        "filter: Zelvane",
        "version: 200",
        "flags: 6",
        "channels required: 0",
        "64 00 00 00  E9 03 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 A0 41  "
        "FF FF FF FF  FF FF FF FF  EC 03 00 00",
    };
    for (const char* text : expected) EXPECT_NE(result.out.find(text), std::string::npos) << text;
}

TEST(InfoCommand, RefusesWhatIsNotAPluginInOneLine) {
    std::string notADll = BinFolder() + "not-a-dll.flt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the host process tries to open the file.
    std::ofstream(notADll) << "just text\n";
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {BinFolder() + "missing.flt", "no such file"},
        {BinFolder() + "..", "a folder, not a plug-in library"},
        {notADll, "not a loadable plug-in library"},
        {BinFolder() + "core.dll", "lacks LibDescription"},
        {BinFolder() + "wrong_version.flt", "written for plug-in interface 0x07D00400"},
        {BinFolder() + "no_class.flt", "offers no class"},
        // Not Wine's debugger, whose backtrace may wait for ever on a pipe.
        {BinFolder() + "crashing.flt", "zelvane-host: crashed (exception 0xC0000005 at "},
    };
    for (const Case& c : cases) {
        ProcessResult result = Info(c.path);
        EXPECT_EQ(result.exitCode, 1u) << c.path;
        // A part of the message is enough: the crash text, for one, goes on with an address that
        // these cases do not fix.
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.path << ": " << result.err;
        EXPECT_EQ(LineCount(result.err), 1) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    DeleteFileA(notADll.c_str());
}

TEST(InfoCommand, UnknownCommandsAndExtraArgumentsAreUsageErrors) {
    EXPECT_EQ(RunProcess(HostCommand("frobnicate")).exitCode, 2u);
    // The command takes at most one path, so a second one is a usage error (2) and not a refused
    // library (1).
    EXPECT_EQ(RunProcess(HostCommand("info a b")).exitCode, 2u);
    ProcessResult help = RunProcess(HostCommand("help"));
    EXPECT_EQ(help.exitCode, 0u);
    EXPECT_NE(help.out.find("info"), std::string::npos);
}

}  // namespace
