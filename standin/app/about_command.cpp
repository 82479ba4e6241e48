// `about`: the filter's About box over the host's main window.
#include <cstdio>
#include <memory>

#include "../../host/bmm.h"
#include "commands.h"
#include "display.h"
#include "plugin_library.h"

// Answers a lone help flag before touching the display, rejects other arguments as a usage error,
// and checks for a display before loading the plug-in, so a missing one is told as such.
int AboutCommand(const Arguments& arguments) {
    if (!arguments.empty()) {
        bool help = arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h");
        if (help) {
            PrintHelp(stdout, "usage: zelvane-host about\n\nShows the Zelvane filter's About box. Needs an X display.\n");
            return EXIT_OK;
        }
        ReportError("about takes no arguments");
        return EXIT_USAGE;
    }
    if (!DisplayAvailable()) {
        ReportError(DisplayFailure());
        return EXIT_FAILED;
    }
    // Declared before the filter and so destroyed after it, which keeps the library object alive
    // for as long as the filter exists.
    PluginLibrary library;
    std::string error;
    std::unique_ptr<ImageFilter> filter = CreateBundledFilter(library, error);
    if (!filter) {
        ReportError(error);
        return EXIT_FAILED;
    }
    // OK and Escape both just close the box.
    if (filter->OpenAbout(TheManager->AppWnd()) < 0) {
        ReportError(DisplayFailure());
        return EXIT_FAILED;
    }
    return EXIT_OK;
}
