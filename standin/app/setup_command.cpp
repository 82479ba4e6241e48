// `setup [--scene FILE] [--time F] [--animate]`: the filter's setup dialog
// over the host's main window, with the time slider beside it. OK writes the
// settings block and the tracks to the scene file; Cancel writes nothing.
#include <cstdio>
#include <memory>
#include <vector>

#include "../bmm/memory_bitmap.h"
#include "../core/standin_core.h"
#include "commands.h"
#include "display.h"
#include "file_io.h"
#include "plugin_library.h"
#include "render_options.h"
#include "scene_file.h"
#include "time_slider.h"

namespace {

const char SETUP_HELP[] =
    "usage: zelvane-host setup [--scene FILE] [--time F] [--animate]\n"
    "\n"
    "Opens the Zelvane filter's setup dialog over the host's main window, with a time slider\n"
    "and an Animate check box beside it. Threshold, size and colour edits go into the tracks\n"
    "at the current time (as keys while Animate is on).\n"
    "\n"
    "  --scene FILE   the scene to edit; read first if it exists, written at OK (made if missing)\n"
    "  --time F       start at frame F, a whole number from 0 to 1000000 (default 0)\n"
    "  --animate      start with Animate on\n"
    "  --help         this text\n"
    "\n"
    "OK prints the settings block and saves the scene; Cancel saves nothing. Needs an X display.\n"
    "Exit status: 0 saved, 1 failed, 2 bad option or scene, 130 cancelled.\n";

const int DEFAULT_LAST_FRAME = 100;
const char MAIN_WINDOW_CLASS[] = "ZelvaneHostSetupMain";
const char MAIN_WINDOW_TITLE[] = "Zelvane Host";

struct SetupOptions {
    std::string sceneFile;
    int frame = 0;
    bool animate = false;
    bool help = false;
};

bool ParseFrame(const std::string& text, int& frame) {
    long long parsed;
    if (!ParseInteger(text, 0, MAX_FRAME, parsed)) return false;
    frame = static_cast<int>(parsed);
    return true;
}

bool ParseOptions(const Arguments& arguments, SetupOptions& options, std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        bool hasValue = i + 1 < arguments.size();
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--animate") {
            options.animate = true;
        } else if (name == "--scene" || name == "--time") {
            if (!hasValue) {
                error = name + " needs a value; try 'zelvane-host setup --help'";
                return false;
            }
            const std::string& value = arguments[++i];
            if (name == "--scene") {
                options.sceneFile = value;
            } else if (!ParseFrame(value, options.frame)) {
                error = "--time: a whole frame number from 0 to " + std::to_string(MAX_FRAME) + " is needed; got '" +
                        value + "'";
                return false;
            }
        } else {
            error = "setup: unknown option '" + name + "'; try 'zelvane-host setup --help'";
            return false;
        }
    }
    return true;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HWND CreateMainWindow() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
    windowClass.lpszClassName = MAIN_WINDOW_CLASS;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60,
                                  760, 560, nullptr, nullptr, instance, nullptr);
    if (window) UpdateWindow(window);
    return window;
}

// The host's time range holds the asked frame; gives its last frame. The
// time slider then sets the current time and the animate mode.
int SetTimeRangeFor(int frame) {
    int lastFrame = frame > DEFAULT_LAST_FRAME ? frame : DEFAULT_LAST_FRAME;
    standin::SetTimeRange(TimeInterval{0, lastFrame * GetTicksPerFrame()});
    return lastFrame;
}

void PrintSettings(ImageFilter* filter) {
    std::vector<unsigned char> block(filter->EvaluateConfigure());
    if (block.empty() || !filter->SaveConfigure(block.data())) return;
    std::printf("settings block:");
    for (size_t i = 0; i < block.size(); ++i) std::printf("%s%02X", i % 4 == 0 ? "  " : " ", block[i]);
    std::printf("\n");
}

int SaveAfterOk(ImageFilter* filter, const std::string& sceneFile) {
    PrintSettings(filter);
    if (sceneFile.empty()) {
        std::printf("no --scene given: nothing saved\n");
        return EXIT_OK;
    }
    std::string error;
    if (!SaveScene(sceneFile, filter, error)) {
        ReportError(error);
        return EXIT_FAILED;
    }
    std::printf("saved %s\n", sceneFile.c_str());
    return EXIT_OK;
}

int RunSetup(const SetupOptions& options) {
    PluginLibrary library;
    std::string error;
    std::unique_ptr<ImageFilter> filter = CreateBundledFilter(library, error);
    if (!filter) {
        ReportError(error);
        return EXIT_FAILED;
    }
    // A scene that cannot be read or saved is told before any edit is made.
    if (!options.sceneFile.empty() &&
        ((FileExists(options.sceneFile) && !LoadScene(options.sceneFile, filter.get(), error)) ||
         !CanWriteTo(options.sceneFile, error))) {
        ReportError(error);
        return EXIT_USAGE;
    }

    HWND mainWindow = CreateMainWindow();
    if (!mainWindow) {
        ReportError(NO_DISPLAY_MESSAGE);
        return EXIT_FAILED;
    }
    standin::SetAppWindow(mainWindow);
    int lastFrame = SetTimeRangeFor(options.frame);
    HWND slider = CreateTimeSlider(0, lastFrame, options.frame, options.animate);

    int result = filter->ShowControl(mainWindow);

    if (slider && IsWindow(slider)) DestroyWindow(slider);
    standin::SetAppWindow(nullptr);
    DestroyWindow(mainWindow);
    if (result == 1) return SaveAfterOk(filter.get(), options.sceneFile);
    if (result == 0) {
        ReportError("cancelled: nothing saved");
        return EXIT_CANCELLED;
    }
    ReportError(NO_DISPLAY_MESSAGE);
    return EXIT_FAILED;
}

}  // namespace

int SetupCommand(const Arguments& arguments) {
    SetupOptions options;
    std::string error;
    if (!ParseOptions(arguments, options, error)) {
        ReportError(error);
        return EXIT_USAGE;
    }
    if (options.help) {
        std::fputs(SETUP_HELP, stdout);
        return EXIT_OK;
    }
    if (!DisplayAvailable()) {
        ReportError(NO_DISPLAY_MESSAGE);
        return EXIT_FAILED;
    }
    return RunSetup(options);
}
