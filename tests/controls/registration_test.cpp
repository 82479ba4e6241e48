// The classes belong to the core library and are global, so templates of any
// module can name them; the interfaces bind only to windows of their class.
#include "controls_fixture.h"
#include "dialog_template.h"

namespace {

const char* const CLASS_NAMES[] = {"CustEdit", "SpinnerControl", "ColorSwatch"};

using RegistrationTest = ControlsTest;

// Looks the classes up under the core library's module rather than this program's, then checks the
// style bit that lets other modules create windows of them by name.
TEST_F(RegistrationTest, ClassesAreGlobalClassesOfTheCoreLibrary) {
    ASSERT_NE(CoreModule(), nullptr);
    for (const char* name : CLASS_NAMES) {
        WNDCLASSEXA info = {};
        info.cbSize = sizeof info;
        // The failing class is named in the output, and the assertion ends the test because `info`
        // would hold nothing to check.
        ASSERT_TRUE(GetClassInfoExA(CoreModule(), name, &info)) << name;
        EXPECT_NE(info.style & CS_GLOBALCLASS, 0u) << name;
    }
}

// The count must rise by two for two further calls, even though the second passes a handle that
// belongs to no module. A spinner made afterwards shows that the classes still work.
TEST_F(RegistrationTest, InitialisingAgainCountsAndKeepsTheClassesWorking) {
    int before = standin::CustomControlsInitCount();
    InitCustomControls(ThisProgram());
    InitCustomControls(reinterpret_cast<HINSTANCE>(0x1234));
    EXPECT_EQ(standin::CustomControlsInitCount(), before + 2);
    HWND spinner = MakeControl("SpinnerControl", 5, 0, 0, SPINNER_WIDTH, FIELD_HEIGHT);
    ISpinnerControl* spin = GetISpinner(spinner);
    ASSERT_NE(spin, nullptr);
    spin->SpinnerSetInt(7, 0);
    EXPECT_EQ(spin->SpinnerInt(), 7);
    ReleaseISpinner(spin);
}

// Uses the dialog template, where the classes are found by name from this program's module, and
// then drives the controls through their interfaces. The value 2.5 reaching the edit field as
// "2.5" shows that attaching works for controls the dialog manager made.
TEST_F(RegistrationTest, DialogTemplateOfThisProgramMakesAllThree) {
    HWND dialog = CreateFieldDialog(Parent());
    ASSERT_NE(dialog, nullptr);
    HWND edit = GetDlgItem(dialog, DIALOG_EDIT_ID);
    ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog, DIALOG_SPINNER_ID));
    // The colour given here is the one the swatch must report back below.
    IColorSwatch* swatch = GetIColorSwatch(GetDlgItem(dialog, DIALOG_SWATCH_ID), RGB(1, 2, 3), "Title");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(swatch, nullptr);
    spin->SpinnerAttachEdit(edit, EDIT_KIND_FLOAT);
    spin->SpinnerSetFloat(2.5f, 0);
    EXPECT_EQ(Text(edit), "2.5");
    EXPECT_EQ(swatch->SwatchColor(), RGB(1, 2, 3));
    ReleaseISpinner(spin);
    ReleaseIColorSwatch(swatch);
    DestroyWindow(dialog);
}

// The two flags say which of the interfaces the window should yield. No row has both, and a
// missing window or a class of another kind yields neither.
struct BindCase {
    const char* name;
    const char* className;  // null: no window at all
    bool spinner;
    bool swatch;
};

const BindCase BIND_CASES[] = {
    {"NoWindow", nullptr, false, false},
    {"Button", "BUTTON", false, false},
    {"PlatformEdit", "EDIT", false, false},
    {"CustEdit", "CustEdit", false, false},
    {"Spinner", "SpinnerControl", true, false},
    {"Swatch", "ColorSwatch", false, true},
};

class BindTest : public ControlsTest, public ::testing::WithParamInterface<BindCase> {};

// Asks for both interfaces on the same window, whatever its class, and expects null from the one
// that does not fit. The null results go to the release functions too, which ignore them.
TEST_P(BindTest, InterfacesOnlyForTheirOwnClass) {
    HWND window = GetParam().className ? MakeControl(GetParam().className, 7, 0, 0, 20, 16) : nullptr;
    ISpinnerControl* spin = GetISpinner(window);
    IColorSwatch* swatch = GetIColorSwatch(window, 0, "x");
    EXPECT_EQ(spin != nullptr, GetParam().spinner);
    EXPECT_EQ(swatch != nullptr, GetParam().swatch);
    ReleaseISpinner(spin);
    ReleaseIColorSwatch(swatch);
}

INSTANTIATE_TEST_SUITE_P(Cases, BindTest, ::testing::ValuesIn(BIND_CASES),
                         [](const ::testing::TestParamInfo<BindCase>& info) { return info.param.name; });

// Asking twice for the same spinner gives the same pointer, and the two requests take two
// releases. The first release must leave the object usable, since the test goes on through `spin`,
// and the object must also survive its window.
TEST_F(RegistrationTest, InterfaceIsOnePerWindowAndOutlivesIt) {
    HWND spinner = MakeControl("SpinnerControl", 5, 0, 0, SPINNER_WIDTH, FIELD_HEIGHT);
    HWND swatchWindow = MakeControl("ColorSwatch", 6, 0, 20, 40, FIELD_HEIGHT);
    ISpinnerControl* spin = GetISpinner(spinner);
    ISpinnerControl* again = GetISpinner(spinner);
    // A null title is accepted here.
    IColorSwatch* swatch = GetIColorSwatch(swatchWindow, RGB(4, 5, 6), nullptr);
    EXPECT_EQ(spin, again);
    ReleaseISpinner(again);

    spin->SpinnerSetInt(12, 0);
    DestroyWindow(spinner);
    DestroyWindow(swatchWindow);
    // The second argument asks for a change notice. The value still moves from 12 to 13, but with
    // the window gone there is no one to send the notice for.
    spin->SpinnerSetInt(13, 1);
    EXPECT_EQ(spin->SpinnerInt(), 13);
    EXPECT_EQ(swatch->SwatchColor(), RGB(4, 5, 6));
    EXPECT_TRUE(ReceivedNotes().empty()) << "a control without a window tells nobody";
    ReleaseISpinner(spin);
    ReleaseIColorSwatch(swatch);
    ReleaseISpinner(spin);  // once too often: ignored
}

TEST_F(RegistrationTest, ReleasingWhatWasNotHandedOutIsIgnored) {
    ReleaseISpinner(nullptr);
    ReleaseIColorSwatch(nullptr);
    // A complete implementation of the interface that GetISpinner never returned. It lives on the
    // stack, so a release that tried to delete it would free memory the heap does not own.
    class Foreign : public ISpinnerControl {
    public:
        void SpinnerAttachEdit(HWND, int) override {}
        void SpinnerSetIntRange(int, int, int) override {}
        void SpinnerSetFloatRange(float, float, int) override {}
        void SpinnerSetInt(int, int) override {}
        void SpinnerSetFloat(float, int) override {}
        int SpinnerInt() override { return 0; }
        float SpinnerFloat() override { return 0; }
        void SpinnerShowKeyMark(int) override {}
    } foreign;
    ReleaseISpinner(&foreign);
}

}  // namespace
