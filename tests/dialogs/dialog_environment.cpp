// The plug-in's code is linked into this program and its resources are the
// program's own, so the library entry is given this module once.
#include <gtest/gtest.h>

#include "../../plugin/library_entry.h"

namespace {

class AttachedLibrary : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(LibraryEntry(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr)); }
};

::testing::Environment* const attachedLibrary = ::testing::AddGlobalTestEnvironment(new AttachedLibrary);

}  // namespace
