// Typing into the edit field of a spinner: Enter or leaving the field commits
// the value, clamped, with a change and a commit notice; bad text is undone;
// in a dialog the commit's Enter does not also press the default button.
#include <algorithm>

#include "dialog_template.h"
#include "spinner_field.h"

namespace {

// ENTER and LEAVE type the text character by character; SET_TEXT_AND_ENTER replaces it in one
// call, so the field has to notice text that did not come from the keyboard.
enum class Finish { ENTER, LEAVE, SET_TEXT_AND_ENTER };

// `expected` is the value the spinner holds and `text` what the field shows, which can differ:
// 12.34 is kept whole but shown as "12.3". When `commits` is false, both are the field's starting
// value and no notice is expected.
struct CommitCase {
    const char* name;
    FieldSetup field;
    const char* typed;
    Finish finish;
    double expected;
    const char* text;
    bool commits;
};

// The starting 3 lies inside the range and is what refused text such as "abc" must fall back to,
// while 20 is cut to 15 and -4 raised to 0.
const FieldSetup MATERIAL_ID = {EDIT_KIND_INT, 0, 15, 3};
const FieldSetup OBJECT_ID = {EDIT_KIND_INT, 0, 65535, 3};
const FieldSetup THRESHOLD = {EDIT_KIND_FLOAT, 0.0, 255.0, 100.0};
// The minimum of 1 is above zero, so a typed "0" becomes 1.0; "1e3" reads as 1000 and is cut to
// 100.0.
const FieldSetup SIZE = {EDIT_KIND_FLOAT, 1.0, 100.0, 10.0};

const CommitCase COMMIT_CASES[] = {
    {"int by Enter", MATERIAL_ID, "7", Finish::ENTER, 7, "7", true},
    {"int by leaving", MATERIAL_ID, "7", Finish::LEAVE, 7, "7", true},
    {"int set text", MATERIAL_ID, "12", Finish::SET_TEXT_AND_ENTER, 12, "12", true},
    {"int above range", MATERIAL_ID, "20", Finish::ENTER, 15, "15", true},
    {"int below range", MATERIAL_ID, "-4", Finish::LEAVE, 0, "0", true},
    {"int from a fraction", OBJECT_ID, "3.6", Finish::ENTER, 4, "4", true},
    {"int same value typed", MATERIAL_ID, "3", Finish::ENTER, 3, "3", true},
    {"int letters", MATERIAL_ID, "abc", Finish::ENTER, 3, "3", false},
    {"int empty", MATERIAL_ID, "", Finish::LEAVE, 3, "3", false},
    {"int trailing garbage", OBJECT_ID, "5x", Finish::ENTER, 3, "3", false},
    {"float by Enter", THRESHOLD, "12.34", Finish::ENTER, 12.34, "12.3", true},
    {"float by leaving", THRESHOLD, "200", Finish::LEAVE, 200.0, "200.0", true},
    {"float with spaces", THRESHOLD, " 42 ", Finish::ENTER, 42.0, "42.0", true},
    {"float exponent above range", SIZE, "1e3", Finish::ENTER, 100.0, "100.0", true},
    {"float below range", SIZE, "0", Finish::LEAVE, 1.0, "1.0", true},
    {"float not a number", SIZE, "nan", Finish::ENTER, 10.0, "10.0", false},
    {"float infinite", SIZE, "inf", Finish::ENTER, 10.0, "10.0", false},
    {"float bad set text", SIZE, "1.2.3", Finish::SET_TEXT_AND_ENTER, 10.0, "10.0", false},
};

class EditCommitTest : public SpinnerFieldTest, public ::testing::WithParamInterface<CommitCase> {
protected:
    // The base set-up has to come first, since the button is made as a child of the parent window.
    // The button gives the focus somewhere to go when a case leaves the field.
    void SetUp() override {
        SpinnerFieldTest::SetUp();
        other = MakeControl("BUTTON", 77, 120, 10, 50, 20);
    }

    // Selecting everything first makes the first character replace the old text. Empty text sends
    // no characters, so a backspace deletes the selection instead; without it the field would keep
    // its old text and the empty case would test nothing.
    void Type(const char* text) {
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        for (const char* c = text; *c; ++c) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(*c), 1);
        if (!*text) SendMessageA(edit, WM_CHAR, VK_BACK, 1);
    }

    // The key down and the character that TranslateMessage makes of it.
    void PressEnter() {
        // Both messages are sent by hand because SendMessage bypasses the message loop where
        // TranslateMessage would make the second from the first.
        SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
        SendMessageA(edit, WM_CHAR, '\r', 1);
    }

    HWND other = nullptr;
};

// Runs one row of the table: make the field, enter the text, finish as the row says, then compare
// value, shown text and notices. A second visit to the field without typing must then stay silent,
// after a commit as well as after a refusal.
TEST_P(EditCommitTest, TakesTheClampedValueOrRestoresTheShownOne) {
    const CommitCase& c = GetParam();
    MakeField(c.field);
    switch (c.finish) {
    case Finish::ENTER:
        Type(c.typed);
        PressEnter();
        break;
    case Finish::LEAVE:
        Type(c.typed);
        SetFocus(other);
        break;
    case Finish::SET_TEXT_AND_ENTER:
        SetFocus(edit);
        SetWindowTextA(edit, c.typed);
        PressEnter();
        break;
    }
    // The spinner hands out floats, so both sides are narrowed to float; 12.34 as a double would
    // not equal the float nearest to it.
    EXPECT_FLOAT_EQ(static_cast<float>(Value()), static_cast<float>(c.expected));
    EXPECT_EQ(Text(edit), c.text);
    // The order matters: the change notice comes before the commit notice. Typing the value
    // already held, as in "int same value typed", still brings both.
    EXPECT_EQ(ReceivedNotes(), c.commits ? (Notes{SpinChange(), EditCommit()}) : Notes{});

    // Notices of the commit itself are dropped here, so that whatever arrives below comes from the
    // second visit.
    ClearNotes();
    SetFocus(edit);
    SetFocus(other);
    EXPECT_TRUE(ReceivedNotes().empty()) << "leaving an untouched field commits nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, EditCommitTest, ::testing::ValuesIn(COMMIT_CASES),
                         [](const ::testing::TestParamInfo<CommitCase>& info) {
                             std::string name = info.param.name;
                             // GoogleTest does not accept spaces in the names of parameterised
                             // tests.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

using EditTest = SpinnerFieldTest;

// After Enter on "9" the selection must run from 0 to 1, the whole one-character text, so that the
// next typed character replaces it.
TEST_F(EditTest, EnterSelectsTheCommittedTextForTheNextValue) {
    MakeField(MATERIAL_ID);
    SetFocus(edit);
    SetWindowTextA(edit, "9");
    SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 1u);
}

// Character 1 is what Ctrl+A produces. The caret starts inside "100.0" after two characters; if
// the key did not select everything, typing would give "1042.50.0", which is no number, and the
// value would not become 42.5.
TEST_F(EditTest, ControlASelectsAllForRetyping) {
    MakeField(THRESHOLD);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 2, 2);
    SendMessageA(edit, WM_CHAR, 1, 1);
    for (char c : std::string("42.5")) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
    SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_FLOAT_EQ(spin->SpinnerFloat(), 42.5f);
}

// Enter in the field of a disabled spinner puts the old text "3" back, and the parent hears
// nothing, although the edit field itself is still enabled.
TEST_F(EditTest, DisabledSpinnerTakesNoTypedValue) {
    MakeField(MATERIAL_ID);
    EnableWindow(spinner, FALSE);
    SetFocus(edit);
    SetWindowTextA(edit, "9");
    SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(spin->SpinnerInt(), 3);
    EXPECT_EQ(Text(edit), "3");
    EXPECT_TRUE(ReceivedNotes().empty());
}

// No spinner is attached here, so neither Enter nor the loss of focus may touch the text or notify
// the parent.
TEST_F(EditTest, FieldWithoutSpinnerIsAPlainEdit) {
    HWND loose = MakeControl("CustEdit", 1031, 10, 40, EDIT_WIDTH, FIELD_HEIGHT);
    SetFocus(loose);
    SendMessageA(loose, WM_CHAR, '4', 1);
    SendMessageA(loose, WM_KEYDOWN, VK_RETURN, 1);
    SetFocus(Parent());
    EXPECT_EQ(Text(loose), "4");
    EXPECT_TRUE(ReceivedNotes().empty());
}

// The spinner still has an attached edit field that no longer exists. Setting the value with a
// second argument of 1 must store 8 and send its change notice all the same.
TEST_F(EditTest, DestroyedFieldLeavesTheSpinnerWorking) {
    MakeField(MATERIAL_ID);
    DestroyWindow(edit);
    spin->SpinnerSetInt(8, 1);
    EXPECT_EQ(spin->SpinnerInt(), 8);
    EXPECT_EQ(ReceivedNotes(), (Notes{SpinChange()}));
}

// In a dialog the Enter key first goes through the dialog manager, which
// presses the default button unless the focused control asks for the key.
struct DialogEnterCase {
    const char* name;
    // Whether the spinner is attached to the edit field; this decides if the field claims Enter or
    // leaves it to the OK button.
    bool attached;
    Notes notes;
};

const DialogEnterCase DIALOG_ENTER_CASES[] = {
    {"CommitsWithoutPressingOk", true,
     {{MSG_SPINNER_CHANGE, DIALOG_SPINNER_ID, 0}, {MSG_EDIT_COMMIT, DIALOG_SPINNER_ID, 0}}},
    {"UnattachedFieldLeavesEnterToOk", false, {{WM_COMMAND, IDOK, BN_CLICKED}}},
};

class DialogEnterTest : public ControlsTest, public ::testing::WithParamInterface<DialogEnterCase> {};

// Sends one Enter key through the dialog manager and checks who took it. An attached field commits
// 6 and keeps the key from OK; an unattached one lets the key become a click on OK, and the
// spinner stays at 2.
TEST_P(DialogEnterTest, EnterInTheField) {
    HWND dialog = CreateFieldDialog(Parent());
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOWNOACTIVATE);
    HWND edit = GetDlgItem(dialog, DIALOG_EDIT_ID);
    ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, DIALOG_SPINNER_ID));
    ASSERT_NE(spin, nullptr);
    if (GetParam().attached) spin->SpinnerAttachEdit(edit, EDIT_KIND_INT);
    spin->SpinnerSetIntRange(0, 15, 0);
    spin->SpinnerSetInt(2, 0);
    SetFocus(edit);
    SetWindowTextA(edit, "6");
    // Showing the dialog, moving the focus and setting the text may have left notices behind; the
    // comparison below is about the key alone.
    ClearNotes();

    // The message is built by hand and given to IsDialogMessageA directly, so the test needs
    // neither a message queue nor a real key press.
    MSG enter = {edit, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageA(dialog, &enter));
    EXPECT_EQ(ReceivedNotes(), GetParam().notes);
    EXPECT_EQ(spin->SpinnerInt(), GetParam().attached ? 6 : 2);

    // The interface is released separately, because destroying the dialog does not release it.
    ReleaseISpinner(spin);
    DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogEnterTest, ::testing::ValuesIn(DIALOG_ENTER_CASES),
                         [](const ::testing::TestParamInfo<DialogEnterCase>& info) { return info.param.name; });

}  // namespace
