// What the three custom controls share inside the core library: their class
// names and registration, the per-window state that their interfaces are,
// and the few calls between an edit field and the spinner it belongs to.
#pragma once

#include <windows.h>

#include <new>

#include "core_module.h"
#include "no_throw.h"

namespace standin {
namespace controls {

extern const char CUST_EDIT_CLASS[];
extern const char SPINNER_CLASS[];
extern const char SWATCH_CLASS[];

// Each registers its class once (CS_GLOBALCLASS); later calls do nothing.
void RegisterCustEdit();
void RegisterSpinner();
void RegisterSwatch();

// True when `window` is a window of the class registered under `atom`.
bool IsWindowOfClass(HWND window, ATOM atom);

// Per-window state of a control. It lives while its window exists or an
// interface to it is handed out, and while an input handler is running, so
// that a parent destroying the control in reply to a notification leaves no
// dangling pointer behind.
class ControlState {
public:
    explicit ControlState(HWND window) : window(window) {}
    virtual ~ControlState() = default;
    ControlState(const ControlState&) = delete;
    ControlState& operator=(const ControlState&) = delete;

    HWND Window() const { return window; }
    // The window is being destroyed; the state goes when nobody holds it.
    void WindowGone();
    void HandOut() { ++interfaceRefs; }
    // False when the state had not been handed out.
    bool TakeBack();

    // Sends `message` to the parent with the control's ID in the low word of
    // wParam and `high` in the high word, and the control window as lParam.
    // False when the window is gone afterwards.
    bool Notify(UINT message, WORD high = 0);

    // Keeps `state` alive for a scope.
    class Busy {
    public:
        explicit Busy(ControlState* state) : state(state) { ++state->busy; }
        ~Busy() {
            --state->busy;
            state->DeleteIfUnused();
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        ControlState* state;
    };

private:
    void DeleteIfUnused();

    HWND window;
    int interfaceRefs = 0;
    int busy = 0;
};

// The window procedure's part that every drawn control shares: the state is
// made at WM_NCCREATE and kept in the window's user data, and painting and
// printing go to the state's Paint. Answers true with `result` set when it
// handled the message, and gives the window's state (or null) in `state`.
template <class State>
bool HandleCommonMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, State** state,
                         LRESULT* result) {
    *state = nullptr;
    if (message == WM_NCCREATE) {
        State* created = AnswerOrFail<State*>(nullptr, [window] { return new State(window); });
        if (created) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        *result = created ? DefWindowProcA(window, message, wParam, lParam) : FALSE;
        return true;
    }
    *state = State::Of(window);
    if (!*state) {
        *result = DefWindowProcA(window, message, wParam, lParam);
        return true;
    }
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        (*state)->Paint(dc);
        EndPaint(window, &paint);
        *result = 0;
        return true;
    }
    case WM_PRINTCLIENT:
        (*state)->Paint(reinterpret_cast<HDC>(wParam));
        *result = 0;
        return true;
    case WM_ERASEBKGND:
        *result = 1;  // Paint covers the whole client area
        return true;
    default:
        return false;
    }
}

// Edit field side: binds an edit field to its spinner (null unbinds) and
// draws the spinner's key mark around it. Both ignore windows that are not
// CustEdit fields.
bool IsCustEdit(HWND window);
void CustEditBind(HWND edit, HWND spinner);
void CustEditShowKeyMark(HWND edit, bool show);

// Spinner side, called by an edit field bound to `spinner`: takes the typed
// text as the spinner's value (Enter or focus loss), and forgets the field
// when it is destroyed.
void SpinnerCommitEdit(HWND spinner, HWND edit);
void SpinnerEditGone(HWND spinner, HWND edit);
// The field's arrow keys and mouse wheel step the spinner; each answers
// false when the spinner did not take the input, so the field handles it.
bool SpinnerStepByKey(HWND spinner, bool up);
bool SpinnerWheel(HWND spinner, WPARAM wParam);
// The field gained or lost the focus, which the spinner shows.
void SpinnerFocusChanged(HWND spinner);

// Drawn around a field and its spinner while a key lies at the current time.
const COLORREF KEY_MARK_COLOR = RGB(230, 0, 0);

// The WM_TIMER ID of a held spinner arrow's repeat.
const UINT_PTR SPINNER_REPEAT_TIMER = 1;

}  // namespace controls
}  // namespace standin
