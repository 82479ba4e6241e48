// The time window's undo and key controls: the Undo and Redo buttons and
// keys, the host telling its dialogs the time again after changes, the
// previous-key and next-key buttons, the frame field, the range, and the
// lock against closing.
#include <functional>
#include <memory>

#include "../../standin/core/keyframe_controller.h"
#include "../../standin/core/track_node.h"
#include "dialog_template.h"
#include "time_slider_fixture.h"

namespace {

using standin::KeyframeController;

const char UNDO_NAME[] = "Parameter Change";

void Set(Control& track, TimeValue t, float value) { track.ControlSetValue(t, &value, 1, 1); }

// One undo entry that sets `track` to `value` at time 0.
void Edit(Control& track, float value) {
    theHold.Begin();
    Set(track, 0, value);
    theHold.Accept(UNDO_NAME);
}

float ValueOf(const KeyframeController& track) { return track.ValueAt(0).v[0]; }

TEST_F(TimeSliderTest, UndoAndRedoButtonsAreEnabledByTheStackAndWalkIt) {
    KeyframeController track(1);
    slider = CreateTimeSlider(0, 100, 0, false);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool undo, redo;
        float value;
    } steps[] = {
        {"nothing done yet", [] {}, false, false, 0.0f},
        {"an edit", [&] { Edit(track, 1.0f); }, true, false, 1.0f},
        {"a second edit", [&] { Edit(track, 2.0f); }, true, false, 2.0f},
        {"Undo", [&] { Click(TIME_SLIDER_UNDO_ID); }, true, true, 1.0f},
        {"Undo of the first edit", [&] { Click(TIME_SLIDER_UNDO_ID); }, false, true, 0.0f},
        {"Redo", [&] { Click(TIME_SLIDER_REDO_ID); }, true, true, 1.0f},
        {"a hold opened", [] { theHold.Begin(); }, false, false, 1.0f},
        {"the hold cancelled", [] { theHold.Cancel(); }, true, true, 1.0f},
        {"a new edit", [&] { Edit(track, 5.0f); }, true, false, 5.0f},
        {"the stack cleared", [] { standin::ClearUndo(); }, false, false, 5.0f},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(Enabled(TIME_SLIDER_UNDO_ID), step.undo) << step.what;
        EXPECT_EQ(Enabled(TIME_SLIDER_REDO_ID), step.redo) << step.what;
        EXPECT_EQ(ValueOf(track), step.value) << step.what;
    }
    Edit(track, 6.0f);
    SetFocus(Item(TIME_SLIDER_UNDO_ID));
    Click(TIME_SLIDER_UNDO_ID);
    EXPECT_EQ(GetFocus(), Trackbar()) << "a button that is disabled hands the focus on";
}

// A host window's procedure passes its messages; only the undo keys are
// taken, and they walk the stack.
TEST_F(TimeSliderTest, TheUndoKeysAreCtrlZAndCtrlYOrCtrlShiftZ) {
    KeyframeController track(1);
    Edit(track, 1.0f);
    Edit(track, 2.0f);
    struct Case {
        const char* what;
        UINT message;
        WPARAM key;
        std::vector<int> held;
        bool taken;
        float value;
    } cases[] = {
        {"Z alone", WM_KEYDOWN, 'Z', {}, false, 2.0f},
        {"Ctrl+Z", WM_KEYDOWN, 'Z', {VK_CONTROL}, true, 1.0f},
        {"the character Ctrl+Z types", WM_CHAR, 0x1A, {VK_CONTROL}, true, 1.0f},
        {"Ctrl+Z let go", WM_KEYUP, 'Z', {VK_CONTROL}, false, 1.0f},
        {"Ctrl+Alt+Z", WM_KEYDOWN, 'Z', {VK_CONTROL, VK_MENU}, false, 1.0f},
        {"Ctrl+Y", WM_KEYDOWN, 'Y', {VK_CONTROL}, true, 2.0f},
        {"the character Ctrl+Y types", WM_CHAR, 0x19, {VK_CONTROL}, true, 2.0f},
        {"Ctrl+Z again", WM_KEYDOWN, 'Z', {VK_CONTROL}, true, 1.0f},
        {"Ctrl+Shift+Z", WM_KEYDOWN, 'Z', {VK_CONTROL, VK_SHIFT}, true, 2.0f},
        {"Ctrl+X", WM_KEYDOWN, 'X', {VK_CONTROL}, false, 2.0f},
    };
    for (const Case& c : cases) {
        HeldKeys held(c.held);
        EXPECT_EQ(HandleUndoKey(c.message, c.key), c.taken) << c.what;
        EXPECT_EQ(ValueOf(track), c.value) << c.what;
    }
}

// Ctrl+Z and Ctrl+Y pressed in each part of the time window while a modal
// dialog runs its own message loop, as the plug-in's setup dialog does.
const int NO_CHILD = -1;  // the key reaches the window itself, as with no child focused

struct KeyPress {
    int target;  // a child's ID, 0 for the window itself, or NO_CHILD
    WPARAM key;
    bool shift;
    char typedFirst;  // typed over the focused field's text before the key, or 0
};

// What a script of presses keeps of each: the track's value after it.
struct PressRecord {
    size_t next = 0;
    std::function<float()> value;
    std::vector<float> values;
    std::unique_ptr<HeldKeys> held;  // Ctrl, and Shift when asked, from a press to its check

    // The press has been handled: the keys are let go and the value kept.
    void Done() {
        held.reset();
        values.push_back(value());
        ++next;
    }
};

struct KeyScript : PressRecord {
    HWND slider = nullptr;
    std::vector<KeyPress> presses;
    std::vector<HWND> focused;     // where each press went
    std::vector<std::string> fieldTexts;  // the frame field after each press
} keyScript;

const UINT MSG_NEXT_PRESS = WM_APP + 10;
const UINT MSG_PRESS_SETTLING = WM_APP + 11;
const UINT MSG_PRESS_DONE = WM_APP + 12;

void Post(HWND window, UINT message) { PostMessageA(window, message, 0, 0); }

// Ctrl+key (and Shift, when asked) into the queue of `receiver`, as a person
// pressing it there: the keys stay held until what is returned is let go.
std::unique_ptr<HeldKeys> PostCtrlKey(HWND receiver, WPARAM key, bool shift) {
    auto held = std::make_unique<HeldKeys>(shift ? std::vector<int>{VK_CONTROL, VK_SHIFT} : std::vector<int>{VK_CONTROL});
    PostMessageA(receiver, WM_KEYDOWN, key, 1);
    PostMessageA(receiver, WM_KEYUP, key, 0xC0000001);
    return held;
}

// The key goes into the queue as a key of the focused window would, behind
// it a note to look once its typed character has been handled too.
void StartPress(HWND dialog) {
    KeyScript& script = keyScript;
    if (script.next == script.presses.size()) {
        EndDialog(dialog, 1);
        return;
    }
    const KeyPress& press = script.presses[script.next];
    HWND target = press.target > 0 ? GetDlgItem(script.slider, press.target) : script.slider;
    if (press.target != NO_CHILD) SetFocus(target);
    HWND receiver = press.target == NO_CHILD ? script.slider : GetFocus();
    script.focused.push_back(receiver);
    if (press.typedFirst) {
        SendMessageA(GetFocus(), EM_SETSEL, 0, -1);
        SendMessageA(GetFocus(), WM_CHAR, static_cast<WPARAM>(press.typedFirst), 1);
    }
    script.held = PostCtrlKey(receiver, press.key, press.shift);
    Post(dialog, MSG_PRESS_SETTLING);
}

void FinishPress(HWND dialog) {
    char text[64] = "";
    GetWindowTextA(GetDlgItem(keyScript.slider, TIME_SLIDER_FRAME_ID), text, sizeof text);
    keyScript.fieldTexts.push_back(text);
    keyScript.Done();
    Post(dialog, MSG_NEXT_PRESS);
}

INT_PTR CALLBACK KeyScriptProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        Post(dialog, MSG_NEXT_PRESS);
        return TRUE;
    case MSG_NEXT_PRESS:
        StartPress(dialog);
        return TRUE;
    case MSG_PRESS_SETTLING:
        Post(dialog, MSG_PRESS_DONE);  // behind the character the key typed
        return TRUE;
    case MSG_PRESS_DONE:
        FinishPress(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(TimeSliderTest, UndoKeysWorkInEveryPartOfTheWindowDuringAModalDialog) {
    KeyframeController track(1);
    Edit(track, 1.0f);
    Edit(track, 2.0f);
    slider = CreateTimeSlider(0, 100, 7, false);
    std::vector<int> targets = {TIME_SLIDER_FRAME_ID, 0, NO_CHILD, TIME_SLIDER_TRACKBAR_ID, TIME_SLIDER_ANIMATE_ID,
                                TIME_SLIDER_UNDO_ID};
    keyScript = KeyScript{};
    keyScript.slider = slider;
    keyScript.value = [&] { return ValueOf(track); };
    std::vector<float> expected;
    for (int target : targets) {
        // Typed but not entered: the field's own undo must not take it back.
        keyScript.presses.push_back({target, 'Z', false, target == TIME_SLIDER_FRAME_ID ? '4' : '\0'});
        keyScript.presses.push_back({target, 'Y', false, 0});
        keyScript.presses.push_back({target, 'Z', false, 0});
        keyScript.presses.push_back({target, 'Z', true, 0});
        expected.insert(expected.end(), {1.0f, 2.0f, 1.0f, 2.0f});
    }
    std::vector<WORD> words = FieldDialogTemplate();
    INT_PTR result = DialogBoxIndirectParamA(ThisProgram(), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()), Parent(),
                                             KeyScriptProc, 0);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(keyScript.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        int target = keyScript.presses[i].target;
        // The window hands its focus on to the trackbar.
        HWND window = target > 0 ? Item(target) : target == NO_CHILD ? slider : Trackbar();
        EXPECT_EQ(keyScript.focused[i], window) << "press " << i;
        EXPECT_EQ(keyScript.values[i], expected[i]) << "press " << i << " in child " << target;
    }
    EXPECT_EQ(keyScript.fieldTexts[0], "4") << "the field kept what was typed";
    keyScript = KeyScript{};
}

// Ctrl+Z and Ctrl+Y pressed in the field of a modal dialog over the host's
// window, as a person works in the plug-in's setup dialog, while the host
// keeps DialogUndoKeys for that window; a dialog opened over that one (a
// colour chooser) keeps its keys, and so does every dialog once the host
// lets go.
struct DialogPress {
    const char* what;
    bool nested;  // in a dialog that the dialog over the host's window opens
    WPARAM key;
    bool shift;
    float value;  // the track's value after the press
};

struct DialogPressScript : PressRecord {
    std::vector<DialogPress> presses;
} dialogPresses;

INT_PTR OpenFieldDialog(HWND owner, DLGPROC procedure) {
    std::vector<WORD> words = FieldDialogTemplate();
    return DialogBoxIndirectParamA(ThisProgram(), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()), owner, procedure,
                                   0);
}

// Presses the next key into the dialog's field; MSG_PRESS_DONE follows once
// the key, and the character it types, have been handled.
void PressInField(HWND dialog) {
    DialogPressScript& script = dialogPresses;
    const DialogPress& press = script.presses[script.next];
    HWND field = GetDlgItem(dialog, DIALOG_EDIT_ID);
    SetFocus(field);
    script.held = PostCtrlKey(field, press.key, press.shift);
    Post(dialog, MSG_PRESS_SETTLING);
}

// A dialog that takes one press and ends.
INT_PTR CALLBACK OnePressProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        PressInField(dialog);
        return FALSE;  // the field keeps the focus
    case MSG_PRESS_SETTLING:
        Post(dialog, MSG_PRESS_DONE);
        return TRUE;
    case MSG_PRESS_DONE:
        dialogPresses.Done();
        EndDialog(dialog, 1);
        return TRUE;
    default:
        return FALSE;
    }
}

// The dialog over the host's window: each press in its field, or in a dialog it opens.
INT_PTR CALLBACK HostDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    DialogPressScript& script = dialogPresses;
    switch (message) {
    case WM_INITDIALOG:
        Post(dialog, MSG_NEXT_PRESS);
        return TRUE;
    case MSG_NEXT_PRESS:
        if (script.next == script.presses.size()) {
            EndDialog(dialog, 1);
        } else if (script.presses[script.next].nested) {
            if (OpenFieldDialog(dialog, OnePressProc) == 1)
                Post(dialog, MSG_NEXT_PRESS);
            else
                EndDialog(dialog, 0);  // the test fails instead of waiting for a press that never comes
        } else {
            PressInField(dialog);
        }
        return TRUE;
    case MSG_PRESS_SETTLING:
        Post(dialog, MSG_PRESS_DONE);
        return TRUE;
    case MSG_PRESS_DONE:
        dialogPresses.Done();
        Post(dialog, MSG_NEXT_PRESS);
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(TimeSliderTest, UndoKeysWorkInTheDialogOverTheHostWindow) {
    KeyframeController track(1);
    Edit(track, 1.0f);
    Edit(track, 2.0f);
    dialogPresses = DialogPressScript{};
    dialogPresses.value = [&] { return ValueOf(track); };
    dialogPresses.presses = {
        {"Ctrl+Z in the field", false, 'Z', false, 1.0f},
        {"Ctrl+Y in the field", false, 'Y', false, 2.0f},
        {"Ctrl+Z again", false, 'Z', false, 1.0f},
        {"Ctrl+Shift+Z", false, 'Z', true, 2.0f},
        {"Ctrl+Z in a dialog opened over it", true, 'Z', false, 2.0f},
    };
    {
        DialogUndoKeys undoKeys(Parent());
        ASSERT_EQ(OpenFieldDialog(Parent(), HostDialogProc), 1);
    }
    ASSERT_EQ(dialogPresses.values.size(), dialogPresses.presses.size());
    for (size_t i = 0; i < dialogPresses.presses.size(); ++i)
        EXPECT_EQ(dialogPresses.values[i], dialogPresses.presses[i].value) << dialogPresses.presses[i].what;

    dialogPresses = DialogPressScript{};
    dialogPresses.value = [&] { return ValueOf(track); };
    dialogPresses.presses = {{"Ctrl+Z once the host let go", false, 'Z', false, 2.0f}};
    ASSERT_EQ(OpenFieldDialog(Parent(), OnePressProc), 1);
    EXPECT_EQ(ValueOf(track), 2.0f) << dialogPresses.presses[0].what;
    dialogPresses = DialogPressScript{};
}

// The host tells its interactive dialogs the time again, once its message
// loop comes round, after each change that may have made or removed a key.
TEST_F(TimeSliderTest, TheTimeIsToldAgainAfterEditsUndoAndRedo) {
    KeyframeController track(1);
    HWND dialog = MakeRecordingDialog();
    HWND other = nullptr;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<LPARAM> toldAtOnce, toldLater;
    } steps[] = {
        {"a dialog that registers", [] {}, {}, {0}},
        {"an inner Accept", [&] {
             theHold.Begin();
             theHold.Begin();
             Set(track, 0, 1.0f);
             theHold.Accept(UNDO_NAME);
         }, {}, {}},
        {"the outermost Accept", [] { theHold.Accept(UNDO_NAME); }, {}, {0}},
        {"several Accepts before the loop comes round", [&] {
             for (float value : {2.0f, 3.0f, 4.0f}) Edit(track, value);
         }, {}, {0}},
        {"an Accept and then a move of the time", [&] {
             Edit(track, 5.0f);
             standin::SetCurrentTime(7 * TICKS);
         }, {7 * TICKS}, {7 * TICKS}},
        {"Undo", [] { standin::Undo(); }, {}, {7 * TICKS}},
        {"Redo", [] { standin::Redo(); }, {}, {7 * TICKS}},
        {"a Cancel", [&] {
             theHold.Begin();
             Set(track, 0, 9.0f);
             theHold.Cancel();
         }, {}, {7 * TICKS}},
        {"an Undo refused while a hold is open", [] {
             theHold.Begin();
             standin::Undo();
         }, {}, {}},
        {"the hold closed without changes", [] { theHold.Accept(UNDO_NAME); }, {}, {7 * TICKS}},
        {"a second dialog that registers", [&] { other = MakeRecordingDialog(); }, {}, {7 * TICKS, 7 * TICKS}},
        {"an edit after both dialogs closed", [&] {
             DestroyWindow(dialog);
             DestroyWindow(other);
             Edit(track, 6.0f);
         }, {}, {}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(TimesSeen(), step.toldAtOnce) << step.what << ": before the loop";
        TimesSeen().clear();
        HandleWaitingMessages();
        EXPECT_EQ(TimesSeen(), step.toldLater) << step.what << ": once the loop came round";
        TimesSeen().clear();
    }
    EXPECT_EQ(ValueOf(track), 6.0f);
}

TEST_F(TimeSliderTest, KeyButtonsGoToTheNearestKeyEitherWay) {
    slider = CreateTimeSlider(0, 100, 0, false);
    EXPECT_FALSE(Enabled(TIME_SLIDER_PREVIOUS_KEY_ID)) << "no keys yet";
    EXPECT_FALSE(Enabled(TIME_SLIDER_NEXT_KEY_ID)) << "no keys yet";
    // Given in any order, repeated, between frames and outside the frames.
    std::vector<TimeValue> keys = {10 * TICKS, 3 * TICKS, 10 * TICKS, 55 * TICKS + 7, 200 * TICKS, -5 * TICKS};
    SetTimeSliderKeyTimes(slider, [&] { return keys; });
    HWND dialog = MakeRecordingDialog();
    HandleWaitingMessages();
    TimesSeen().clear();
    struct Step {
        int button;
        TimeValue time;
        int position;
        bool previous, next;
    } steps[] = {
        {0, 0, 0, false, true},
        {TIME_SLIDER_NEXT_KEY_ID, 3 * TICKS, 3, false, true},
        {TIME_SLIDER_NEXT_KEY_ID, 10 * TICKS, 10, true, true},
        {TIME_SLIDER_NEXT_KEY_ID, 55 * TICKS + 7, 55, true, false},
        {TIME_SLIDER_PREVIOUS_KEY_ID, 10 * TICKS, 10, true, true},
        {TIME_SLIDER_PREVIOUS_KEY_ID, 3 * TICKS, 3, false, true},
    };
    std::vector<LPARAM> told;
    for (const Step& step : steps) {
        if (step.button) {
            Click(step.button);
            told.push_back(step.time);
        }
        EXPECT_EQ(Now(), step.time) << "to " << step.time;
        EXPECT_EQ(Position(), step.position) << "to " << step.time;
        EXPECT_EQ(Field(), std::to_string(step.position)) << "to " << step.time;
        EXPECT_EQ(Enabled(TIME_SLIDER_PREVIOUS_KEY_ID), step.previous) << "at " << step.time;
        EXPECT_EQ(Enabled(TIME_SLIDER_NEXT_KEY_ID), step.next) << "at " << step.time;
    }
    EXPECT_EQ(TimesSeen(), told) << "each move tells the dialogs";
    DestroyWindow(dialog);
}

class RefusingControl : public Control {
public:
    int ControlGetValue(TimeValue, void*, TimeInterval&, int) override { return 1; }
    int ControlSetValue(TimeValue, void*, int, int) override { return 1; }
    int ControlHasKeyAt(TimeValue, DWORD) override { return 1; }
};

TEST_F(TimeSliderTest, TheKeysOfANodeAreThoseOfItsKeyframeTracks) {
    standin::TrackNode node;
    auto* a = new KeyframeController(1);
    auto* b = new KeyframeController(3);
    float value[3] = {};
    for (TimeValue t : {5 * TICKS, TICKS}) a->SetKey(t, value);
    for (TimeValue t : {TICKS, 9 * TICKS}) b->SetKey(t, value);
    node.NodeAddTrack(a, "A", {1, 1}, -1);
    node.NodeAddTrack(new RefusingControl, "Foreign", {2, 2}, -1);
    node.NodeAddTrack(b, "B", {3, 3}, -1);
    EXPECT_EQ(KeyTimesOf(&node), (std::vector<TimeValue>{TICKS, 5 * TICKS, 9 * TICKS}));
    EXPECT_TRUE(KeyTimesOf(nullptr).empty());
}

// A key made by an edit, or taken away by its undo, reaches the buttons
// once the host tells the time again.
TEST_F(TimeSliderTest, KeyButtonsFollowEditsAndTheirUndo) {
    standin::TrackNode node;
    auto* track = new KeyframeController(1);
    node.NodeAddTrack(track, "A", {1, 1}, -1);
    slider = CreateTimeSlider(0, 100, 20, false);
    SetTimeSliderKeyTimes(slider, [&] { return KeyTimesOf(&node); });
    EXPECT_FALSE(Enabled(TIME_SLIDER_PREVIOUS_KEY_ID));

    standin::SetAnimateMode(true);
    theHold.Begin();
    Set(*track, 20 * TICKS, 3.0f);  // keys at 20 and, holding the old value, at 0
    theHold.Accept(UNDO_NAME);
    HandleWaitingMessages();
    EXPECT_TRUE(Enabled(TIME_SLIDER_PREVIOUS_KEY_ID)) << "the key at 0";

    Click(TIME_SLIDER_UNDO_ID);
    HandleWaitingMessages();
    EXPECT_FALSE(Enabled(TIME_SLIDER_PREVIOUS_KEY_ID)) << "undone";
    Click(TIME_SLIDER_REDO_ID);
    HandleWaitingMessages();
    EXPECT_TRUE(Enabled(TIME_SLIDER_PREVIOUS_KEY_ID)) << "redone";
    Click(TIME_SLIDER_PREVIOUS_KEY_ID);
    EXPECT_EQ(Now(), 0);
    DestroyWindow(slider);  // before the node it asks
}

TEST_F(TimeSliderTest, EnterInTheFrameFieldMovesTheTimeWithinTheFrames) {
    slider = CreateTimeSlider(0, 100, 5, false);
    struct Case {
        const char* typed;
        int frame;  // where the time is then, and what the field shows
    } cases[] = {
        {"42", 42},  {" 17 ", 17}, {"+8", 8},     {"250", 100}, {"-5", 0},
        {"abc", 0},  {"33", 33},   {"12x", 33},   {"", 33},     {"99999999999999999999", 33},
        {"1e3", 33}, {"0x10", 33}, {"2147483648", 100},
    };
    for (const Case& c : cases) {
        Enter(c.typed);
        EXPECT_EQ(Now(), c.frame * TICKS) << "'" << c.typed << "'";
        EXPECT_EQ(Position(), c.frame) << "'" << c.typed << "'";
        EXPECT_EQ(Field(), std::to_string(c.frame)) << "'" << c.typed << "'";
    }
}

// A person clicks into the field, presses Ctrl+A and types a frame over the old one.
TEST_F(TimeSliderTest, CtrlAInTheFrameFieldSelectsItsText) {
    slider = CreateTimeSlider(0, 100, 5, false);
    HWND field = Item(TIME_SLIDER_FRAME_ID);
    SetFocus(field);
    SendMessageA(field, EM_SETSEL, 1, 1);
    {
        HeldKeys ctrl({VK_CONTROL});
        Press(field, 'A', 0x01);
    }
    for (char character : std::string("40")) SendMessageA(field, WM_CHAR, static_cast<WPARAM>(character), 1);
    Press(field, VK_RETURN, '\r');
    EXPECT_EQ(Now(), 40 * TICKS);
    EXPECT_EQ(Field(), "40");
}

// Tab and Shift+Tab walk the enabled controls, as in a dialog: with no keys
// and nothing to undo, the field lies between the slider and Animate.
TEST_F(TimeSliderTest, TabMovesBetweenTheControls) {
    slider = CreateTimeSlider(0, 100, 5, false);
    HWND field = Item(TIME_SLIDER_FRAME_ID);
    struct Case {
        bool shift;
        HWND expected;
    } cases[] = {{false, Item(TIME_SLIDER_ANIMATE_ID)}, {true, Trackbar()}};
    for (const Case& c : cases) {
        SetFocus(field);
        {
            HeldKeys shift(c.shift ? std::vector<int>{VK_SHIFT} : std::vector<int>{});
            Press(field, VK_TAB, '\t');
        }
        EXPECT_EQ(GetFocus(), c.expected) << (c.shift ? "Shift+Tab" : "Tab");
        EXPECT_EQ(Field(), "5") << "no tab typed into the field";
    }
}

TEST_F(TimeSliderTest, EscapeOrLeavingTheFieldDropsWhatWasTyped) {
    slider = CreateTimeSlider(0, 100, 5, false);
    for (bool escape : {true, false}) {
        HWND field = Item(TIME_SLIDER_FRAME_ID);
        SetFocus(field);
        SendMessageA(field, EM_SETSEL, 0, -1);
        SendMessageA(field, WM_CHAR, '9', 1);
        if (escape)
            Press(field, VK_ESCAPE, 0x1B);
        else
            SetFocus(Trackbar());
        EXPECT_EQ(Field(), "5") << (escape ? "Escape" : "leaving");
        EXPECT_EQ(Now(), 5 * TICKS) << (escape ? "Escape" : "leaving");
    }
}

TEST_F(TimeSliderTest, TheFramesMaySpanAMillionAndChangeWhileOpen) {
    slider = CreateTimeSlider(0, 1000000, 999999, false);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETRANGEMAX, 0, 0), 1000000);
    EXPECT_EQ(Position(), 999999);
    Enter("1000000");
    EXPECT_EQ(Now(), 1000000 * TICKS);
    EXPECT_EQ(Position(), 1000000);

    HWND dialog = MakeRecordingDialog();
    HandleWaitingMessages();
    TimesSeen().clear();
    SetTimeSliderRange(slider, 200, 300);
    EXPECT_EQ(Now(), 300 * TICKS) << "the time moves to the nearest end";
    EXPECT_EQ(TimesSeen(), std::vector<LPARAM>{300 * TICKS});
    SetTimeSliderRange(slider, 400, -50);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETRANGEMIN, 0, 0), -50);
    EXPECT_EQ(SendMessageA(Trackbar(), TBM_GETRANGEMAX, 0, 0), 400);
    EXPECT_EQ(Now(), 300 * TICKS) << "a time within the frames stays";
    EXPECT_EQ(TimesSeen().size(), 1u);
    Enter("-20");
    EXPECT_EQ(Now(), -20 * TICKS);
    EXPECT_EQ(Position(), -20);
    DestroyWindow(dialog);
}

// Whoever moves the host's time, the window shows it.
TEST_F(TimeSliderTest, FollowsTimeMovedElsewhere) {
    slider = CreateTimeSlider(-10, 100, 5, false);
    struct Case {
        TimeValue time;
        int position;
    } cases[] = {{30 * TICKS, 30},  {30 * TICKS + 159, 30}, {-1, -1},
                 {-TICKS, -1},      {-TICKS - 1, -2},       {-10 * TICKS - 1, -10},
                 {500 * TICKS, 100}};
    for (const Case& c : cases) {
        standin::SetCurrentTime(c.time);
        EXPECT_EQ(Position(), c.position) << c.time;
        EXPECT_EQ(Field(), std::to_string(c.position)) << c.time;
    }
}

TEST_F(TimeSliderTest, ALockedWindowRefusesToClose) {
    slider = CreateTimeSlider(0, 100, 0, false);
    auto closeGreyed = [&] {
        return (GetMenuState(GetSystemMenu(slider, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    EXPECT_FALSE(closeGreyed());
    SetTimeSliderClosable(slider, false);
    EXPECT_TRUE(closeGreyed());
    SendMessageA(slider, WM_CLOSE, 0, 0);
    SendMessageA(slider, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(IsWindow(slider));
    SetTimeSliderClosable(slider, true);
    EXPECT_FALSE(closeGreyed());
    SendMessageA(slider, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(slider));
}

// Nothing could restore a minimized window without a window manager.
TEST_F(TimeSliderTest, TheWindowDoesNotMinimize) {
    slider = CreateTimeSlider(0, 100, 0, false);
    SendMessageA(slider, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(IsIconic(slider));
}

}  // namespace
