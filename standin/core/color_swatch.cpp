// ColorSwatch: a patch of colour. A click (or Space while it has the focus)
// opens the platform's colour chooser under the swatch's title; a chosen
// colour becomes the swatch's.
#include <windows.h>
#include <commdlg.h>

#include <new>
#include <set>
#include <string>

#include "custom_controls_internal.h"
#include "standin_core.h"

namespace standin {
namespace controls {
namespace {

ATOM swatchAtom = 0;

typedef bool (*ColorChooser)(HWND owner, const char* title, COLORREF* color);

// For WM_INITDIALOG, lParam points to the CHOOSECOLORA request, whose lCustData carries the title.
// Returning 0 leaves the message to the chooser's own handling.
UINT_PTR CALLBACK ChooserHook(HWND chooser, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const CHOOSECOLORA* request = reinterpret_cast<const CHOOSECOLORA*>(lParam);
        const char* title = request ? reinterpret_cast<const char*>(request->lCustData) : nullptr;
        if (title) SetWindowTextA(chooser, title);
    }
    return 0;
}

bool PlatformChooser(HWND owner, const char* title, COLORREF* color) {
    // Static because the chooser writes the user's custom colours back here, so they last from one
    // opening to the next and are shared by all swatches.
    static COLORREF customColors[16] = {
        0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
        0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    };
    CHOOSECOLORA request = {};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.rgbResult = *color;
    request.lpCustColors = customColors;
    // CC_RGBINIT makes the chooser start at rgbResult, and without CC_ENABLEHOOK the hook that
    // sets the title would not be called.
    request.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK;
    request.lCustData = reinterpret_cast<LPARAM>(title);
    request.lpfnHook = ChooserHook;
    // Cancelling and failing look the same here, and both leave *color as it was.
    if (!ChooseColorA(&request)) return false;
    *color = request.rgbResult & 0xFFFFFF;
    return true;
}

ColorChooser chooser = PlatformChooser;

// Half way between `color` and the dialog face: the look of a disabled swatch.
COLORREF Greyed(COLORREF color) {
    // The weights add up to 100, so grey stays within 0 to 255. Pure red gives 255 * 30 / 100 =
    // 76, and over a face channel of 240 the result is (76 + 240) / 2 = 158.
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    int grey = (GetRValue(color) * 30 + GetGValue(color) * 59 + GetBValue(color) * 11) / 100;
    return RGB((grey + GetRValue(face)) / 2, (grey + GetGValue(face)) / 2, (grey + GetBValue(face)) / 2);
}

// The state is reached in two ways: from the window through its user data (Of), and from an
// interface pointer through the `live` set (Live). It can be without a window, which is why
// Window() is tested before use.
class SwatchState final : public IColorSwatch, public ControlState {
public:
    explicit SwatchState(HWND window) : ControlState(window) { live.insert(this); }
    ~SwatchState() override { live.erase(this); }

    // The class is checked first because another class's user data could hold anything. The answer
    // is also null once WM_NCDESTROY has cleared the slot.
    static SwatchState* Of(HWND window) {
        if (!IsWindowOfClass(window, swatchAtom)) return nullptr;
        return reinterpret_cast<SwatchState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    // The pointer is only looked up by value, never followed, so null or a swatch already
    // destroyed gives null.
    static SwatchState* Live(IColorSwatch* swatch) {
        auto found = live.find(swatch);
        return found == live.end() ? nullptr : static_cast<SwatchState*>(*found);
    }

    // The mask drops the COLORREF's top byte. With notify 0 the colour changes without a message
    // to the parent.
    void SwatchSetColor(COLORREF newColor, int notify) override {
        Busy busy(this);
        color = newColor & 0xFFFFFF;
        Redraw();
        if (notify) Notify(MSG_SWATCH_CHANGE);
    }
    COLORREF SwatchColor() override { return color; }

    void SetTitle(const char* newTitle) {
        // Null and "" are kept apart: a null title leaves the chooser its own caption, while an
        // empty one replaces it.
        hasTitle = newTitle != nullptr;
        title = newTitle ? newTitle : "";
    }

    // The messages go out in a fixed order: BEGIN, then CHANGE if a colour was taken, then END
    // with 1 or 0. A false answer to BEGIN or CHANGE stops the sequence there.
    void Choose() {
        // The chooser runs its own message loop, so `choosing` keeps a second request from opening
        // another one.
        if (choosing || !Window() || !IsWindowEnabled(Window())) return;
        Busy busy(this);
        SetFocus(Window());
        if (!Notify(MSG_SWATCH_BEGIN)) return;
        COLORREF chosen = color;
        choosing = true;
        // The owner is the top-level window, since the swatch is only a child in it. `chosen` is a
        // copy, so a cancelled choice leaves `color` alone.
        bool taken = chooser(GetAncestor(Window(), GA_ROOT), hasTitle ? title.c_str() : nullptr, &chosen);
        choosing = false;
        // The window can be destroyed while the chooser's loop runs.
        if (!Window()) return;
        if (taken) {
            color = chosen & 0xFFFFFF;
            Redraw();
            if (!Notify(MSG_SWATCH_CHANGE)) return;
        }
        Notify(MSG_SWATCH_END, taken ? 1 : 0);
    }

    void Paint(HDC dc) const {
        RECT client = {};
        GetClientRect(Window(), &client);
        bool enabled = IsWindowEnabled(Window()) != 0;
        RECT inside = client;
        // BF_ADJUST shrinks `inside` to the area within the edge, so the fill does not cover the
        // border.
        DrawEdge(dc, &inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        HBRUSH fill = CreateSolidBrush(enabled ? color : Greyed(color));
        FillRect(dc, &inside, fill);
        DeleteObject(fill);
        if (enabled && GetFocus() == Window()) {
            RECT focus = inside;
            InflateRect(&focus, -1, -1);
            DrawFocusRect(dc, &focus);
        }
    }

    void Redraw() const {
        if (Window()) InvalidateRect(Window(), nullptr, FALSE);
    }

private:
    static std::set<IColorSwatch*> live;

    COLORREF color = 0;
    std::string title;
    bool hasTitle = false;
    bool choosing = false;
};

std::set<IColorSwatch*> SwatchState::live;

LRESULT SwatchMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SwatchState* state;
    LRESULT result;
    // The cases below use `state` without a null test, so they rely on a false answer here meaning
    // that it was set.
    if (HandleCommonMessage(window, message, wParam, lParam, &state, &result)) return result;
    switch (message) {
    case WM_LBUTTONDOWN:
        state->Choose();
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            state->Choose();
            return 0;
        }
        break;
    // Focus and enabling both change what Paint draws.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        state->Redraw();
        return 0;
    case WM_NCDESTROY:
        // The slot is cleared first, so Of cannot find the state once its window is going. `state`
        // is not used after WindowGone.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        state->WindowGone();
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Nothing may leave a window procedure.
LRESULT CALLBACK SwatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return AnswerOrFail<LRESULT>(0, [&] { return SwatchMessage(window, message, wParam, lParam); });
}

}  // namespace

void RegisterSwatch() {
    // A failed registration leaves the atom 0, so the next call tries again.
    if (swatchAtom) return;
    WNDCLASSEXA swatchClass = {};
    swatchClass.cbSize = sizeof swatchClass;
    // CS_GLOBALCLASS lets dialogs of other modules in the process create the class by name.
    swatchClass.style = CS_GLOBALCLASS;
    swatchClass.lpfnWndProc = SwatchProc;
    swatchClass.hInstance = CoreInstance();
    swatchClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND));
    swatchClass.lpszClassName = SWATCH_CLASS;
    swatchAtom = RegisterClassExA(&swatchClass);
}

}  // namespace controls

void SetColorChooserForTests(bool (*testChooser)(HWND owner, const char* title, COLORREF* color)) {
    controls::chooser = testChooser ? testChooser : controls::PlatformChooser;
}

}  // namespace standin

IColorSwatch* GetIColorSwatch(HWND swatch, COLORREF color, const char* title) {
    return standin::AnswerOrFail<IColorSwatch*>(nullptr, [&]() -> IColorSwatch* {
        standin::controls::SwatchState* state = standin::controls::SwatchState::Of(swatch);
        if (!state) return nullptr;
        // This comes before HandOut, so a failed copy does not leave the swatch handed out to a
        // caller who got null.
        state->SetTitle(title);  // the title's copy is all that can fail
        state->SwatchSetColor(color, 0);
        state->HandOut();
        return state;
    });
}

void ReleaseIColorSwatch(IColorSwatch* swatch) {
    if (standin::controls::SwatchState* state = standin::controls::SwatchState::Live(swatch)) state->TakeBack();
}
