// `zelvane-host setup` and `about` end to end: the program runs as a child
// process and this test works its dialogs from outside, as a person would.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "../../resources/resource_ids.h"
#include "../../standin/app/png_file.h"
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
        : child(HostCommand(arguments)) {}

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
    ProcessResult result = RunProcess(HostCommand("setup --scene \"" + scene + "\""));
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_EQ(LineCount(result.err), 1) << result.err;
    EXPECT_EQ(ReadFileText(scene), "not a scene\n");
}

TEST_F(SetupCommand, ASceneThatCouldNotBeSavedIsRefusedBeforeTheDialogOpens) {
    std::string unsavable = BinFolder() + "no-such-folder\\scene.json";
    ProcessResult result = RunProcess(HostCommand("setup --scene \"" + unsavable + "\""));
    EXPECT_EQ(result.exitCode, 2u);
    EXPECT_NE(result.err.find("does not exist"), std::string::npos) << result.err;
    EXPECT_EQ(LineCount(result.err), 1) << result.err;
}

// Made in animate mode, the tracks would hold keys at frame 0 that nobody set.
TEST_F(SetupCommand, ANewSceneOpenedInAnimateModeGetsNoKeysNobodySet) {
    int status = Run("--animate --time 4", [&](HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(status, 0) << run->stderrText;
    std::string saved = ReadFileText(scene);
    EXPECT_NE(saved.find("\"Size\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"time\""), std::string::npos) << "a key nobody set: " << saved;
}

// The scene's folder goes while the dialog is open: OK writes the edits to
// a recovery file and says where.
TEST_F(SetupCommand, ASceneThatCannotBeSavedAtOkGoesToARecoveryFile) {
    std::string folder = BinFolder() + "vanishing-scene-folder";
    CreateDirectoryA(folder.c_str(), nullptr);
    scene = folder + "\\scene.json";
    int status = Run("", [&](HWND dialog) {
        Click(dialog, IDC_OBJECT_CHANNEL);
        EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(status, 1) << run->stderrText;
    const std::string said = "the scene was saved to ";
    size_t at = run->stderrText.find(said);
    ASSERT_NE(at, std::string::npos) << run->stderrText;
    std::string told = run->stderrText.substr(at + said.size());
    told = told.substr(0, told.find(" instead"));
    // Told by its Windows name, then by the Linux name Wine gives it.
    size_t open = told.find(" (/");
    ASSERT_NE(open, std::string::npos) << told;
    std::string recovery = told.substr(0, open), unixName = told.substr(open + 2, told.size() - open - 3);
    EXPECT_EQ(told.back(), ')') << told;
    EXPECT_EQ(unixName.substr(unixName.find_last_of('/') + 1), recovery.substr(recovery.find_last_of('\\') + 1))
        << told;
    EXPECT_NE(GetFileAttributesA(("Z:" + unixName).c_str()), INVALID_FILE_ATTRIBUTES) << unixName;
    std::string saved = ReadFileText(recovery);
    EXPECT_NE(saved.find("64000000EB030000"), std::string::npos) << "the edit is kept: " << saved;
    DeleteFileA(recovery.c_str());
}

// The screen's pixel at a point of a window's client area.
COLORREF ScreenPixel(HWND window, POINT at) {
    ClientToScreen(window, &at);
    HDC screen = GetDC(nullptr);
    COLORREF pixel = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return pixel;
}

// Waits until `wanted` holds of the pixel, for a few seconds.
bool PixelBecomes(HWND window, POINT at, const std::function<bool(COLORREF)>& wanted) {
    for (int tries = 0; tries < 100; ++tries) {
        if (wanted(ScreenPixel(window, at))) return true;
        Sleep(50);
    }
    return false;
}

// A white block on black, previewed with the size keyed to 0 at frame 10:
// glowing around the block at frame 0 (not in the original), not at frame
// 10; back at frame 0, a size of 0 typed into the dialog takes the glow away.
TEST_F(SetupCommand, ThePreviewFollowsTheTimeAndEveryEdit) {
    const int side = 64;
    std::vector<BMM_Color_64> pixels(side * side, BMM_Color_64{0, 0, 0, 65535});
    for (int y = 28; y < 36; ++y)
        for (int x = 28; x < 36; ++x) pixels[y * side + x] = BMM_Color_64{65535, 65535, 65535, 65535};
    std::string frame = BinFolder() + "dialogs_preview_frame.png", error;
    ASSERT_TRUE(WriteRgba16Png(frame, side, side, pixels.data(), error)) << error;
    std::ofstream(scene, std::ios::binary)
        << "{\"format\": \"zelvane-scene\", \"version\": 1, \"settings\": "
           "\"64000000E90300000000000000000000000000000000A041FFFFFFFFFFFFFFFFEC030000\", \"tracks\": ["
           "{\"name\": \"Threshold\", \"id\": [2, 32], \"value\": 150},"
           "{\"name\": \"Size\", \"id\": [3, 48], \"value\": 12, \"keys\": "
           "[{\"time\": 0, \"value\": 12}, {\"time\": 1600, \"value\": 0}]}]}";
    int status = Run("--preview \"" + frame + "\"", [&](HWND dialog) {
        HWND main = GetWindow(dialog, GW_OWNER);
        // Out of the way of the picture, as a person would drag it.
        RECT mainFrame;
        GetWindowRect(main, &mainFrame);
        SetWindowPos(dialog, nullptr, mainFrame.right + 10, mainFrame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        RECT client;
        GetClientRect(main, &client);
        // Drawn 1:1 in the middle of the window: 4 pixels beside the block.
        POINT glow = {(client.right - side) / 2 + 40, (client.bottom - side) / 2 + 32};
        auto glowing = [](COLORREF c) { return GetRValue(c) > 40; };
        auto dark = [](COLORREF c) { return GetRValue(c) < 8; };
        EXPECT_TRUE(PixelBecomes(main, glow, glowing)) << "no glow at frame 0: " << std::hex << ScreenPixel(main, glow);
        HWND slider = FindWindowA(nullptr, "Time");
        HWND trackbar = slider ? FindWindowExA(slider, nullptr, "msctls_trackbar32", nullptr) : nullptr;
        HWND original = slider ? FindWindowExA(slider, nullptr, "Button", "Original") : nullptr;
        ASSERT_NE(trackbar, nullptr);
        ASSERT_NE(original, nullptr) << "the Time window offers the frame before the glow";
        SendMessageA(original, BM_CLICK, 0, 0);
        EXPECT_TRUE(PixelBecomes(main, glow, dark)) << "the original has a glow: " << std::hex << ScreenPixel(main, glow);
        SendMessageA(original, BM_CLICK, 0, 0);
        EXPECT_TRUE(PixelBecomes(main, glow, glowing)) << "the glow did not come back";
        SendMessageA(trackbar, TBM_SETPOS, TRUE, 10);
        SendMessageA(slider, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 10), reinterpret_cast<LPARAM>(trackbar));
        EXPECT_TRUE(PixelBecomes(main, glow, dark)) << "still a glow at frame 10: " << std::hex << ScreenPixel(main, glow);
        SendMessageA(trackbar, TBM_SETPOS, TRUE, 0);
        SendMessageA(slider, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(trackbar));
        EXPECT_TRUE(PixelBecomes(main, glow, glowing)) << "no glow back at frame 0";
        HWND size = GetDlgItem(dialog, IDC_SIZE_EDIT);
        SendMessageA(size, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("0"));
        SendMessageA(size, WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_TRUE(PixelBecomes(main, glow, dark)) << "the typed size did not reach the preview";
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(status, 130) << run->stderrText;
    DeleteFileA(frame.c_str());
}

TEST(AboutCommand, ShowsTheAboutBoxUntilOk) {
    HostRun run("about");
    HWND box = run.WaitForWindow("About Zelvane Image Filter");
    ASSERT_NE(box, nullptr);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(run.Finish(), 0) << run.stderrText;
}

TEST(DialogCommands, RefuseBadOptionsAndAMissingDisplayInOneLine) {
    // A display nobody serves cannot be given here: the host program takes
    // DISPLAY from the Windows environment, but Wine's own from the Unix one
    // this test was started with (tests/dialogs/dead_display_test.sh).
    const char* LIVE = "live";
    struct Case {
        std::string arguments;
        const char* display;  // the live one, or none
        DWORD status;
        const char* says;
    } cases[] = {
        {"setup --time x", LIVE, 2, "--time"},
        {"setup --time -1", LIVE, 2, "--time"},
        {"setup --scene", LIVE, 2, "needs a value"},
        {"setup --scene \"\"", LIVE, 2, "--scene: the value is empty"},
        {"setup --range 5-3", LIVE, 2, "--range: A-B is needed"},
        {"setup --range=5-3", LIVE, 2, "--range: A-B is needed"},
        {"setup --material-map m.png", LIVE, 2, "go with --preview IN"},
        {"setup --preview \"" + BinFolder() + "no-such-frame.png\"", LIVE, 2, "no-such-frame.png: no such file"},
        {"setup --frobnicate", LIVE, 2, "unknown option"},
        {"about now", LIVE, 2, "no arguments"},
        {"setup", nullptr, 1, "no display"},
        {"about", nullptr, 1, "no display"},
    };
    char display[256] = "";
    GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    for (const Case& c : cases) {
        SetEnvironmentVariableA("DISPLAY", c.display == LIVE ? display : c.display);
        ProcessResult result = RunProcess(HostCommand(c.arguments));
        EXPECT_EQ(result.exitCode, c.status) << c.arguments;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_EQ(LineCount(result.err), 1) << c.arguments << ": " << result.err;
    }
    SetEnvironmentVariableA("DISPLAY", display);
}

}  // namespace
