/*
 * Loads a plug-in DLL, refuses one that does not fit this host, and makes filters from the classes
 * it offers. Load drops any earlier library, then Loaded resolves the exports and checks the
 * interface version and first class. The accessors call through the resolved pointers and give
 * empty, zero or null while nothing is loaded. Filters and descriptors depend on the DLL's code,
 * so they must not be used after Unload.
 */
#include "plugin_library.h"

#include <cstdio>

namespace {

std::string Hex(unsigned int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// An export as the function type it has; GetProcAddress knows only one.
template <typename Function>
Function Export(HMODULE module, const char* name) {
    // A missing export comes back null, which Loaded tests for.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

PluginLibrary::~PluginLibrary() { Unload(); }

void PluginLibrary::Unload() {
    if (module) FreeLibrary(module);
    // Cleared along with the pointers, so a second Unload frees nothing and the accessors cannot
    // call into the freed DLL.
    module = nullptr;
    libDescription = nullptr;
    libNumberClasses = nullptr;
    libClassDesc = nullptr;
    libVersion = nullptr;
}

bool PluginLibrary::Load(const std::string& path, std::string& error) {
    Unload();
    if (Loaded(path, error)) return true;
    Unload();  // a library refused is not kept
    return false;
}

bool PluginLibrary::Loaded(const std::string& path, std::string& error) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // Tested before the folder bit, because the failure value has every bit set.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = path + ": no such file";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = path + ": a folder, not a plug-in library";
        return false;
    }
    // No "cannot load" dialog from the system for a file that is not a DLL.
    UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    module = LoadLibraryA(path.c_str());
    // The error mode belongs to the whole process, so it is put back whether or not the load
    // worked.
    SetErrorMode(previousMode);
    if (!module) {
        error = path + ": not a loadable plug-in library (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    libDescription = Export<DescriptionFunction>(module, "LibDescription");
    libNumberClasses = Export<CountFunction>(module, "LibNumberClasses");
    libClassDesc = Export<ClassFunction>(module, "LibClassDesc");
    libVersion = Export<VersionFunction>(module, "LibVersion");
    if (!libDescription || !libNumberClasses || !libClassDesc || !libVersion) {
        error = path + ": not a plug-in library (it lacks LibDescription, LibNumberClasses, LibClassDesc or LibVersion)";
        return false;
    }
    // Checked before any class is asked for, so no ClassDesc of another interface version is used.
    if (libVersion() != FILTER_INTERFACE_VERSION) {
        error = path + ": written for plug-in interface " + Hex(libVersion()) + ", this host implements " +
                Hex(FILTER_INTERFACE_VERSION);
        return false;
    }
    if (ClassCount() < 1 || !Class(0)) {
        error = path + ": the library offers no class";
        return false;
    }
    return true;
}

const char* PluginLibrary::Description() const {
    const char* text = libDescription ? libDescription() : nullptr;
    return text ? text : "";
}

unsigned int PluginLibrary::Version() const { return libVersion ? libVersion() : 0; }
int PluginLibrary::ClassCount() const { return libNumberClasses ? libNumberClasses() : 0; }
ClassDesc* PluginLibrary::Class(int index) const { return libClassDesc ? libClassDesc(index) : nullptr; }

ClassDesc* PluginLibrary::FilterClass() const {
    for (int i = 0; i < ClassCount(); ++i) {
        ClassDesc* desc = Class(i);
        // Load vouches for class 0 alone, so later entries may be null and are skipped.
        if (desc && desc->ClassKind() == CLASS_KIND_IMAGE_FILTER) return desc;
    }
    return nullptr;
}

ImageFilter* PluginLibrary::CreateFilter() const {
    ClassDesc* desc = FilterClass();
    return desc ? static_cast<ImageFilter*>(desc->CreateFilter(0)) : nullptr;
}

std::vector<unsigned char> SavedSettingsBlock(ImageFilter* filter) {
    DWORD size = filter->EvaluateConfigure();
    // The size is the filter's own claim, so it is bounded before memory is taken; SaveConfigure
    // is given no size and must stay within it.
    if (size == 0 || size > MAX_SETTINGS_BYTES) return {};
    std::vector<unsigned char> block(size);
    if (!filter->SaveConfigure(block.data())) return {};
    return block;
}

std::string BlockHex(const std::vector<unsigned char>& block) {
    std::string text;
    char pair[4];
    for (size_t i = 0; i < block.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02X", block[i]);
        // Five bytes 64 00 00 00 E9 give "  64 00 00 00  E9".
        text += (i % 4 == 0 ? "  " : " ") + std::string(pair);
    }
    return text;
}

std::string DefaultPluginPath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string program(path, length);
    size_t slash = program.find_last_of("\\/");
    // The slash is kept: "C:\host\app.exe" gives "C:\host\ZELVANE.FLT".
    return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + "ZELVANE.FLT";
}

std::unique_ptr<ImageFilter> CreateBundledFilter(PluginLibrary& library, std::string& error) {
    if (!library.Load(DefaultPluginPath(), error)) return nullptr;
    std::unique_ptr<ImageFilter> filter(library.CreateFilter());
    // Load has set its own error on failure; here the library stays loaded though no filter came.
    if (!filter) error = "the plug-in gave no filter";
    return filter;
}
