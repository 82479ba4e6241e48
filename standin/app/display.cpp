#include "display.h"

#include <windows.h>

const char NO_DISPLAY_MESSAGE[] = "cannot open a window: no display (set DISPLAY, for example to an Xvfb server)";

// Wine shows windows on the X display named by DISPLAY; without one every
// window fails, so say so before loading anything.
bool DisplayAvailable() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    bool underWine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    if (!underWine) return true;
    char display[256];
    DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    return length > 0 && length < sizeof display;
}

std::string DisplayFailure() {
    char display[256];
    DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    if (length == 0 || length >= sizeof display) return NO_DISPLAY_MESSAGE;
    return std::string("cannot open a window on the display '") + display +
           "' that DISPLAY names: is its X server running?";
}
