// Registration of the custom controls that dialog templates name.
#include "standin_core.h"

namespace standin {
namespace {
int initCount = 0;
}
int CustomControlsInitCount() { return initCount; }
}  // namespace standin

void InitCustomControls(HINSTANCE) { ++standin::initCount; }

ISpinnerControl* GetISpinner(HWND) { return nullptr; }
void ReleaseISpinner(ISpinnerControl*) {}
IColorSwatch* GetIColorSwatch(HWND, COLORREF, const char*) { return nullptr; }
void ReleaseIColorSwatch(IColorSwatch*) {}
