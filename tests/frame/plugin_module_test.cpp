// The built ZELVANE.FLT as the host sees it: exports by name and ordinal,
// the class descriptor and a new filter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../../host/flt.h"
#include "../../standin/core/standin_core.h"
#include "support/run_process.h"

namespace {

// Loads the built library once for the suite and questions it through GetProcAddress, as a host
// does. These typedefs give the exported addresses their signatures, which nothing checks, so they
// must match the library's functions. LibClassDesc(0) leads to the class descriptor, and its
// CreateFilter to a filter whose saved block is compared byte for byte. Two cases read the image
// headers in memory instead. The module and its state are shared by the whole suite.
typedef const char* (*DescriptionFunction)();
typedef int (*CountFunction)();
typedef ClassDesc* (*ClassFunction)(int);
typedef unsigned int (*VersionFunction)();

const unsigned char DEFAULT_BLOCK[36] = {
    0x64, 0x00, 0x00, 0x00, 0xE9, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xEC, 0x03, 0x00, 0x00,
};

class PluginModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = LoadLibraryA((BinFolder() + "ZELVANE.FLT").c_str()); }
    static void TearDownTestSuite() { FreeLibrary(module); }

    template <typename Function>
    static Function Export(const char* name) {
        // The caller chooses Function and the cast accepts it unchecked. The name must be
        // exported, because the callers below call the result at once.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    static ClassDesc* Descriptor(int index) { return Export<ClassFunction>("LibClassDesc")(index); }

    static HMODULE module;
};

HMODULE PluginModule::module = nullptr;

TEST_F(PluginModule, ExportsEachNameAtItsOrdinal) {
    ASSERT_NE(module, nullptr);
    const char* names[] = {"LibDescription", "LibNumberClasses", "LibClassDesc", "LibVersion"};
    for (int ordinal = 1; ordinal <= 4; ++ordinal) {
        FARPROC byName = GetProcAddress(module, names[ordinal - 1]);
        // MAKEINTRESOURCEA puts the number where the name pointer would go, and GetProcAddress
        // then looks it up as an ordinal. Ordinals start at 1 and the array at 0, hence the
        // ordinal - 1 for the name.
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
        EXPECT_NE(byName, nullptr) << names[ordinal - 1];
        EXPECT_EQ(byName, byOrdinal) << names[ordinal - 1] << " at ordinal " << ordinal;
    }
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(5)), nullptr);
}

TEST_F(PluginModule, NamesItselfZelvaneFlt) {
    // A module handle is the address at which the image is mapped, so the relative addresses in
    // its headers need only be added to it.
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    // This is the name recorded inside the export directory, which stays the same when the file on
    // disk is renamed.
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "ZELVANE.FLT");
    EXPECT_EQ(exports->NumberOfNames, 4u);
    // Base is the ordinal of the first export, so 1 agrees with the ordinals 1 to 4 looked up in
    // the case above.
    EXPECT_EQ(exports->Base, 1u);
}

// A host that calls the module's entry point for a second attach is refused
// each time, and the library stays as the first attach left it.
TEST_F(PluginModule, RefusesEverySecondAttachThroughItsEntryPoint) {
    // WINAPI has to stay in the type: on 32-bit x86 the called function removes its own arguments,
    // and a mismatch would upset the stack.
    typedef BOOL(WINAPI * EntryFunction)(HINSTANCE, DWORD, LPVOID);
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // This is the address the loader itself calls, so any startup code that runs ahead of the
    // library's own handler is covered too.
    auto entry = reinterpret_cast<EntryFunction>(
        reinterpret_cast<void*>(const_cast<unsigned char*>(base + nt->OptionalHeader.AddressOfEntryPoint)));
    const int initialised = standin::CustomControlsInitCount();
    // LoadLibraryA already made the first attach when the suite was set up, so both calls here are
    // repeats. The second one shows that a refusal does not open the way for the next attempt.
    EXPECT_FALSE(entry(module, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_FALSE(entry(module, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(standin::CustomControlsInitCount(), initialised);
    EXPECT_TRUE(entry(module, DLL_THREAD_ATTACH, nullptr));
    EXPECT_NE(Descriptor(0), nullptr);
}

TEST_F(PluginModule, AnswersTheLibraryQueries) {
    EXPECT_EQ(Export<VersionFunction>("LibVersion")(), 0x07D00500u);
    EXPECT_EQ(Export<CountFunction>("LibNumberClasses")(), 1);
    // 22 is the length of the compared text with its comma and final space; whatever follows in
    // the description is free to change.
    EXPECT_EQ(std::strncmp(Export<DescriptionFunction>("LibDescription")(), "Zelvane Image Filter, ", 22), 0);
}

TEST_F(PluginModule, GivesOneDescriptorForIndexZeroOnly) {
    ClassDesc* first = Descriptor(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Descriptor(0), first);
    EXPECT_EQ(Descriptor(1), nullptr);
    EXPECT_EQ(Descriptor(-1), nullptr);
}

TEST_F(PluginModule, DescriptorIdentifiesAnImageFilter) {
    ClassDesc* desc = Descriptor(0);
    ClassId id = desc->ClassIdentity();
    EXPECT_EQ(id.first, 0x10266AAFu);
    EXPECT_EQ(id.second, 0x46C734D6u);
    EXPECT_EQ(desc->ClassKind(), 0x0E00);
    EXPECT_STREQ(desc->ClassCategory(), "Image Filter");
    EXPECT_STREQ(desc->ClassDisplayName(), "Zelvane");
}

TEST_F(PluginModule, ReservedOperationsGiveTheirFixedAnswers) {
    ClassDesc* desc = Descriptor(0);
    EXPECT_EQ(desc->ReservedQueryA(), 1);
    EXPECT_EQ(desc->ReservedQueryB(7), 0);
    EXPECT_EQ(desc->ReservedQueryC(7), 0);
    EXPECT_EQ(desc->ReservedQueryD(7), 1);
    EXPECT_EQ(desc->ReservedQueryE(), 0);
    // The two notices return nothing, so the check is only that the calls come back.
    desc->ReservedNoticeA(7);
    desc->ReservedNoticeB(7);
    EXPECT_EQ(desc->ReservedQueryF(), 0);
    EXPECT_EQ(desc->ReservedQueryG(7), 0);
    EXPECT_EQ(desc->ReservedQueryH(7), 0);
}

TEST_F(PluginModule, CreatesFiltersWithTheDefaultSettingsWhateverTheFlag) {
    for (int flag : {0, 1, -1, 12345}) {
        // The pointer deletes the filter through its virtual destructor at the end of each round,
        // while the library that holds that code is still loaded.
        std::unique_ptr<ImageFilter> filter(static_cast<ImageFilter*>(Descriptor(0)->CreateFilter(flag)));
        ASSERT_NE(filter, nullptr);
        unsigned char block[36] = {};
        EXPECT_EQ(filter->SaveConfigure(block), 1);
        EXPECT_EQ(std::memcmp(block, DEFAULT_BLOCK, sizeof block), 0) << "flag " << flag;
        // Pointer equality: the filter and the descriptor hand out the same string, not two equal
        // ones.
        EXPECT_EQ(filter->FilterName(), Descriptor(0)->ClassDisplayName());
    }
}

}  // namespace
