// TheManager: the stand-in application's bitmap manager and its main window.
#pragma once

#include "../../host/bmm.h"

namespace standin {

// Makes `window` the one that TheManager->AppWnd() answers.
BMM_API void SetAppWindow(HWND window);

}  // namespace standin
