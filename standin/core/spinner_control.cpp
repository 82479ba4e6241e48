// SpinnerControl: two arrow halves beside an edit field. A click on a half
// steps the value by one step (see BaseStep); holding the half repeats the
// step after FIRST_REPEAT_DELAY and then every REPEAT_INTERVAL; pressing and
// dragging vertically instead moves it by one step per pixel from the value
// reached. With the spinner or its field focused, the up and down arrow keys
// and each notch of the mouse wheel step it as a click does, and the arrows
// are drawn in the highlight colour. Ctrl makes any step ten times larger,
// Shift ten times smaller. Values stay within the range; integer fields keep
// whole numbers. Float values are shown with one decimal. A fresh spinner is
// an integer field with the range 0 to 100.
#include <windows.h>
#include <windowsx.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "custom_controls_internal.h"
#include "standin_core.h"

namespace standin {
namespace controls {
namespace {

const double INT_STEP = 1.0;
// The field shows one decimal: a click, key or notch never steps by less.
const double FINEST_FLOAT_STEP = 0.1;
// Steps that a float range spans about, as many as an 8-bit slider has.
const double STEPS_PER_RANGE = 255.0;
const double FAST_FACTOR = 10.0;  // Ctrl
const double SLOW_FACTOR = 0.1;   // Shift
const UINT FIRST_REPEAT_DELAY = 400;  // ms from the press to the first repeat
const UINT REPEAT_INTERVAL = 50;      // ms between repeats
// Pixels the pointer must move before a press becomes a drag.
const int DRAG_THRESHOLD = 3;

ATOM spinnerAtom = 0;

enum class Half { NONE, UP, DOWN };

// The modifier keys held now, as mouse messages give them in wParam.
WPARAM HeldModifiers() {
    WPARAM keys = 0;
    if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    return keys;
}

// Both held cancel out: each key scales the step on its own.
double ModifierFactor(WPARAM keys) {
    double factor = 1.0;
    if (keys & MK_CONTROL) factor *= FAST_FACTOR;
    if (keys & MK_SHIFT) factor *= SLOW_FACTOR;
    return factor;
}

// About STEPS_PER_RANGE steps over the range, rounded to a power of ten so
// that stepping lands on round values: 0 to 255 steps by 1, and so do 1 to
// 100 (0.39 rounds to 1) and 0 to 500; 0 to 25 steps by 0.1, 0 to 1000 by 10.
// Rounding the logarithm keeps the common 0 to 255 well away from a change of
// step, which a floor would put right there.
double FloatStep(double low, double high) {
    double span = high - low;
    if (!std::isfinite(span)) return 1.0;  // an unbounded range gives no scale
    if (!(span > 0.0)) return FINEST_FLOAT_STEP;
    double step = std::pow(10.0, std::round(std::log10(span / STEPS_PER_RANGE)));
    return step > FINEST_FLOAT_STEP ? step : FINEST_FLOAT_STEP;
}

int Direction(Half half) { return half == Half::UP ? 1 : -1; }

bool ParseNumber(const std::string& text, double* value) {
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t') ++start;
    char* end = nullptr;
    double parsed = std::strtod(start, &end);
    if (end == start) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

std::string WindowText(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    int copied = GetWindowTextA(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

class SpinnerState final : public ISpinnerControl, public ControlState {
public:
    explicit SpinnerState(HWND window) : ControlState(window) { live.insert(this); }
    ~SpinnerState() override { live.erase(this); }

    static SpinnerState* Of(HWND window) {
        if (!IsWindowOfClass(window, spinnerAtom)) return nullptr;
        return reinterpret_cast<SpinnerState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    static SpinnerState* Live(ISpinnerControl* spinner) {
        auto found = live.find(spinner);
        return found == live.end() ? nullptr : static_cast<SpinnerState*>(*found);
    }

    // The plug-in's calls: the field's text is formed in a string, and no
    // exception may reach the plug-in.
    void SpinnerAttachEdit(HWND newEdit, int kind) override {
        DoOrSkip([&] {
            if (edit != newEdit) {
                DetachEdit();
                edit = newEdit;
                CustEditBind(edit, Window());
                CustEditShowKeyMark(edit, keyMark);
            }
            floatKind = kind == EDIT_KIND_FLOAT;
            value = Normalize(value);
            ShowValue();
        });
    }
    void SpinnerSetIntRange(int low, int high, int limitCurrent) override {
        DoOrSkip([&] { SetRange(low, high, limitCurrent != 0); });
    }
    void SpinnerSetFloatRange(float low, float high, int limitCurrent) override {
        DoOrSkip([&] { SetRange(low, high, limitCurrent != 0); });
    }
    void SpinnerSetInt(int newValue, int notify) override {
        DoOrSkip([&] { SetValue(newValue, notify != 0); });
    }
    void SpinnerSetFloat(float newValue, int notify) override {
        DoOrSkip([&] { SetValue(newValue, notify != 0); });
    }
    int SpinnerInt() override {
        double rounded = std::round(value);
        if (!(rounded >= INT_MIN)) return INT_MIN;  // also NaN, which never gets in
        if (rounded > INT_MAX) return INT_MAX;
        return static_cast<int>(rounded);
    }
    float SpinnerFloat() override {
        const double largest = 3.0e38;
        if (value > largest) return static_cast<float>(largest);
        if (value < -largest) return static_cast<float>(-largest);
        return static_cast<float>(value);
    }
    void SpinnerShowKeyMark(int show) override {
        if (keyMark == (show != 0)) return;
        keyMark = show != 0;
        CustEditShowKeyMark(edit, keyMark);
        if (Window()) InvalidateRect(Window(), nullptr, FALSE);
    }

    void Press(int y, WPARAM keys) {
        if (pressed != Half::NONE || !IsEnabled()) return;
        Busy busy(this);
        // Taking the focus lets Escape reach the spinner, and commits an edit in progress.
        SetFocus(Window());
        if (!Window() || !IsEnabled()) return;
        pressed = y < ClientHeight() / 2 ? Half::UP : Half::DOWN;
        valueBeforePress = value;
        pressY = y;
        dragging = false;
        SetCapture(Window());
        Redraw();
        // The parent may have disabled or destroyed the spinner meanwhile.
        if (!Notify(MSG_SPINNER_BEGIN) || !Pressed()) return;
        if (!StepOnce(Direction(pressed), keys) || !Pressed()) return;
        dragStartValue = value;
        SetTimer(Window(), SPINNER_REPEAT_TIMER, FIRST_REPEAT_DELAY, nullptr);
    }

    // A held arrow steps again, with the modifiers held now; moving the
    // pointer far enough has made the press a drag, which does not repeat.
    void Repeat() {
        if (!Pressed() || dragging) {
            StopRepeat();
            return;
        }
        Busy busy(this);
        SetTimer(Window(), SPINNER_REPEAT_TIMER, REPEAT_INTERVAL, nullptr);
        if (!StepOnce(Direction(pressed), HeldModifiers())) return;
        dragStartValue = value;
    }

    void Drag(int y, WPARAM keys) {
        if (pressed == Half::NONE) return;
        if (!dragging && std::abs(pressY - y) < DRAG_THRESHOLD) return;
        double rate = BaseStep() * ModifierFactor(keys);
        if (!dragging) {
            dragging = true;
            dragRate = rate;
            StopRepeat();
        }
        // A modifier pressed or let go mid-drag changes the rate from the
        // last position on, without a jump.
        if (rate != dragRate) {
            dragRate = rate;
            dragStartValue = value;
            pressY = dragY;
        }
        dragY = y;
        Busy busy(this);
        if (Take(dragStartValue + (pressY - y) * rate)) Notify(MSG_SPINNER_CHANGE);
    }

    void EndPress(bool keep) {
        if (pressed == Half::NONE) return;
        Busy busy(this);
        pressed = Half::NONE;
        StopRepeat();
        if (GetCapture() == Window()) ReleaseCapture();
        Redraw();
        if (!keep && Take(valueBeforePress) && !Notify(MSG_SPINNER_CHANGE)) return;
        Notify(MSG_SPINNER_END, keep ? 1 : 0);
    }

    bool Pressed() const { return pressed != Half::NONE; }

    // An arrow key, in the spinner or its field. False when the spinner
    // cannot take it, so that the field keeps the key.
    bool StepByKey(bool up) {
        if (Pressed() || !IsEnabled()) return false;
        StepAlone(up ? 1 : -1, HeldModifiers());
        return true;
    }

    // Answers whether the wheel was the spinner's: it is while the spinner
    // or its field has the focus. Each whole notch is a step of its own;
    // smaller turns add up until they make one.
    bool Wheel(int delta, WPARAM keys) {
        if (!IsEnabled() || !HasFocus()) return false;
        if (Pressed()) return true;
        Busy busy(this);
        if ((delta > 0) != (wheelTurn > 0)) wheelTurn = 0;
        wheelTurn += delta;
        while (Window() && std::abs(wheelTurn) >= WHEEL_DELTA) {
            int direction = wheelTurn > 0 ? 1 : -1;
            wheelTurn -= direction * WHEEL_DELTA;
            StepAlone(direction, keys);
        }
        return true;
    }

    void FocusChanged() {
        if (!HasFocus()) wheelTurn = 0;
        Redraw();
    }

    void CommitEdit(HWND from) {
        if (from != edit || !IsWindow(edit)) return;
        Busy busy(this);
        std::string text = WindowText(edit);
        bool typed = SendMessageA(edit, EM_GETMODIFY, 0, 0) != 0;
        if (!typed && text == Format()) return;
        double parsed = 0.0;
        if (!IsEnabled() || !ParseNumber(text, &parsed)) {
            ShowValue();
            return;
        }
        Take(parsed);
        ShowValue();
        if (Notify(MSG_SPINNER_CHANGE)) Notify(MSG_EDIT_COMMIT);
    }

    void EditGone(HWND gone) {
        if (gone == edit) edit = nullptr;
    }

    void WindowDestroyed() {
        DetachEdit();
        WindowGone();
    }

    void Paint(HDC dc) const;

private:
    static std::set<ISpinnerControl*> live;

    double BaseStep() const { return floatKind ? FloatStep(minimum, maximum) : INT_STEP; }
    // A click's, key's or notch's step: integer fields never step by less than 1.
    double ClickStep(WPARAM keys) const {
        double step = BaseStep() * ModifierFactor(keys);
        double finest = floatKind ? FINEST_FLOAT_STEP : INT_STEP;
        return step > finest ? step : finest;
    }
    bool IsEnabled() const { return Window() && IsWindowEnabled(Window()); }
    bool HasFocus() const {
        HWND focus = GetFocus();
        return focus && (focus == Window() || focus == edit);
    }

    // One step and its notice; false when the window is gone afterwards.
    bool StepOnce(int direction, WPARAM keys) {
        if (!Take(value + direction * ClickStep(keys))) return true;
        return Notify(MSG_SPINNER_CHANGE);
    }

    // A step that is a change of its own, from the field's typed text if it
    // has any: a key press or a wheel notch makes one undo entry.
    void StepAlone(int direction, WPARAM keys) {
        Busy busy(this);
        CommitEdit(edit);
        if (!IsEnabled() || !Notify(MSG_SPINNER_BEGIN)) return;
        if (!StepOnce(direction, keys)) return;
        Notify(MSG_SPINNER_END, 1);
    }

    void StopRepeat() const {
        if (Window()) KillTimer(Window(), SPINNER_REPEAT_TIMER);
    }

    int ClientHeight() const {
        RECT client = {};
        GetClientRect(Window(), &client);
        return client.bottom;
    }

    void Redraw() const {
        if (Window()) InvalidateRect(Window(), nullptr, FALSE);
    }

    void DetachEdit() {
        if (!edit) return;
        CustEditShowKeyMark(edit, false);
        CustEditBind(edit, nullptr);
        edit = nullptr;
    }

    // Whole numbers for integer fields, within the range, and no negative
    // zero; small steps of 0.1 leave no binary residue behind.
    double Normalize(double candidate) const {
        if (floatKind) {
            if (std::fabs(candidate) < 1e9) candidate = std::round(candidate * 1e6) / 1e6;
        } else {
            candidate = std::round(candidate);
        }
        if (candidate < minimum) candidate = minimum;
        if (candidate > maximum) candidate = maximum;
        return candidate + 0.0;
    }

    // False when the value stays as it was.
    bool Take(double candidate) {
        if (std::isnan(candidate)) return false;
        double next = Normalize(candidate);
        if (next == value) return false;
        value = next;
        ShowValue();
        return true;
    }

    void SetValue(double candidate, bool notify) {
        Busy busy(this);
        bool changed = Take(candidate);
        ShowValue();
        if (changed && notify) Notify(MSG_SPINNER_CHANGE);
    }

    void SetRange(double low, double high, bool limitCurrent) {
        if (std::isnan(low) || std::isnan(high)) return;
        if (low > high) std::swap(low, high);
        minimum = low;
        maximum = high;
        if (limitCurrent) {
            value = Normalize(value);
            ShowValue();
        }
    }

    std::string Format() const {
        char text[64];
        if (floatKind)
            std::snprintf(text, sizeof text, "%.1f", value);
        else
            std::snprintf(text, sizeof text, "%d", const_cast<SpinnerState*>(this)->SpinnerInt());
        return text;
    }

    // Rewrites the field only when its text differs, so the caret stays put.
    void ShowValue() {
        if (!edit || !IsWindow(edit)) return;
        std::string text = Format();
        if (WindowText(edit) != text) SetWindowTextA(edit, text.c_str());
        SendMessageA(edit, EM_SETMODIFY, FALSE, 0);
    }

    HWND edit = nullptr;
    bool floatKind = false;
    double value = 0.0;
    double minimum = 0.0;
    double maximum = 100.0;
    bool keyMark = false;

    Half pressed = Half::NONE;
    bool dragging = false;
    int pressY = 0;
    double valueBeforePress = 0.0;
    double dragStartValue = 0.0;
    double dragRate = 0.0;
    int dragY = 0;  // where the pointer was at the drag's last move
    // Wheel turn short of a whole notch, in WM_MOUSEWHEEL units.
    int wheelTurn = 0;
};

std::set<ISpinnerControl*> SpinnerState::live;

void PaintArrow(HDC dc, RECT half, bool up, COLORREF color) {
    int centerX = (half.left + half.right) / 2;
    int centerY = (half.top + half.bottom) / 2;
    int width = (half.right - half.left) / 4;
    if (width < 2) width = 2;
    int height = width / 2 + 1;
    POINT tip = {centerX, up ? centerY - height / 2 - 1 : centerY + height / 2 + 1};
    int baseY = up ? tip.y + height : tip.y - height;
    POINT corners[3] = {tip, {centerX - width, baseY}, {centerX + width, baseY}};
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Polygon(dc, corners, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void SpinnerState::Paint(HDC dc) const {
    RECT client = {};
    GetClientRect(Window(), &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    bool enabled = IsEnabled();
    // The focus shows on the arrows, so that a key mark's red frame still shows with it.
    COLORREF arrowColor = !enabled   ? GetSysColor(COLOR_GRAYTEXT)
                          : HasFocus() ? GetSysColor(COLOR_HIGHLIGHT)
                          : keyMark    ? KEY_MARK_COLOR
                                       : GetSysColor(COLOR_BTNTEXT);
    RECT upper = client;
    upper.bottom = client.bottom / 2;
    RECT lower = client;
    lower.top = upper.bottom;
    DrawEdge(dc, &upper, pressed == Half::UP ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    DrawEdge(dc, &lower, pressed == Half::DOWN ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    PaintArrow(dc, upper, true, arrowColor);
    PaintArrow(dc, lower, false, arrowColor);
    if (keyMark) {
        HBRUSH red = CreateSolidBrush(KEY_MARK_COLOR);
        FrameRect(dc, &client, red);
        DeleteObject(red);
    }
}

LRESULT SpinnerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SpinnerState* state;
    LRESULT result;
    if (HandleCommonMessage(window, message, wParam, lParam, &state, &result)) return result;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        state->Press(GET_Y_LPARAM(lParam), wParam);
        return 0;
    case WM_MOUSEMOVE:
        state->Drag(GET_Y_LPARAM(lParam), wParam);
        return 0;
    case WM_LBUTTONUP:
        state->EndPress(true);
        return 0;
    case WM_RBUTTONDOWN:
        state->EndPress(false);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE && state->Pressed()) {
            state->EndPress(false);
            return 0;
        }
        if (wParam == VK_UP || wParam == VK_DOWN) {
            state->StepByKey(wParam == VK_UP);
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam != SPINNER_REPEAT_TIMER) break;
        state->Repeat();
        return 0;
    case WM_MOUSEWHEEL:
        // One the spinner does not take goes on to the parent.
        if (state->Wheel(GET_WHEEL_DELTA_WPARAM(wParam), GET_KEYSTATE_WPARAM(wParam))) return 0;
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state->FocusChanged();
        return 0;
    case WM_GETDLGCODE:
        return state->Pressed() ? DLGC_WANTALLKEYS : DLGC_WANTARROWS;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the press cannot finish as asked.
        state->EndPress(false);
        return 0;
    case WM_CANCELMODE:
        state->EndPress(false);
        break;
    case WM_ENABLE:
        if (!wParam) state->EndPress(false);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        state->WindowDestroyed();
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Nothing may leave a window procedure.
LRESULT CALLBACK SpinnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return AnswerOrFail<LRESULT>(0, [&] { return SpinnerMessage(window, message, wParam, lParam); });
}

}  // namespace

void RegisterSpinner() {
    if (spinnerAtom) return;
    WNDCLASSEXA spinnerClass = {};
    spinnerClass.cbSize = sizeof spinnerClass;
    spinnerClass.style = CS_GLOBALCLASS | CS_DBLCLKS;
    spinnerClass.lpfnWndProc = SpinnerProc;
    spinnerClass.hInstance = CoreInstance();
    spinnerClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_SIZENS));
    spinnerClass.lpszClassName = SPINNER_CLASS;
    spinnerAtom = RegisterClassExA(&spinnerClass);
}

void SpinnerCommitEdit(HWND spinner, HWND edit) {
    if (SpinnerState* state = SpinnerState::Of(spinner)) state->CommitEdit(edit);
}

bool SpinnerStepByKey(HWND spinner, bool up) {
    SpinnerState* state = SpinnerState::Of(spinner);
    return state && state->StepByKey(up);
}

bool SpinnerWheel(HWND spinner, WPARAM wParam) {
    SpinnerState* state = SpinnerState::Of(spinner);
    return state && state->Wheel(GET_WHEEL_DELTA_WPARAM(wParam), GET_KEYSTATE_WPARAM(wParam));
}

void SpinnerFocusChanged(HWND spinner) {
    if (SpinnerState* state = SpinnerState::Of(spinner)) state->FocusChanged();
}

void SpinnerEditGone(HWND spinner, HWND edit) {
    if (SpinnerState* state = SpinnerState::Of(spinner)) state->EditGone(edit);
}

}  // namespace controls
}  // namespace standin

ISpinnerControl* GetISpinner(HWND spinner) {
    standin::controls::SpinnerState* state = standin::controls::SpinnerState::Of(spinner);
    if (!state) return nullptr;
    state->HandOut();
    return state;
}

void ReleaseISpinner(ISpinnerControl* spinner) {
    if (standin::controls::SpinnerState* state = standin::controls::SpinnerState::Live(spinner)) state->TakeBack();
}
