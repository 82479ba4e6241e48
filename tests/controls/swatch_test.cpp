// The colour swatch: a click opens the chooser with the swatch's title; a
// chosen colour is taken and announced, a cancelled chooser only ends; a
// disabled swatch ignores clicks and draws greyed.
#include <algorithm>
#include <string>

#include "controls_fixture.h"

namespace {

// Clicks a colour swatch and checks its stored colour, its painted centre and the notes its parent
// receives. SetUp installs TestChooser in place of the platform's colour dialog; it records what
// it was asked in chooserCalls and answers as chooserAnswer says. Both are globals because the
// chooser is a plain function, so SetUp resets them before each test. The last tests remove that
// replacement, open the real dialog and let a timer close it.
const int SWATCH_ID = 1029;
const COLORREF START_COLOR = RGB(200, 30, 40);
const COLORREF CHOSEN_COLOR = RGB(10, 120, 250);

Note Begin() { return {MSG_SWATCH_BEGIN, SWATCH_ID, 0}; }
Note Change() { return {MSG_SWATCH_CHANGE, SWATCH_ID, 0}; }
Note End(int high) { return {MSG_SWATCH_END, SWATCH_ID, high}; }

// What the test chooser was asked, and what it answers.
struct ChooserCall {
    HWND owner;
    std::string title;
    // Tells a null title from an empty one, since both are stored as an empty string.
    bool titled;
    COLORREF offered;
};

std::vector<ChooserCall> chooserCalls;
bool chooserAnswer = true;

bool TestChooser(HWND owner, const char* title, COLORREF* color) {
    // Records the offered colour before the next line may overwrite it through the same pointer.
    chooserCalls.push_back({owner, title ? title : "", title != nullptr, *color});
    if (chooserAnswer) *color = CHOSEN_COLOR;
    // On a cancel the colour is left as it was and only the result tells the swatch that nothing
    // was chosen.
    return chooserAnswer;
}

// How far apart the strongest and weakest channels are: 0 for greys.
int Spread(COLORREF color) {
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    return std::max({r, g, b}) - std::min({r, g, b});
}

class SwatchTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        chooserCalls.clear();
        chooserAnswer = true;
        standin::SetColorChooserForTests(TestChooser);
        window = MakeControl("ColorSwatch", SWATCH_ID, 20, 20, 56, FIELD_HEIGHT);
        ASSERT_NE(window, nullptr);
        swatch = GetIColorSwatch(window, START_COLOR, "Glow Color");
        ASSERT_NE(swatch, nullptr);
        // The notes a test compares start after the swatch has been created and given its colour.
        ClearNotes();
    }
    void TearDown() override {
        ReleaseIColorSwatch(swatch);
        ControlsTest::TearDown();
    }

    void Click() {
        // The messages are sent straight to the window, so they reach its procedure even when it
        // is disabled.
        SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    }

    COLORREF Centre() {
        std::vector<COLORREF> pixels = Snapshot(window, WM_PRINTCLIENT, PRF_CLIENT);
        RECT client;
        GetClientRect(window, &client);
        // Pixels lie row by row, so the index skips half the rows, each client.right wide, and
        // then goes half a row in.
        return pixels.at(static_cast<size_t>((client.bottom / 2) * client.right + client.right / 2));
    }

    HWND window = nullptr;
    IColorSwatch* swatch = nullptr;
};

struct ChooseCase {
    const char* name;
    bool answer;
    COLORREF expected;
    Notes notes;
};

// A cancelled chooser sends no change note, unlike a cancelled spinner press, because the swatch
// keeps its colour while the chooser is open and has nothing to restore.
const ChooseCase CHOOSE_CASES[] = {
    {"Chosen", true, CHOSEN_COLOR, {Begin(), Change(), End(1)}},
    {"Cancelled", false, START_COLOR, {Begin(), End(0)}},
};

class SwatchChooseTest : public SwatchTest, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(SwatchChooseTest, ClickOpensTheChooserWithTheTitle) {
    chooserAnswer = GetParam().answer;
    Click();
    // Has to stop the test on failure, because the next lines read element 0.
    ASSERT_EQ(chooserCalls.size(), 1u);
    EXPECT_EQ(chooserCalls[0].title, "Glow Color");
    // The chooser belongs to the swatch's parent and not to the swatch itself.
    EXPECT_EQ(chooserCalls[0].owner, Parent());
    EXPECT_EQ(chooserCalls[0].offered, START_COLOR);
    EXPECT_EQ(swatch->SwatchColor(), GetParam().expected);
    EXPECT_EQ(Centre(), GetParam().expected);
    EXPECT_EQ(ReceivedNotes(), GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwatchChooseTest, ::testing::ValuesIn(CHOOSE_CASES),
                         [](const ::testing::TestParamInfo<ChooseCase>& info) { return info.param.name; });

TEST_F(SwatchTest, SpaceOpensTheChooserToo) {
    SetFocus(window);
    SendMessageA(window, WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(chooserCalls.size(), 1u);
    EXPECT_EQ(ReceivedNotes(), (Notes{Begin(), Change(), End(1)}));
}

TEST_F(SwatchTest, DisabledSwatchIgnoresClicksAndDrawsGreyed) {
    ASSERT_EQ(Centre(), START_COLOR);
    EnableWindow(window, FALSE);
    Click();
    SendMessageA(window, WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_TRUE(chooserCalls.empty());
    EXPECT_TRUE(ReceivedNotes().empty());
    EXPECT_EQ(swatch->SwatchColor(), START_COLOR);
    COLORREF greyed = Centre();
    EXPECT_NE(greyed, START_COLOR);
    // The starting colour spreads over 200 - 30 = 170, so the greyed one must stay below 85.
    EXPECT_LT(Spread(greyed), Spread(START_COLOR) / 2) << "greyed loses most of its hue";
}

struct SetColorCase {
    const char* name;
    int notify;
    Notes notes;
};

const SetColorCase SET_COLOR_CASES[] = {
    {"Quietly", 0, {}},
    {"WithNotice", 1, {Change()}},
};

class SwatchSetColorTest : public SwatchTest, public ::testing::WithParamInterface<SetColorCase> {};

// A colour set from code gives at most a single change note, without the begin and end that
// surround a choice made by the user.
TEST_P(SwatchSetColorTest, RepaintsAndNotifiesOnlyWhenAsked) {
    swatch->SwatchSetColor(RGB(1, 2, 3), GetParam().notify);
    EXPECT_EQ(swatch->SwatchColor(), RGB(1, 2, 3));
    EXPECT_EQ(Centre(), RGB(1, 2, 3));
    EXPECT_EQ(ReceivedNotes(), GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwatchSetColorTest, ::testing::ValuesIn(SET_COLOR_CASES),
                         [](const ::testing::TestParamInfo<SetColorCase>& info) { return info.param.name; });

// A second fetch for the same window returns the same object but still applies its arguments. The
// null title replaces "Glow Color", so the chooser is then asked without a title.
TEST_F(SwatchTest, FetchingAgainSetsColourAndTitle) {
    IColorSwatch* again = GetIColorSwatch(window, RGB(9, 9, 9), nullptr);
    ASSERT_EQ(again, swatch);
    EXPECT_EQ(swatch->SwatchColor(), RGB(9, 9, 9));
    Click();
    ASSERT_EQ(chooserCalls.size(), 1u);
    EXPECT_FALSE(chooserCalls[0].titled);
    // Pairs with the second fetch; TearDown releases the first.
    ReleaseIColorSwatch(again);
}

// The platform's chooser itself, closed from a timer once its modal loop
// runs: the caption must be the swatch's title.
std::string seenCaption;
// Read by CloseChooser, which gets no argument from the test, so the test sets it before the
// click.
WPARAM closeWith = IDCANCEL;

// Looks for a visible window of class #32770, the class Windows gives its dialogs, and passes over
// the thread's other windows. Returning FALSE ends the search.
BOOL CALLBACK CloseChooser(HWND window, LPARAM) {
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::string(className) != "#32770" || !IsWindowVisible(window)) return TRUE;
    char caption[128] = {};
    GetWindowTextA(window, caption, sizeof caption);
    seenCaption = caption;
    // Posted and not sent, so that the dialog handles the button in its own message loop after
    // this callback has returned.
    PostMessageA(window, WM_COMMAND, closeWith, 0);
    return FALSE;
}

void CALLBACK ChooserTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    // The result is FALSE when CloseChooser stopped the search, meaning the dialog was found.
    // Until then the timer keeps running and tries again at the next tick.
    if (EnumThreadWindows(GetCurrentThreadId(), CloseChooser, 0) == FALSE) KillTimer(nullptr, timer);
}

struct PlatformCase {
    const char* name;
    WPARAM button;
    Notes notes;
};

const PlatformCase PLATFORM_CASES[] = {
    {"Ok", IDOK, {Begin(), Change(), End(1)}},
    {"Cancel", IDCANCEL, {Begin(), End(0)}},
};

class PlatformChooserTest : public SwatchTest, public ::testing::WithParamInterface<PlatformCase> {};

// Click does not return until the dialog closes, so the timer has to be running first; the
// dialog's own modal loop then dispatches it.
TEST_P(PlatformChooserTest, ShowsTheTitleAndReportsTheAnswer) {
    standin::SetColorChooserForTests(nullptr);
    // Globals keep their values from one case to the next, and an old caption would hide a dialog
    // that was never found.
    seenCaption.clear();
    closeWith = GetParam().button;
    UINT_PTR timer = SetTimer(nullptr, 0, 50, ChooserTimer);
    Click();
    // Stops the timer if the callback never did, so that it cannot fire in a later test.
    KillTimer(nullptr, timer);
    EXPECT_EQ(seenCaption, "Glow Color");
    EXPECT_EQ(ReceivedNotes(), GetParam().notes);
    if (GetParam().button == IDCANCEL) {
        EXPECT_EQ(swatch->SwatchColor(), START_COLOR);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformChooserTest, ::testing::ValuesIn(PLATFORM_CASES),
                         [](const ::testing::TestParamInfo<PlatformCase>& info) { return info.param.name; });

}  // namespace
