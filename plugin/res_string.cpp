/*
 * Fetches the module's string resources, which needs libraryInstance set by an attach.
 */
#include "plugin_info.h"

static char resStringBuffer[TEXT_CAPACITY];

const char* LoadResString(int id) {
    if (!libraryInstance) return nullptr;
    // Zero means a missing or empty string; longer text is cut to 255 characters.
    if (LoadStringA(libraryInstance, static_cast<UINT>(id), resStringBuffer, TEXT_CAPACITY) == 0) return nullptr;
    return resStringBuffer;
}
