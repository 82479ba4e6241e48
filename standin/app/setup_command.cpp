// `setup [--scene FILE] [--time F] [--animate] [--range A-B] [--preview IN]`:
// the filter's setup dialog over the host's main window, with the time
// slider beside it and, when asked, the live preview of a frame in the main
// window. OK writes the settings block and the tracks to the scene file;
// Cancel writes nothing.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "../bmm/bitmap_manager.h"
#include "../core/standin_core.h"
#include "commands.h"
#include "display.h"
#include "file_io.h"
#include "frame_bitmap.h"
#include "plugin_library.h"
#include "preview.h"
#include "render_options.h"
#include "scene_file.h"
#include "time_slider.h"

namespace {

const char SETUP_HELP[] =
    "usage: zelvane-host setup [--scene FILE] [--time F] [--animate] [--range A-B]\n"
    "                          [--preview IN [--material-map M] [--object-map O]]\n"
    "\n"
    "Opens the Zelvane filter's setup dialog over the host's main window, with a time slider\n"
    "and an Animate check box beside it. Threshold, size and colour edits go into the tracks\n"
    "at the current time (as keys while Animate is on).\n"
    "\n"
    "  --scene FILE         the scene to edit; read first if it exists, written at OK (made if missing)\n"
    "  --time F             start at frame F, a whole number from 0 to 1000000 (default 0)\n"
    "  --animate            start with Animate on\n"
    "  --range A-B          the time slider's frames (default 0-100, widened to the scene's keys)\n"
    "  --preview IN         show the PNG frame IN in the main window, glowed at the current time,\n"
    "                       following every edit; --material-map and --object-map give its channels\n"
    "  --help               this text\n"
    "\n"
    "OK prints the settings block and saves the scene; Cancel saves nothing. A scene that cannot be\n"
    "saved at OK is written to a recovery file, whose path is told. Needs an X display.\n"
    "Exit status: 0 saved, 1 failed, 2 bad option or scene, 130 cancelled.\n";

const int DEFAULT_LAST_FRAME = 100;
const char MAIN_WINDOW_CLASS[] = "ZelvaneHostSetupMain";
const char MAIN_WINDOW_TITLE[] = "Zelvane Host";

struct SetupOptions {
    std::string sceneFile;
    int frame = 0;
    bool animate = false;
    int firstFrame = 0;
    int lastFrame = DEFAULT_LAST_FRAME;
    std::string preview;
    std::string materialMap;
    std::string objectMap;
    bool help = false;
};

bool ParseFrame(const std::string& text, int& frame) {
    long long parsed;
    if (!ParseInteger(text, 0, MAX_FRAME, parsed)) return false;
    frame = static_cast<int>(parsed);
    return true;
}

bool TakesValue(const std::string& name) {
    for (const char* known : {"--scene", "--time", "--range", "--preview", "--material-map", "--object-map"})
        if (name == known) return true;
    return false;
}

bool ApplyValue(const std::string& name, const std::string& value, SetupOptions& options, std::string& error) {
    if (value.empty()) {
        error = name + ": the value is empty";
        return false;
    }
    if (name == "--scene") {
        options.sceneFile = value;
    } else if (name == "--time") {
        if (!ParseFrame(value, options.frame)) {
            error = "--time: a whole frame number from 0 to " + std::to_string(MAX_FRAME) + " is needed; got '" + Abridged(value) + "'";
            return false;
        }
    } else if (name == "--range") {
        if (!ParseIntegerPair(value, '-', 0, MAX_FRAME, options.firstFrame, options.lastFrame)) {
            error = "--range: A-B is needed, two frame numbers from 0 to " + std::to_string(MAX_FRAME) +
                    " with A <= B; got '" + Abridged(value) + "'";
            return false;
        }
    } else if (name == "--preview") {
        options.preview = value;
    } else if (name == "--material-map") {
        options.materialMap = value;
    } else {
        options.objectMap = value;
    }
    return true;
}

bool ParseOptions(const Arguments& arguments, SetupOptions& options, std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // --name=value, as render takes it too.
        size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos && TakesValue(name.substr(0, equals))) {
            if (!ApplyValue(name.substr(0, equals), name.substr(equals + 1), options, error)) return false;
        } else if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--animate") {
            options.animate = true;
        } else if (TakesValue(name)) {
            if (i + 1 >= arguments.size()) {
                error = name + " needs a value; " + TryHint("setup --help");
                return false;
            }
            if (!ApplyValue(name, arguments[++i], options, error)) return false;
        } else {
            error = "setup: unknown option '" + Abridged(name) + "'; " + TryHint("setup --help");
            return false;
        }
    }
    if (options.preview.empty() && !(options.materialMap.empty() && options.objectMap.empty())) {
        error = "--material-map and --object-map go with --preview IN";
        return false;
    }
    return true;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Nothing may leave a window procedure: a preview without the memory to
// follow a change shows what it showed.
template <typename Step>
void Safely(Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
    }
}

// The main window draws the preview, when there is one, and tells it of
// time changes (it is an interactive window of the host; the host tells the
// time again after each change, undo and redo; the preview renders only
// what it has not rendered yet), track changes and finished renders.
LRESULT CALLBACK MainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* preview = reinterpret_cast<Preview*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT:
        if (preview) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT client;
            GetClientRect(window, &client);
            preview->Paint(dc, client);
            EndPaint(window, &paint);
            return 0;
        }
        break;
    case WM_SIZE:
        InvalidateRect(window, nullptr, FALSE);
        break;
    case MSG_TIME_CHANGE:
    case Preview::WM_PREVIEW_CHANGED:
        if (preview) Safely([preview] { preview->Changed(); });
        return 0;
    case Preview::WM_PREVIEW_DONE:
        if (preview) Safely([preview] { preview->RenderDone(); });
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateMainWindow(int width, int height) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = MainWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
    windowClass.lpszClassName = MAIN_WINDOW_CLASS;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, MAIN_WINDOW_CLASS, MAIN_WINDOW_TITLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60,
                                  width, height, nullptr, nullptr, instance, nullptr);
    if (window) UpdateWindow(window);
    return window;
}

// The main window as large as the frame shown 1:1, within the screen and
// above the Time window along its bottom (about 100 pixels high with its
// margin): the main window cannot be resized while the dialog is open.
SIZE MainWindowSize(const RgbaImage* frame) {
    SIZE size = {760, 560};
    if (!frame) return size;
    RECT wanted = {0, 0, frame->width, frame->height};
    AdjustWindowRectEx(&wanted, WS_OVERLAPPEDWINDOW, FALSE, 0);
    RECT work = {0, 0, 1024, 768};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    size.cx = std::max<LONG>(size.cx, std::min<LONG>(wanted.right - wanted.left, work.right - work.left - 80));
    size.cy = std::max<LONG>(size.cy, std::min<LONG>(wanted.bottom - wanted.top, work.bottom - work.top - 180));
    return size;
}

// The slider's frames: the asked range, widened to the starting frame and
// to every key of the filter's tracks, so that each can be reached.
void WidenToKeys(ImageFilter* filter, int& firstFrame, int& lastFrame) {
    int ticks = std::max(1, GetTicksPerFrame());
    for (TimeValue time : KeyTimesOf(filter->Node())) {
        int frame = std::max(0, std::min(MAX_FRAME, static_cast<int>(time / ticks)));
        firstFrame = std::min(firstFrame, frame);
        lastFrame = std::max(lastFrame, std::min(MAX_FRAME, frame + (time % ticks ? 1 : 0)));
    }
}

void PrintSettings(ImageFilter* filter) {
    std::vector<unsigned char> block = SavedSettingsBlock(filter);
    if (!block.empty()) std::printf("settings block:%s\n", BlockHex(block).c_str());
}

// Where a scene goes when its own file cannot be written after OK, so that
// no edit is lost: the folder for temporary files.
std::string RecoveryPath() {
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    std::string base = length > 0 && length < sizeof folder ? std::string(folder, length) : ".\\";
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[96];
    std::snprintf(name, sizeof name, "zelvane-scene-recovered-%04d%02d%02d-%02d%02d%02d-%lu.json", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
    return base + name;
}

int SaveAfterOk(ImageFilter* filter, const std::string& sceneFile) {
    PrintSettings(filter);
    if (sceneFile.empty()) {
        std::printf("no --scene given: nothing saved\n");
        return EXIT_OK;
    }
    std::string error;
    if (SaveScene(sceneFile, filter, error)) {
        WriteText(stdout, "saved " + sceneFile + "\n");
        return EXIT_OK;
    }
    std::string recovery = RecoveryPath(), recoveryError;
    std::string unixName = UnixNameOf(recovery);
    if (SaveScene(recovery, filter, recoveryError))
        ReportError(error + "; the scene was saved to " + recovery + (unixName.empty() ? "" : " (" + unixName + ")") +
                    " instead");
    else
        ReportError(error + "; nor could it be saved to " + recovery + " (" + recoveryError + ")");
    return EXIT_FAILED;
}

// The frame and channels of --preview, read before any window opens.
struct PreviewInput {
    RgbaImage frame;
    std::optional<GreyImage> material, object;
};

bool ReadPreviewInput(const SetupOptions& options, PreviewInput& input, std::string& error) {
    if (!ReadRgbaPng(options.preview, input.frame, error)) return false;
    for (bool material : {true, false}) {
        const std::string& path = material ? options.materialMap : options.objectMap;
        if (path.empty()) continue;
        GreyImage map;
        if (!ReadChannelMap(path, input.frame, material, map, error)) return false;
        (material ? input.material : input.object) = std::move(map);
    }
    return true;
}

// A watcher of the edited filter's tracks that only posts: the node may
// report in the middle of one of the dialog's own writes.
class PreviewWatcher : public TrackChangeNotify {
public:
    explicit PreviewWatcher(HWND window) : window(window) {}
    int Notify(ITrackViewNode*, int, unsigned int) override {
        PostMessageA(window, Preview::WM_PREVIEW_CHANGED, 0, 0);
        return 0;
    }

private:
    HWND window;
};

// The plug-in's modal dialog over the main window, the undo keys working in it.
int ShowSetupDialog(ImageFilter* filter, HWND mainWindow) {
    DialogUndoKeys undoKeys(mainWindow);
    return filter->ShowControl(mainWindow);
}

int RunSetup(const SetupOptions& options) {
    PluginLibrary library;
    std::string error;
    std::unique_ptr<ImageFilter> filter = CreateBundledFilter(library, error);
    if (!filter) {
        ReportError(error);
        return EXIT_FAILED;
    }
    // A scene that cannot be read or saved, or a frame that cannot be
    // previewed, is told before any edit is made.
    if (!options.sceneFile.empty() &&
        ((FileExists(options.sceneFile) && !LoadScene(options.sceneFile, filter.get(), error)) ||
         !CanWriteTo(options.sceneFile, error))) {
        ReportError(error);
        return EXIT_USAGE;
    }
    std::optional<PreviewInput> previewInput;
    if (!options.preview.empty()) {
        previewInput.emplace();
        if (!ReadPreviewInput(options, *previewInput, error)) {
            ReportError(error);
            return EXIT_USAGE;
        }
    }
    // The tracks are made before the slider turns animate mode on: made
    // under animate mode, their values would become keys nobody set.
    filter->FilterUpdate();

    SIZE size = MainWindowSize(previewInput ? &previewInput->frame : nullptr);
    HWND mainWindow = CreateMainWindow(size.cx, size.cy);
    if (!mainWindow) {
        ReportError(DisplayFailure());
        return EXIT_FAILED;
    }
    std::unique_ptr<Preview> preview;
    std::unique_ptr<PreviewWatcher> watcher;
    if (previewInput) {
        std::unique_ptr<ImageFilter> shadow(library.CreateFilter());
        if (shadow) {
            preview = std::make_unique<Preview>(mainWindow, filter.get(), std::move(shadow), std::move(previewInput->frame),
                                                std::move(previewInput->material), std::move(previewInput->object));
            SetWindowLongPtrA(mainWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(preview.get()));
            standin::RegisterInteractiveDialog(mainWindow);
            if (filter->Node()) {
                watcher = std::make_unique<PreviewWatcher>(mainWindow);
                filter->Node()->NodeWatch(watcher.get());
            }
        }
    }
    standin::SetAppWindow(mainWindow);
    int firstFrame = std::min(options.firstFrame, options.frame), lastFrame = std::max(options.lastFrame, options.frame);
    WidenToKeys(filter.get(), firstFrame, lastFrame);
    standin::SetTimeRange(TimeInterval{firstFrame * GetTicksPerFrame(), lastFrame * GetTicksPerFrame()});
    HWND slider = CreateTimeSlider(firstFrame, lastFrame, options.frame, options.animate);
    if (slider) {
        SetTimeSliderKeyTimes(slider, [&] { return KeyTimesOf(filter->Node()); });
        SetTimeSliderClosable(slider, false);
        if (preview) AddTimeSliderOriginalBox(slider, [&](bool original) { preview->ShowOriginal(original); });
    }
    if (preview) preview->Changed();

    int result = ShowSetupDialog(filter.get(), mainWindow);

    if (watcher && filter->Node()) filter->Node()->NodeUnwatch(watcher.get());
    SetWindowLongPtrA(mainWindow, GWLP_USERDATA, 0);
    preview.reset();
    if (slider && IsWindow(slider)) DestroyWindow(slider);
    standin::SetAppWindow(nullptr);
    DestroyWindow(mainWindow);
    if (result == 1) return SaveAfterOk(filter.get(), options.sceneFile);
    if (result == 0) {
        ReportError("cancelled: nothing saved");
        return EXIT_CANCELLED;
    }
    ReportError(DisplayFailure());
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
        PrintHelp(stdout, SETUP_HELP);
        return EXIT_OK;
    }
    if (!DisplayAvailable()) {
        ReportError(DisplayFailure());
        return EXIT_FAILED;
    }
    return RunSetup(options);
}
