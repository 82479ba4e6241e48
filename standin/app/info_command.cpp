// `info [PLUGIN]`: the library's identification, each class, and a new
// filter's identification, channel needs and default settings block.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "plugin_library.h"

namespace {

const char INFO_HELP[] =
    "usage: zelvane-host info [PLUGIN]\n"
    "\n"
    "Loads the plug-in PLUGIN (by default the ZELVANE.FLT beside this program) as\n"
    "the host does and prints its identification, its classes, and a new filter's\n"
    "identification, channel needs and default settings block.\n";

// A plug-in may give no text at all.
const char* TextOf(const char* text) { return text ? text : ""; }

// Texts go through TextOf because passing a null pointer to printf's %s is undefined.
void PrintClass(int index, ClassDesc* desc) {
    ClassId id = desc->ClassIdentity();
    std::printf("class %d: %s\n", index, TextOf(desc->ClassDisplayName()));
    std::printf("  kind: 0x%04X\n", static_cast<unsigned>(desc->ClassKind()));
    std::printf("  class id: 0x%08X 0x%08X\n", id.first, id.second);
    std::printf("  category: %s\n", TextOf(desc->ClassCategory()));
}

void PrintFilter(ImageFilter* filter) {
    std::printf("filter: %s\n", TextOf(filter->FilterName()));
    std::printf("  author: %s\n", TextOf(filter->AuthorCredit()));
    std::printf("  copyright: %s\n", TextOf(filter->CopyrightLine()));
    std::printf("  version: %d\n", filter->VersionNumber());
    std::printf("  flags: %d\n", filter->FilterFlags());
    std::printf("  channels required: %lu\n", static_cast<unsigned long>(filter->ChannelsRequired()));
    // The casts match %lu whatever integer type the filter's methods return. The hex text lasts
    // until this statement ends, so its c_str() is still valid while printf reads it.
    std::printf("  settings block (%lu bytes):%s\n", static_cast<unsigned long>(filter->EvaluateConfigure()),
                BlockHex(SavedSettingsBlock(filter)).c_str());
}

}  // namespace

int InfoCommand(const Arguments& arguments) {
    // Help is recognised only as the sole argument; with a second one, the count check below
    // reports an error instead. All argument checks come before Load, so a usage error never loads
    // a plug-in.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        PrintHelp(stdout, INFO_HELP);
        return EXIT_OK;
    }
    if (arguments.size() > 1) {
        ReportError("info takes at most one argument, the plug-in's path");
        return EXIT_USAGE;
    }
    // An empty name, as an unset shell variable in quotes gives, is an error and does not fall
    // back to the default plug-in.
    if (!arguments.empty() && arguments[0].empty()) {
        ReportError("info: the plug-in's path is an empty name");
        return EXIT_USAGE;
    }
    std::string path = arguments.empty() ? DefaultPluginPath() : arguments[0];
    PluginLibrary library;
    std::string error;
    if (!library.Load(path, error)) {
        ReportError(error);
        return EXIT_FAILED;
    }
    std::printf("library: %s\n", library.Description());
    std::printf("interface version: 0x%08X\n", library.Version());
    // A null class is skipped but keeps its index, so the printed numbers may have gaps.
    for (int i = 0; i < library.ClassCount(); ++i)
        if (ClassDesc* desc = library.Class(i)) PrintClass(i, desc);
    // Declared after library, so it is destroyed first, while the library object its code came
    // from still exists. When no filter is created, the library and class lines stand alone and
    // the status is still EXIT_OK.
    std::unique_ptr<ImageFilter> filter(library.CreateFilter());
    if (filter) PrintFilter(filter.get());
    return EXIT_OK;
}
