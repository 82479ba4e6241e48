// The core library's own module, which its window classes are registered
// with, so they outlive any plug-in that asked for them.
#pragma once

#include <windows.h>

namespace standin {

HINSTANCE CoreInstance();

}  // namespace standin
