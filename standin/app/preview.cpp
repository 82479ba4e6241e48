#include "preview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "../core/keyframe_controller.h"
#include "../core/standin_core.h"
#include "../core/track_node.h"
#include "file_io.h"
#include "frame_bitmap.h"
#include "plugin_library.h"

namespace {

const char PROGRESS_CLASS[] = "ZelvanePreviewProgress";

// The filter's progress goes to a message-only window of the render thread
// itself, so its abort queries are answered without a round trip to the
// user-interface thread: from the job's flag.
LRESULT CALLBACK ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == MSG_ABORT_QUERY) {
        auto* abort = reinterpret_cast<std::atomic<bool>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (abort && lParam && abort->load()) *reinterpret_cast<int*>(lParam) = 1;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeProgressWindow(std::atomic<bool>* abort) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    if (!GetClassInfoA(instance, PROGRESS_CLASS, &windowClass)) {
        windowClass.lpfnWndProc = ProgressProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = PROGRESS_CLASS;
        RegisterClassA(&windowClass);
    }
    HWND window = CreateWindowExA(0, PROGRESS_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (window) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(abort));
    return window;
}

size_t RowBytes(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3); }

// 16-bit pixels as the screen's 24-bit rows, blue first; the screen shows
// colour only, so alpha is dropped.
std::vector<unsigned char> ScreenRows(const BMM_Color_64* pixels, int width, int height) {
    std::vector<unsigned char> rows(RowBytes(width) * height);
    for (int y = 0; y < height; ++y) {
        unsigned char* out = rows.data() + RowBytes(width) * y;
        const BMM_Color_64* in = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = static_cast<unsigned char>(in[x].b >> 8);
            out[3 * x + 1] = static_cast<unsigned char>(in[x].g >> 8);
            out[3 * x + 2] = static_cast<unsigned char>(in[x].r >> 8);
        }
    }
    return rows;
}

int CurrentFrame() {
    int ticks = std::max(1, GetTicksPerFrame());
    return std::max(0, static_cast<int>(standin::TheInterface()->CurrentTime() / ticks));
}

}  // namespace

Preview::Preview(HWND window, ImageFilter* edited, std::unique_ptr<ImageFilter> shadow, RgbaImage frame,
                 std::optional<GreyImage> material, std::optional<GreyImage> object)
    : window(window), edited(edited), shadow(std::move(shadow)), frame(std::move(frame)), material(std::move(material)),
      object(std::move(object)) {
    before = ScreenRows(this->frame.pixels.data(), this->frame.width, this->frame.height);
}

Preview::~Preview() {
    if (thread.joinable()) {
        job->abort = true;
        thread.join();
    }
}

// The host tells of one edit more than once (the node reports it, then the
// time is told again): a state already rendered or being rendered is not
// rendered again.
void Preview::Changed() {
    std::vector<unsigned char> now = StateNow();
    if (thread.joinable()) {
        bool same = now == job->state;
        if (!same) job->abort = true;
        pending = !same;
        return;
    }
    if (now != shownState && now != failedState) Start(std::move(now));
}

void Preview::RenderDone() {
    if (!thread.joinable()) return;
    thread.join();
    if (job->rendered) {
        after.swap(job->picture);
        shownFrame = job->frame;
        shownState = job->state;
        failedFrame = -1;
        failedState.clear();
    } else if (job->failed) {
        failedFrame = job->frame;
        failedState = job->state;
    }
    job.reset();
    InvalidateRect(window, nullptr, FALSE);
    if (pending) {
        pending = false;
        Start(StateNow());
    }
}

void Preview::ShowOriginal(bool showOriginal) {
    original = showOriginal;
    InvalidateRect(window, nullptr, FALSE);
}

// `state` is StateNow's, taken just before.
void Preview::Start(std::vector<unsigned char> state) {
    CopyEditedState();
    job = std::make_unique<Job>();
    job->frame = CurrentFrame();
    job->state = std::move(state);
    Job* work = job.get();
    try {
        thread = std::thread([this, work] {
            try {
                RenderFrame(*work);
            } catch (const std::bad_alloc&) {
                // Without the memory for the frame the picture stays as it is.
                work->failed = !work->abort;
            }
            PostMessageA(window, WM_PREVIEW_DONE, 0, 0);
        });
    } catch (const std::system_error&) {
        job.reset();  // no thread to be had: the picture stays as it is
        return;
    }
    InvalidateRect(window, nullptr, FALSE);  // the label tells of the render
}

// Everything a render depends on: the frame, the settings block, and every
// track's value and keys, as bytes.
std::vector<unsigned char> Preview::StateNow() const {
    std::vector<unsigned char> state(sizeof(int));
    int frameNow = CurrentFrame();
    std::memcpy(state.data(), &frameNow, sizeof frameNow);
    std::vector<unsigned char> block = SavedSettingsBlock(edited);
    state.insert(state.end(), block.begin(), block.end());
    auto append = [&state](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        state.insert(state.end(), bytes, bytes + size);
    };
    for (const standin::KeyframeTrack& track : standin::KeyframeTracks(edited->Node())) {
        standin::KeyframeController::State saved = track.controller->SaveState();
        append(&saved.constant, sizeof saved.constant);
        for (const standin::KeyframeController::Key& key : saved.keys) append(&key, sizeof key);
    }
    return state;
}

// The shadow made like the edited filter: its settings block, then every
// track's keys and value. Only called while no render runs.
void Preview::CopyEditedState() {
    std::vector<unsigned char> block = SavedSettingsBlock(edited);
    if (!block.empty()) shadow->LoadConfigure(block.data());
    shadow->FilterUpdate();
    ITrackViewNode* to = shadow->Node();
    if (!to) return;
    for (const standin::KeyframeTrack& track : standin::KeyframeTracks(edited->Node()))
        if (auto* target = dynamic_cast<standin::KeyframeController*>(to->NodeTrackController(track.track->id)))
            target->RestoreState(track.controller->SaveState());
}

void Preview::RenderFrame(Job& work) {
    std::unique_ptr<standin::MemoryBitmap> bitmap =
        MakeFrameBitmap(frame, material ? &*material : nullptr, object ? &*object : nullptr);
    HWND progress = MakeProgressWindow(&work.abort);
    if (!progress) return;
    ImageFilterInfo info = {work.frame, work.frame, work.frame};
    shadow->SetSource(bitmap.get());
    shadow->SetFilterInfo(&info);
    int result = shadow->Render(progress);
    shadow->SetSource(nullptr);
    shadow->SetFilterInfo(nullptr);
    DestroyWindow(progress);
    if (work.abort) return;
    if (!result) {
        work.failed = true;
        return;
    }
    work.picture = ScreenRows(bitmap->Pixels().data(), bitmap->Width(), bitmap->Height());
    work.rendered = true;
}

void Preview::Paint(HDC dc, const RECT& client) const {
    const std::vector<unsigned char>& picture = original || after.empty() ? before : after;
    int width = frame.width, height = frame.height;
    int clientWidth = client.right - client.left, clientHeight = client.bottom - client.top;
    // Scaled down to fit, never up: 1:1 once the window is large enough.
    double scale = std::min({1.0, static_cast<double>(clientWidth) / width, static_cast<double>(clientHeight) / height});
    int shownWidth = std::max(1, static_cast<int>(width * scale)), shownHeight = std::max(1, static_cast<int>(height * scale));
    int left = client.left + (clientWidth - shownWidth) / 2, top = client.top + (clientHeight - shownHeight) / 2;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, left, top, shownWidth, shownHeight, 0, 0, width, height, picture.data(), &info, DIB_RGB_COLORS,
                  SRCCOPY);
    // The rest of the window, around the picture.
    HBRUSH background = GetSysColorBrush(COLOR_APPWORKSPACE);
    RECT bands[] = {{client.left, client.top, client.right, top},
                    {client.left, top + shownHeight, client.right, client.bottom},
                    {client.left, top, left, top + shownHeight},
                    {left + shownWidth, top, client.right, top + shownHeight}};
    for (const RECT& band : bands) FillRect(dc, &band, background);
    char text[160];
    if (original)
        std::snprintf(text, sizeof text, " Original ");
    else if (!job && failedFrame >= 0)
        std::snprintf(text, sizeof text, " Frame %d could not be glowed (not enough memory?)%s ", failedFrame,
                      after.empty() ? "" : "; the last picture made is shown");
    else if (after.empty())
        std::snprintf(text, sizeof text, " Rendering frame %d... ", CurrentFrame());
    else
        std::snprintf(text, sizeof text, " Frame %d, glowed%s ", shownFrame, job ? " (rendering anew)" : "");
    SetBkMode(dc, OPAQUE);
    TextOutA(dc, client.left + 4, client.top + 4, text, static_cast<int>(std::strlen(text)));
}
