// The library entry and the four exports through which the host finds the
// plug-in class.
#include "library_entry.h"

#include <commctrl.h>

#include "plugin_info.h"

static BOOL ProcessAttach(HINSTANCE instance) {
    if (libraryInstance) return FALSE;
    libraryInstance = instance;
    if (controlsInitialised) return TRUE;
    controlsInitialised = 1;
    InitCustomControls(instance);
    InitCommonControls();
    return TRUE;
}

BOOL WINAPI LibraryEntry(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return ProcessAttach(instance);
    case DLL_PROCESS_DETACH:
        libraryInstance = nullptr;
        controlsInitialised = 0;
        return TRUE;
    default:
        return TRUE;
    }
}

// The C runtime's entry calls DllMain (module_entry.cpp); the library entry is
// the same function.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    return LibraryEntry(instance, reason, reserved);
}

extern "C" {

const char* LibDescription() { return libraryDescription; }

int LibNumberClasses() { return classCount; }

ClassDesc* LibClassDesc(int index) {
    if (!classTable) return nullptr;
    if (index < 0 || index >= classCount) return nullptr;
    return classTable[index].descriptorGetter();
}

unsigned int LibVersion() { return interfaceVersion; }

}  // extern "C"
