// `zelvane-host setup` and `about` end to end: the program runs as a child
// process and this test works its dialogs from outside, as a person would.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "../../resources/resource_ids.h"
#include "support/run_process.h"

namespace {

const DWORD WAIT_MS = 30000;

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The host program running while this test drives the window it opens.
class HostRun {
public:
    explicit HostRun(const std::string& arguments)
        : child("\"" + BinFolder() + "zelvane-host.exe\" " + arguments) {}

    // A top-level window of the program with that title, or null in time.
    HWND WaitForWindow(const char* title) {
        for (DWORD waited = 0; child.Started() && waited < WAIT_MS; waited += 50) {
            HWND window = FindWindowA(nullptr, title);
            DWORD owner = 0;
            if (window) GetWindowThreadProcessId(window, &owner);
            if (window && owner == child.Id() && IsWindowVisible(window)) return window;
            if (WaitForSingleObject(child.Handle(), 50) == WAIT_OBJECT_0) return nullptr;
        }
        return nullptr;
    }

    // The exit status once the program has ended, or -1 if it does not.
    int Finish() {
        ProcessResult result;
        if (!child.Finish(WAIT_MS, result)) return -1;
        stdoutText = result.out;
        stderrText = result.err;
        return static_cast<int>(result.exitCode);
    }

    std::string stdoutText, stderrText;

private:
    ChildProcess child;
};

void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

std::string Title(HWND window) {
    char text[256] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

class SetupCommand : public ::testing::Test {
protected:
    void SetUp() override {
        scene = BinFolder() + "dialogs_test_scene.json";
        DeleteFileA(scene.c_str());
    }
    void TearDown() override { DeleteFileA(scene.c_str()); }

    // Opens the dialog on `scene`, lets `work` act on it, and returns the exit status.
    int Run(const std::string& options, const std::function<void(HWND)>& work) {
        run.reset(new HostRun("setup --scene \"" + scene + "\" " + options));
        HWND dialog = run->WaitForWindow("Zelvane Control");
        EXPECT_NE(dialog, nullptr) << "the setup dialog did not appear";
        if (dialog) work(dialog);
        return run->Finish();
    }

    std::string scene;
    std::unique_ptr<HostRun> run;
};

TEST_F(SetupCommand, OkSavesANewSceneAndCancelLeavesItAsItWas) {
    int status = Run("--time 3", [&](HWND dialog) {
        HWND owner = GetWindow(dialog, GW_OWNER);
        EXPECT_EQ(Title(owner), "Zelvane Host") << "the dialog sits over the host's main window";
        EXPECT_TRUE(IsWindowVisible(owner));
        HWND slider = FindWindowA(nullptr, "Time");
        ASSERT_NE(slider, nullptr) << "the time slider is open beside the dialog";
        EXPECT_TRUE(IsWindowEnabled(slider)) << "and usable while the dialog is modal";
        Click(dialog, IDC_OBJECT_CHANNEL);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(status, 0) << run->stderrText;
    EXPECT_NE(run->stdoutText.find("saved"), std::string::npos) << run->stdoutText;
    std::string saved = ReadFileText(scene);
    EXPECT_NE(saved.find("64000000EB030000"), std::string::npos) << "source mode 1003 in the block: " << saved;
    EXPECT_NE(saved.find("\"Threshold\""), std::string::npos) << "the tracks are saved too";

    status = Run("", [&](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_OBJECT_CHANNEL), BST_CHECKED) << "the scene was read";
        Click(dialog, IDC_WHOLE_IMAGE);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(status, 130);
    EXPECT_NE(run->stderrText.find("nothing saved"), std::string::npos) << run->stderrText;
    EXPECT_EQ(LineCount(run->stderrText), 1) << run->stderrText;
    EXPECT_EQ(ReadFileText(scene), saved);
}

TEST_F(SetupCommand, AnUnreadableSceneIsRefusedAndLeftAlone) {
    std::ofstream(scene, std::ios::binary) << "not a scene\n";
    ProcessResult result = RunProcess("\"" + BinFolder() + "zelvane-host.exe\" setup --scene \"" + scene + "\"");
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_EQ(LineCount(result.err), 1) << result.err;
    EXPECT_EQ(ReadFileText(scene), "not a scene\n");
}

TEST_F(SetupCommand, ASceneThatCouldNotBeSavedIsRefusedBeforeTheDialogOpens) {
    std::string unsavable = BinFolder() + "no-such-folder\\scene.json";
    ProcessResult result = RunProcess("\"" + BinFolder() + "zelvane-host.exe\" setup --scene \"" + unsavable + "\"");
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_NE(result.err.find("does not exist"), std::string::npos) << result.err;
    EXPECT_EQ(LineCount(result.err), 1) << result.err;
}

TEST(AboutCommand, ShowsTheAboutBoxUntilOk) {
    HostRun run("about");
    HWND box = run.WaitForWindow("About Zelvane Image Filter");
    ASSERT_NE(box, nullptr);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.Finish(), 0) << run.stderrText;
}

TEST(DialogCommands, RefuseBadOptionsAndAMissingDisplayInOneLine) {
    struct Case {
        std::string arguments;
        bool display;
        DWORD status;
        const char* says;
    } cases[] = {
        {"setup --time x", true, 2, "--time"},
        {"setup --time -1", true, 2, "--time"},
        {"setup --scene", true, 2, "needs a value"},
        {"setup --frobnicate", true, 2, "unknown option"},
        {"about now", true, 2, "no arguments"},
        {"setup", false, 1, "no display"},
        {"about", false, 1, "no display"},
    };
    char display[256] = "";
    GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    for (const Case& c : cases) {
        SetEnvironmentVariableA("DISPLAY", c.display ? display : nullptr);
        ProcessResult result = RunProcess("\"" + BinFolder() + "zelvane-host.exe\" " + c.arguments);
        EXPECT_EQ(result.exitCode, c.status) << c.arguments;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_EQ(LineCount(result.err), 1) << c.arguments << ": " << result.err;
    }
    SetEnvironmentVariableA("DISPLAY", display);
}

}  // namespace
