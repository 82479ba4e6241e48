// The library entry's attach and detach sequences, and the string loader,
// on the plug-in's code linked into this program (its resources are ours).
#include <gtest/gtest.h>

#include "../../plugin/library_entry.h"
#include "../../plugin/plugin_info.h"
#include "../../standin/core/standin_core.h"

namespace {

HINSTANCE ThisModule() { return GetModuleHandleA(nullptr); }

class LibraryEntryTest : public ::testing::Test {
protected:
    // Every case starts and ends detached, as the library is before loading.
    void SetUp() override { LibraryEntry(ThisModule(), DLL_PROCESS_DETACH, nullptr); }
    // GoogleTest runs this even after a failed ASSERT in the body, so a broken case does not leave
    // the library attached for the next one.
    void TearDown() override { LibraryEntry(ThisModule(), DLL_PROCESS_DETACH, nullptr); }

    BOOL Attach() { return LibraryEntry(ThisModule(), DLL_PROCESS_ATTACH, nullptr); }
    BOOL Detach() { return LibraryEntry(ThisModule(), DLL_PROCESS_DETACH, nullptr); }
};

TEST_F(LibraryEntryTest, AttachKeepsTheInstanceAndInitialisesTheControlsOnce) {
    int before = standin::CustomControlsInitCount();
    EXPECT_TRUE(Attach());
    EXPECT_EQ(libraryInstance, ThisModule());
    EXPECT_EQ(controlsInitialised, 1);
    EXPECT_EQ(standin::CustomControlsInitCount(), before + 1);
}

TEST_F(LibraryEntryTest, SecondAttachWithoutDetachIsRefusedAndChangesNothing) {
    int before = standin::CustomControlsInitCount();
    ASSERT_TRUE(Attach());
    // The handle differs from the first one on purpose: if a refused attach still stored its
    // argument, the next check would see 0x1234.
    EXPECT_FALSE(LibraryEntry(reinterpret_cast<HINSTANCE>(0x1234), DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(libraryInstance, ThisModule());
    EXPECT_EQ(standin::CustomControlsInitCount(), before + 1);
}

TEST_F(LibraryEntryTest, AttachAfterDetachInitialisesAgain) {
    int before = standin::CustomControlsInitCount();
    ASSERT_TRUE(Attach());
    EXPECT_TRUE(Detach());
    EXPECT_EQ(libraryInstance, nullptr);
    EXPECT_EQ(controlsInitialised, 0);
    EXPECT_TRUE(Attach());
    // Detach cleared the flag, so both attaches count: before + 2, where a repeated attach without
    // a detach stays at before + 1.
    EXPECT_EQ(standin::CustomControlsInitCount(), before + 2);
}

TEST_F(LibraryEntryTest, ThreadNotificationsSucceedAndDoNothing) {
    int before = standin::CustomControlsInitCount();
    EXPECT_TRUE(LibraryEntry(ThisModule(), DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(LibraryEntry(ThisModule(), DLL_THREAD_DETACH, nullptr));
    EXPECT_EQ(libraryInstance, nullptr);
    EXPECT_EQ(standin::CustomControlsInitCount(), before);
}

TEST_F(LibraryEntryTest, LoadResStringNeedsTheInstanceAndAnExistingString) {
    EXPECT_EQ(LoadResString(4), nullptr) << "before attach";
    ASSERT_TRUE(Attach());
    const char* text = LoadResString(4);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Glow Color");
    // This compares pointers, not texts: a second load hands back the same storage and not a fresh
    // copy.
    EXPECT_EQ(LoadResString(4), text) << "one shared buffer";
    EXPECT_EQ(LoadResString(9999), nullptr);
}

TEST(ClassTable, LibClassDescAnswersOnlyForItsOneEntry) {
    EXPECT_EQ(LibNumberClasses(), 1);
    EXPECT_NE(LibClassDesc(0), nullptr);
    EXPECT_EQ(LibClassDesc(0), LibClassDesc(0));
    EXPECT_EQ(LibClassDesc(1), nullptr);
    EXPECT_EQ(LibClassDesc(-1), nullptr);
    EXPECT_STREQ(classTable[0].name, "Zelvane");
}

TEST(ClassTable, WithoutATableThereIsNoDescriptor) {
    ClassTableEntry* saved = classTable;
    classTable = nullptr;
    // EXPECT and not ASSERT, because a fatal failure would leave the function before the shared
    // table pointer is put back.
    EXPECT_EQ(LibClassDesc(0), nullptr);
    classTable = saved;
}

}  // namespace
