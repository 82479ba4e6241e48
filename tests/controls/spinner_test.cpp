// The spinner under the mouse: clicks, drags, cancelled drags and holds,
// disabled input; its interface's ranges and values; its key mark.
#include <algorithm>

#include "../../standin/core/custom_controls_internal.h"
#include "spinner_field.h"

namespace {

// Drives a spinner and its edit box with mouse, key and timer messages and checks the value, the
// shown text, the mouse capture and the order of the notes the parent receives. A test calls
// MakeField first, with a kind, minimum, maximum and starting value, because the spinner, edit and
// spin it then uses belong to that field. It acts through Press, Move and Lift or through the spin
// interface, and compares ReceivedNotes at the end. A press gives one begin and one end, with a
// change note between them for each new value; the end carries 1 when the press completes and 0
// when it is cancelled.
const FieldSetup MATERIAL_ID = {EDIT_KIND_INT, 0, 15, 5};
const FieldSetup OBJECT_ID = {EDIT_KIND_INT, 0, 65535, 100};
const FieldSetup THRESHOLD = {EDIT_KIND_FLOAT, 0.0, 255.0, 100.0};
const FieldSetup SIZE = {EDIT_KIND_FLOAT, 1.0, 100.0, 10.0};

// One press and release on an arrow. The start value replaces the one in the field setup, and
// changes is false where the value already sits on the limit it is pushed against.
struct ClickCase {
    const char* name;
    FieldSetup field;
    double start;
    int y;
    double expected;
    const char* text;
    bool changes;
};

// Integers step by 1, while a float's step depends on its range: 0 to 255 moves by 1.0, 0 to 10 by
// 0.1. A step that would leave the range lands on the limit and still counts as a change, so 0.3 -
// 1.0 gives 0.0 and 99.95 + 1.0 gives 100.0.
const ClickCase CLICK_CASES[] = {
    {"int up", MATERIAL_ID, 5, UPPER_HALF_Y, 6, "6", true},
    {"int down", MATERIAL_ID, 5, LOWER_HALF_Y, 4, "4", true},
    {"int at maximum", MATERIAL_ID, 15, UPPER_HALF_Y, 15, "15", false},
    {"int at minimum", MATERIAL_ID, 0, LOWER_HALF_Y, 0, "0", false},
    {"float up", THRESHOLD, 100.0, UPPER_HALF_Y, 101.0, "101.0", true},
    {"float down", THRESHOLD, 100.0, LOWER_HALF_Y, 99.0, "99.0", true},
    {"float down to minimum", THRESHOLD, 0.3, LOWER_HALF_Y, 0.0, "0.0", true},
    {"float small range", {EDIT_KIND_FLOAT, 0.0, 10.0, 0.0}, 5.0, UPPER_HALF_Y, 5.1, "5.1", true},
    {"float at minimum", SIZE, 1.0, LOWER_HALF_Y, 1.0, "1.0", false},
    {"float near maximum", SIZE, 99.95, UPPER_HALF_Y, 100.0, "100.0", true},
};

class SpinnerClickTest : public SpinnerFieldTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(SpinnerClickTest, StepsWithinTheRangeAndTellsTheParent) {
    const ClickCase& c = GetParam();
    MakeField(c.field);
    if (c.field.kind == EDIT_KIND_INT)
        spin->SpinnerSetInt(static_cast<int>(c.start), 0);
    else
        spin->SpinnerSetFloat(static_cast<float>(c.start), 0);
    // Drops anything sent during the setup, so that the expected list can start at the press.
    ClearNotes();

    Press(c.y);
    // Capture is needed from the press on, so that moves and the release arrive even when the
    // mouse has left the small window.
    EXPECT_EQ(GetCapture(), spinner);
    Lift(c.y);

    EXPECT_FLOAT_EQ(static_cast<float>(Value()), static_cast<float>(c.expected));
    EXPECT_EQ(Text(edit), c.text);
    // A press that changes nothing still ends with 1: that argument tells a completed press from a
    // cancelled one, not a changed value from an unchanged one.
    Notes expected = c.changes ? Notes{SpinBegin(), SpinChange(), SpinEnd(1)} : Notes{SpinBegin(), SpinEnd(1)};
    EXPECT_EQ(ReceivedNotes(), expected);
    EXPECT_EQ(GetCapture(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerClickTest, ::testing::ValuesIn(CLICK_CASES),
                         [](const ::testing::TestParamInfo<ClickCase>& info) {
                             std::string name = info.param.name;
                             // Googletest allows only letters, digits and underscores in a
                             // parameter name, so the spaces of the readable case names have to
                             // go.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

using SpinnerTest = SpinnerFieldTest;

TEST_F(SpinnerTest, DragMovesOneStepPerPixelFromTheSteppedValue) {
    MakeField(OBJECT_ID);
    Press(UPPER_HALF_Y);  // 101
    Move(UPPER_HALF_Y - 1);  // below the drag threshold: nothing yet
    EXPECT_EQ(spin->SpinnerInt(), 101);
    // The pixels inside the threshold count once it is passed: 10 pixels up from the press give
    // 101 + 10 = 111, not a smaller distance.
    Move(UPPER_HALF_Y - 10);
    EXPECT_EQ(spin->SpinnerInt(), 111);
    EXPECT_EQ(Text(edit), "111");
    // The distance is taken from the press and not from the last move, so 5 pixels below it gives
    // 101 - 5 = 96.
    Move(UPPER_HALF_Y + 5);
    EXPECT_EQ(spin->SpinnerInt(), 96);
    Move(UPPER_HALF_Y + 5);  // no movement, no change
    Lift(UPPER_HALF_Y + 5);
    EXPECT_EQ(spin->SpinnerInt(), 96);
    EXPECT_EQ(ReceivedNotes(), (Notes{SpinBegin(), SpinChange(), SpinChange(), SpinChange(), SpinEnd(1)}));
}

// Moves are pixels up from the press, with the modifier keys held.
struct DragMove {
    int up;
    WPARAM keys;
};

struct DragCase {
    const char* name;
    FieldSetup field;
    int y;
    // Both offsets count from the press, so {10, 10} is one movement of 10 pixels followed by a
    // move that goes nowhere.
    DragMove moves[2];
    double expected;
};

// A mouse message carries the held button along with the modifiers, so both belong in the flags of
// a move during a drag.
const WPARAM CTRL = MK_LBUTTON | MK_CONTROL;
const WPARAM SHIFT = MK_LBUTTON | MK_SHIFT;

// The press itself steps once: 99 for the lower half, 101 for the upper.
const DragCase DRAG_CASES[] = {
    {"plain", THRESHOLD, LOWER_HALF_Y, {{10, MK_LBUTTON}, {10, MK_LBUTTON}}, 109.0},
    {"Ctrl ten times faster", THRESHOLD, LOWER_HALF_Y, {{10, CTRL}, {10, CTRL}}, 199.0},
    {"Shift ten times slower", THRESHOLD, LOWER_HALF_Y, {{10, SHIFT}, {10, SHIFT}}, 100.0},
    {"Ctrl pressed midway", THRESHOLD, LOWER_HALF_Y, {{10, MK_LBUTTON}, {12, CTRL}}, 129.0},
    {"Shift let go midway", THRESHOLD, LOWER_HALF_Y, {{10, SHIFT}, {12, MK_LBUTTON}}, 102.0},
    {"Shift on whole numbers", OBJECT_ID, UPPER_HALF_Y, {{20, SHIFT}, {20, SHIFT}}, 103.0},
};

class SpinnerDragTest : public SpinnerFieldTest, public ::testing::WithParamInterface<DragCase> {};

// A change of modifier applies only to the pixels after the last move. With Ctrl pressed midway,
// 10 plain pixels take 99 to 109 and the 2 further ones count ten each, giving 129; scaling all 12
// would give 219. With Shift let go midway, 99 + 1 + 2 gives 102. On whole numbers 20 slow pixels
// are 2 steps, so 101 becomes 103.
TEST_P(SpinnerDragTest, ModifiersScaleTheRateFromWhereTheyChange) {
    const DragCase& c = GetParam();
    MakeField(c.field);
    Press(c.y);
    for (const DragMove& move : c.moves) Move(c.y - move.up, move.keys);
    // Releases where the last move ended, so that the release adds no distance of its own.
    Lift(c.y - c.moves[1].up);
    EXPECT_FLOAT_EQ(static_cast<float>(Value()), static_cast<float>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerDragTest, ::testing::ValuesIn(DRAG_CASES),
                         [](const ::testing::TestParamInfo<DragCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(SpinnerTest, DragStaysWithinTheRangeAndComesBack) {
    MakeField(MATERIAL_ID);
    Press(UPPER_HALF_Y);  // 6
    Move(UPPER_HALF_Y - 40);
    EXPECT_EQ(spin->SpinnerInt(), 15);
    // Clamping must not shift the origin of the drag. Here 6 - 40 is held at 0, and the next move
    // to 3 pixels above the press gives 6 + 3 = 9; counting on from the clamped 0 would add 43
    // pixels and end at 15.
    Move(UPPER_HALF_Y + 40);
    EXPECT_EQ(spin->SpinnerInt(), 0);
    Move(UPPER_HALF_Y - 3);
    EXPECT_EQ(spin->SpinnerInt(), 9);
    Lift(UPPER_HALF_Y - 3);
    EXPECT_EQ(ReceivedNotes(), (Notes{SpinBegin(), SpinChange(), SpinChange(), SpinChange(), SpinChange(), SpinEnd(1)}));
}

// A message that must abandon a press. Its wParam is the key for a key message and the held
// buttons for a mouse message.
struct CancelCase {
    const char* name;
    UINT message;
    WPARAM wParam;
};

const CancelCase CANCEL_CASES[] = {
    {"Escape", WM_KEYDOWN, VK_ESCAPE},
    {"RightButton", WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON},
    {"CaptureLost", WM_CAPTURECHANGED, 0},
    {"CancelMode", WM_CANCELMODE, 0},
};

class SpinnerCancelTest : public SpinnerFieldTest, public ::testing::WithParamInterface<CancelCase> {};

// The value goes back to the one before the press, not to the one after its first step: 10 becomes
// 11 on the press and 31 after 20 pixels, then 10 again. The three change notes stand for those
// three values.
TEST_P(SpinnerCancelTest, RestoresTheValueFromBeforeThePress) {
    MakeField(SIZE);
    Press(UPPER_HALF_Y);
    Move(UPPER_HALF_Y - 20);
    ASSERT_FLOAT_EQ(spin->SpinnerFloat(), 31.0f);
    SendMessageA(spinner, GetParam().message, GetParam().wParam, At(UPPER_HALF_Y - 20));
    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 10.0f);
    EXPECT_EQ(Text(edit), "10.0");
    // Sending these messages does not itself take the capture away, so the spinner has to release
    // it on each of these paths.
    EXPECT_EQ(GetCapture(), nullptr);
    // The restored value is announced before the end that drops the change.
    EXPECT_EQ(ReceivedNotes(), (Notes{SpinBegin(), SpinChange(), SpinChange(), SpinChange(), SpinEnd(0)}));

    ClearNotes();
    Lift(UPPER_HALF_Y - 20);
    // The button release and further moves still come after a cancel, and neither may start a
    // second end or move the value.
    Move(0);
    EXPECT_TRUE(ReceivedNotes().empty()) << "the press is over";
}

// Timer messages are sent by hand, so the test does not wait for the real repeat delay. The press
// gives 11 and the two repeats 12 and 13 before the cancel restores 10.
TEST_P(SpinnerCancelTest, EndsAHeldArrowAndItsRepeats) {
    MakeField(SIZE);
    Press(UPPER_HALF_Y);
    SendMessageA(spinner, WM_TIMER, standin::controls::SPINNER_REPEAT_TIMER, 0);
    SendMessageA(spinner, WM_TIMER, standin::controls::SPINNER_REPEAT_TIMER, 0);
    ASSERT_FLOAT_EQ(spin->SpinnerFloat(), 13.0f);
    SendMessageA(spinner, GetParam().message, GetParam().wParam, At(UPPER_HALF_Y));
    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 10.0f);
    EXPECT_EQ(GetCapture(), nullptr);
    // KillTimer returns FALSE when the window has no timer with this id, which shows that the
    // cancel has already removed it.
    EXPECT_FALSE(KillTimer(spinner, standin::controls::SPINNER_REPEAT_TIMER)) << "the repeat stopped";
    // Three steps, then the restored value.
    Notes expected = {SpinBegin(), SpinChange(), SpinChange(), SpinChange(), SpinChange(), SpinEnd(0)};
    EXPECT_EQ(ReceivedNotes(), expected);

    ClearNotes();
    // KillTimer does not remove a WM_TIMER that is already in the queue, so one can still arrive
    // after the cancel and has to be ignored.
    SendMessageA(spinner, WM_TIMER, standin::controls::SPINNER_REPEAT_TIMER, 0);
    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 10.0f);
    EXPECT_TRUE(ReceivedNotes().empty()) << "a late timer message steps nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerCancelTest, ::testing::ValuesIn(CANCEL_CASES),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

// At the maximum of 15 the press changes nothing, so the cancel has no value to restore and sends
// no change note before its end.
TEST_F(SpinnerTest, CancelledClickWithoutChangeOnlyEnds) {
    MakeField(MATERIAL_ID);
    spin->SpinnerSetInt(15, 0);
    Press(UPPER_HALF_Y);
    SendMessageA(spinner, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(ReceivedNotes(), (Notes{SpinBegin(), SpinEnd(0)}));
}

// Each key press is a complete action with its own begin, change and end, so three keys give nine
// notes. The value goes 5, 6, 7, 6.
TEST_F(SpinnerTest, ArrowKeysStepLikeClicks) {
    MakeField(MATERIAL_ID);
    // A dialog uses the arrow keys to move between its controls unless the focused control asks
    // for them here.
    EXPECT_NE(SendMessageA(spinner, WM_GETDLGCODE, VK_UP, 0) & DLGC_WANTARROWS, 0);
    SendMessageA(spinner, WM_KEYDOWN, VK_UP, 1);
    SendMessageA(spinner, WM_KEYDOWN, VK_UP, 1);
    SendMessageA(spinner, WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(spin->SpinnerInt(), 6);
    Notes click = {SpinBegin(), SpinChange(), SpinEnd(1)};
    Notes expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), click.begin(), click.end());
    EXPECT_EQ(ReceivedNotes(), expected);
}

// A dialog takes Escape as its own cancel command unless the focused control wants all keys. The
// spinner therefore claims them only while it is pressed, and takes the focus so that the key
// comes to it; at rest, Escape must still close the dialog.
TEST_F(SpinnerTest, EscapeReachesAPressedSpinnerInADialog) {
    MakeField(MATERIAL_ID);
    EXPECT_EQ(SendMessageA(spinner, WM_GETDLGCODE, VK_ESCAPE, 0) & DLGC_WANTALLKEYS, 0);
    Press(UPPER_HALF_Y);
    EXPECT_EQ(GetFocus(), spinner);
    EXPECT_NE(SendMessageA(spinner, WM_GETDLGCODE, VK_ESCAPE, 0) & DLGC_WANTALLKEYS, 0);
    Lift(UPPER_HALF_Y);
}

// Windows keeps real mouse input from a disabled window, but SendMessage goes straight to its
// procedure, so this exercises the spinner's own check.
TEST_F(SpinnerTest, DisabledSpinnerIgnoresTheMouse) {
    MakeField(MATERIAL_ID);
    EnableWindow(spinner, FALSE);
    Press(UPPER_HALF_Y);
    Move(UPPER_HALF_Y - 20);
    Lift(UPPER_HALF_Y - 20);
    SendMessageA(spinner, WM_KEYDOWN, VK_UP, 1);
    EXPECT_EQ(spin->SpinnerInt(), 5);
    EXPECT_TRUE(ReceivedNotes().empty());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SpinnerTest, DisablingDuringAPressCancelsIt) {
    MakeField(MATERIAL_ID);
    Press(UPPER_HALF_Y);
    // Disabling a window makes Windows send it WM_CANCELMODE, one of the cancelling messages
    // above. The value goes 5, 6, 5, with a change note for each of the two moves.
    EnableWindow(spinner, FALSE);
    EXPECT_EQ(spin->SpinnerInt(), 5);
    EXPECT_EQ(ReceivedNotes(), (Notes{SpinBegin(), SpinChange(), SpinChange(), SpinEnd(0)}));
    EXPECT_EQ(GetCapture(), nullptr);
}

// One call to a setter on a fresh field. The notes list is empty if notify is 0 or if the clamped
// value equals the current one.
struct SetCase {
    const char* name;
    FieldSetup field;
    double set;
    int notify;
    double expected;
    const char* text;
    Notes notes;
};

// The value is clamped before it is compared and shown: 40 becomes 15, and 0.0 in the 1 to 100
// field becomes 1.0. The text has one decimal but the value keeps its precision, so 12.34 shows as
// 12.3. Setting 5 over 5 sends nothing even with notify on.
const SetCase SET_CASES[] = {
    {"int quietly", MATERIAL_ID, 9, 0, 9, "9", {}},
    {"int with notice", MATERIAL_ID, 9, 1, 9, "9", {SpinChange()}},
    {"int above range", MATERIAL_ID, 40, 1, 15, "15", {SpinChange()}},
    {"int below range", OBJECT_ID, -1, 0, 0, "0", {}},
    {"int unchanged", MATERIAL_ID, 5, 1, 5, "5", {}},
    {"float quietly", THRESHOLD, 12.34, 0, 12.34, "12.3", {}},
    {"float with notice", THRESHOLD, 255.0, 1, 255.0, "255.0", {SpinChange()}},
    {"float above range", SIZE, 1000.0, 0, 100.0, "100.0", {}},
    {"float below range", SIZE, 0.0, 1, 1.0, "1.0", {SpinChange()}},
};

class SpinnerSetTest : public SpinnerFieldTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SpinnerSetTest, ClampsShowsAndNotifiesOnlyWhenAsked) {
    const SetCase& c = GetParam();
    MakeField(c.field);
    if (c.field.kind == EDIT_KIND_INT)
        spin->SpinnerSetInt(static_cast<int>(c.set), c.notify);
    else
        spin->SpinnerSetFloat(static_cast<float>(c.set), c.notify);
    EXPECT_FLOAT_EQ(static_cast<float>(Value()), static_cast<float>(c.expected));
    EXPECT_EQ(Text(edit), c.text);
    EXPECT_EQ(ReceivedNotes(), c.notes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpinnerSetTest, ::testing::ValuesIn(SET_CASES),
                         [](const ::testing::TestParamInfo<SetCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Without the last argument a new range leaves 100 standing outside 0 to 15; with it the value
// moves to the nearest limit. The float range call works on an integer field too, taking 15 up to
// 20, and none of these calls notifies the parent.
TEST_F(SpinnerTest, NewRangeClampsTheValueOnlyWhenAsked) {
    MakeField(OBJECT_ID);
    spin->SpinnerSetIntRange(0, 15, 0);
    EXPECT_EQ(spin->SpinnerInt(), 100);
    spin->SpinnerSetIntRange(0, 15, 1);
    EXPECT_EQ(spin->SpinnerInt(), 15);
    EXPECT_EQ(Text(edit), "15");
    spin->SpinnerSetFloatRange(20.0f, 30.0f, 1);
    EXPECT_EQ(spin->SpinnerInt(), 20);
    EXPECT_TRUE(ReceivedNotes().empty());
}

TEST_F(SpinnerTest, IntOfAFloatFieldIsRounded) {
    MakeField({EDIT_KIND_FLOAT, -10.0, 10.0, 0.0});
    // Halves round away from zero. The -2.5 case settles this, since adding 0.5 and rounding down,
    // or rounding halves to even, would give -2.
    const float values[] = {2.4f, 2.6f, -2.5f, 9.5f};
    const int rounded[] = {2, 3, -3, 10};
    for (int i = 0; i < 4; ++i) {
        spin->SpinnerSetFloat(values[i], 0);
        EXPECT_EQ(spin->SpinnerInt(), rounded[i]) << values[i];
    }
}

TEST_F(SpinnerTest, IntegerFieldKeepsWholeNumbers) {
    MakeField(OBJECT_ID);
    // A float given to an integer field is rounded and not cut off, so 7.6 is stored as 8.
    spin->SpinnerSetFloat(7.6f, 0);
    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 8.0f);
    EXPECT_EQ(Text(edit), "8");
}

TEST_F(SpinnerTest, RepeatedFloatStepsLeaveNoResidue) {
    MakeField({EDIT_KIND_FLOAT, 0.0, 10.0, 0.0});
    for (int i = 0; i < 3; ++i) {
        Press(UPPER_HALF_Y);
        Lift(UPPER_HALF_Y);
    }
    // Compares exactly on purpose: EXPECT_FLOAT_EQ would forgive a difference of a few units in
    // the last place, which is the residue this test looks for.
    EXPECT_EQ(spin->SpinnerFloat(), 0.3f);
}

const COLORREF KEY_MARK = standin::controls::KEY_MARK_COLOR;

TEST_F(SpinnerTest, KeyMarkShowsRedOnTheSpinnerAndAroundTheField) {
    MakeField(THRESHOLD);
    // Neither window may show the mark's colour beforehand, or the counts below would prove
    // nothing.
    EXPECT_EQ(CountColor(Snapshot(spinner, WM_PRINTCLIENT, PRF_CLIENT), KEY_MARK), 0);
    EXPECT_NE(Snapshot(edit, WM_PRINT, PRF_NONCLIENT).at(0), KEY_MARK);

    spin->SpinnerShowKeyMark(1);
    EXPECT_GT(CountColor(Snapshot(spinner, WM_PRINTCLIENT, PRF_CLIENT), KEY_MARK), 2 * FIELD_HEIGHT);
    std::vector<COLORREF> field = Snapshot(edit, WM_PRINT, PRF_NONCLIENT);
    // The first and last pixels are opposite corners of the edit box, so the mark has to reach
    // round the whole frame.
    EXPECT_EQ(field.at(0), KEY_MARK);
    EXPECT_EQ(field.back(), KEY_MARK);

    spin->SpinnerShowKeyMark(0);
    EXPECT_EQ(CountColor(Snapshot(spinner, WM_PRINTCLIENT, PRF_CLIENT), KEY_MARK), 0);
    EXPECT_NE(Snapshot(edit, WM_PRINT, PRF_NONCLIENT).at(0), KEY_MARK);
    EXPECT_TRUE(ReceivedNotes().empty());
}

TEST_F(SpinnerTest, DisabledSpinnerDrawsGreyArrows) {
    MakeField(THRESHOLD);
    COLORREF text = GetSysColor(COLOR_BTNTEXT);
    COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    // If the colour scheme used one colour for both, the counts below could not tell the two
    // states apart.
    ASSERT_NE(text, grey);
    std::vector<COLORREF> enabled = Snapshot(spinner, WM_PRINTCLIENT, PRF_CLIENT);
    EnableWindow(spinner, FALSE);
    std::vector<COLORREF> disabled = Snapshot(spinner, WM_PRINTCLIENT, PRF_CLIENT);
    // The edges look the same either way; only the arrows change colour.
    EXPECT_LT(CountColor(disabled, text), CountColor(enabled, text));
    // Compares counts instead of expecting zero, because other parts of the drawing may use the
    // same system colours.
    EXPECT_GT(CountColor(disabled, grey), CountColor(enabled, grey));
}

}  // namespace
