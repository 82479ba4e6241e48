// The module's entry point, in the module alone (the test programs link the
// library entry without it).
//
// The C runtime's entry (DllMainCRTStartup) answers an attach that DllMain
// refuses with a detach of DllMain and of its own start-up, as if the module
// were about to be unloaded; but a refused second attach leaves the library
// loaded and attached. So that one is refused here, before the C runtime
// hears of it, and changes nothing.
#include "library_entry.h"

#include "plugin_info.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI ModuleEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH && libraryInstance) return LibraryEntry(instance, reason, reserved);
    return DllMainCRTStartup(instance, reason, reserved);
}
