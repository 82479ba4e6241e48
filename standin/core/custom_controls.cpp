// Registration of the custom controls that dialog templates name, and the
// state all three of them keep per window.
#include "custom_controls_internal.h"
#include "standin_core.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace standin {
namespace {
int initCount = 0;
}
int CustomControlsInitCount() { return initCount; }

HINSTANCE CoreInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

namespace controls {

const char CUST_EDIT_CLASS[] = "CustEdit";
const char SPINNER_CLASS[] = "SpinnerControl";
const char SWATCH_CLASS[] = "ColorSwatch";

bool IsWindowOfClass(HWND window, ATOM atom) {
    return window && atom && IsWindow(window) && GetClassLongPtrA(window, GCW_ATOM) == atom;
}

void ControlState::WindowGone() {
    window = nullptr;
    DeleteIfUnused();
}

bool ControlState::TakeBack() {
    if (interfaceRefs == 0) return false;
    --interfaceRefs;
    DeleteIfUnused();
    return true;
}

bool ControlState::Notify(UINT message, WORD high) {
    if (!window) return false;
    Busy busy(this);
    HWND self = window;
    HWND parent = GetParent(self);
    WPARAM wParam = MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(self)), high);
    if (parent) SendMessageA(parent, message, wParam, reinterpret_cast<LPARAM>(self));
    return window != nullptr;
}

void ControlState::DeleteIfUnused() {
    if (!window && interfaceRefs == 0 && busy == 0) delete this;
}

}  // namespace controls
}  // namespace standin

// The instance passed in is the caller's: registering with it would tie the
// classes to a module that may be unloaded before the host is done with them.
void InitCustomControls(HINSTANCE) {
    ++standin::initCount;
    standin::controls::RegisterCustEdit();
    standin::controls::RegisterSpinner();
    standin::controls::RegisterSwatch();
}
