// The About box on the real dialog: how each way of closing it answers,
// where it opens, and that it leaves the filter alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../../filter/glow_filter.h"
#include "../../plugin/plugin_info.h"
#include "dialog_script.h"

namespace {

// Each test calls OpenAbout, which does not return while the box is open, so the checks on the
// open box sit in a DialogScript step. Run makes the call and finds the box by this title; the
// step receives its window, looks at it and closes it, and Run hands back OpenAbout's answer. The
// last test needs no script, because there no box opens.
const char ABOUT_TITLE[] = "About Zelvane Image Filter";

// The size is asked for first because SaveConfigure gets only a bare pointer to write through. As
// a vector, two saved states compare byte by byte.
std::vector<unsigned char> Block(GlowFilter& filter) {
    std::vector<unsigned char> block(filter.EvaluateConfigure());
    filter.SaveConfigure(block.data());
    return block;
}

TEST(AboutBox, AnswersOneForOkAndZeroForEscapeOrTheCloseBox) {
    struct Case {
        const char* way;
        std::function<void(HWND)> close;
        int result;
    } cases[] = {
        {"Enter", [](HWND box) { PostKey(box, VK_RETURN); }, 1},
        {"a click on OK", [](HWND box) { PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0); }, 1},
        {"Escape", [](HWND box) { PostKey(box, VK_ESCAPE); }, 0},
        {"the close box", [](HWND box) { PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
    };
    for (const Case& c : cases) {
        GlowFilter filter;
        DialogScript script;
        script.Then([&](HWND box) {
            EXPECT_EQ(GetFocus(), GetDlgItem(box, IDOK)) << c.way;
            c.close(box);
        });
        EXPECT_EQ(script.Run([&] { return filter.OpenAbout(nullptr); }, ABOUT_TITLE), c.result) << c.way;
        // Shows that the answer came from a box the step really saw and closed.
        EXPECT_EQ(script.StepsRun(), 1) << c.way;
    }
}

TEST(AboutBox, OpensCentredOverItsOwnerAndChangesNothing) {
    // The owner's centre is at 620 + 500/2 = 870 across and 380 + 400/2 = 580 down.
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 620, 380, 500, 400, nullptr, nullptr,
                                 nullptr, nullptr);
    GlowFilter filter;
    filter.threshold = 12.0f;
    filter.sourceMode = SOURCE_OBJECT_CHANNEL;
    std::vector<unsigned char> before = Block(filter);
    DialogScript script;
    script.Then([&](HWND box) {
        EXPECT_EQ(GetParent(box), owner);
        POINT centre = WindowCentre(box), expected = WindowCentre(owner);
        // One pixel of slack, since halving an odd width or height rounds.
        EXPECT_NEAR(centre.x, expected.x, 1);
        EXPECT_NEAR(centre.y, expected.y, 1);
        PostCommand(box, IDOK);
    });
    EXPECT_EQ(script.Run([&] { return filter.OpenAbout(owner); }, ABOUT_TITLE), 1);
    EXPECT_EQ(Block(filter), before);
    EXPECT_EQ(filter.Node(), nullptr) << "no tracks were made";
    DestroyWindow(owner);
}

TEST(AboutBox, ShowsItsTextsAndTheLogo) {
    GlowFilter filter;
    DialogScript script;
    script.Then([&](HWND box) {
        std::vector<std::string> texts;
        bool sawLogo = false;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            char text[256] = "";
            GetWindowTextA(child, text, sizeof text);
            texts.push_back(text);
            // The low style bits mean other things in other control classes, so the ID is checked
            // too. Dialog IDs are 16 bits wide in the template, so -1 comes back as 65535 and a
            // plain -1 would not match.
            if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP &&
                GetDlgCtrlID(child) == static_cast<WORD>(-1)) {
                sawLogo = true;
                EXPECT_NE(SendMessageA(child, STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "the logo is loaded";
            }
        }
        for (const char* expected :
             {"Zelvane Image Filter", "Version 2.0", static_cast<const char*>(authorCreditText),
              static_cast<const char*>(copyrightText)})
            EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
        EXPECT_TRUE(sawLogo);
        PostCommand(box, IDOK);
    });
    EXPECT_EQ(script.Run([&] { return filter.OpenAbout(nullptr); }, ABOUT_TITLE), 1);
}

TEST(AboutBox, AMissingTemplateIsTheModalCallsFailure) {
    GlowFilter filter;
    HINSTANCE saved = libraryInstance;
    libraryInstance = GetModuleHandleA("core.dll");
    int result = filter.OpenAbout(nullptr);
    // Put back before the check, because the handle is a global that later tests share.
    libraryInstance = saved;
    EXPECT_EQ(result, -1);
}

}  // namespace
