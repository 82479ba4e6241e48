// A plug-in library loaded as the host loads one: the four exports, the
// interface version check, and the classes it offers.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "../../host/flt.h"

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads and checks the library; on failure `error` says why in one line.
    bool Load(const std::string& path, std::string& error);

    const char* Description() const;
    unsigned int Version() const;
    int ClassCount() const;
    ClassDesc* Class(int index) const;
    // The first class of the image-filter kind, or null.
    ClassDesc* FilterClass() const;
    // A new filter of that class, or null; the caller deletes it.
    ImageFilter* CreateFilter() const;

private:
    bool Loaded(const std::string& path, std::string& error);
    void Unload();

    typedef const char* (*DescriptionFunction)();
    typedef int (*CountFunction)();
    typedef ClassDesc* (*ClassFunction)(int);
    typedef unsigned int (*VersionFunction)();

    HMODULE module = nullptr;
    DescriptionFunction libDescription = nullptr;
    CountFunction libNumberClasses = nullptr;
    ClassFunction libClassDesc = nullptr;
    VersionFunction libVersion = nullptr;
};

// The plug-in next to the host program.
std::string DefaultPluginPath();

// A settings block is a few dozen bytes; a size past this is the filter's
// fault, not memory to take.
const unsigned long MAX_SETTINGS_BYTES = 1 << 20;

// The filter's settings block as SaveConfigure gives it; empty when the
// filter gives none.
std::vector<unsigned char> SavedSettingsBlock(ImageFilter* filter);
// The block in hexadecimal, four bytes a group: "  64 00 00 00  E9 03 ...".
std::string BlockHex(const std::vector<unsigned char>& block);

// Loads the plug-in next to the host program into `library` and makes a new
// filter of its filter class; null with `error` set when either fails. The
// filter must be deleted before the library is unloaded.
std::unique_ptr<ImageFilter> CreateBundledFilter(PluginLibrary& library, std::string& error);
