// The setup command's live preview: a frame glowed at the current time and
// drawn in the host's main window, following every edit of the dialog.
//
// The dialog edits one filter object on the user-interface thread. The
// preview renders with a second object of the same class, made like the
// first from its settings block and tracks just before each render, on a
// thread of its own: the edited object is never touched off that thread,
// and the dialog never waits. An edit or time change while a render runs
// answers that render's abort query, and the newest state is rendered as
// soon as it has stopped.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "../../host/flt.h"
#include "png_file.h"

class Preview {
public:
    // Posted to the window: a render has ended, or the edited filter's tracks changed.
    static constexpr UINT WM_PREVIEW_DONE = WM_APP + 40;
    static constexpr UINT WM_PREVIEW_CHANGED = WM_APP + 41;

    Preview(HWND window, ImageFilter* edited, std::unique_ptr<ImageFilter> shadow, RgbaImage frame,
            std::optional<GreyImage> material, std::optional<GreyImage> object);
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // An edit or a time change: render anew.
    void Changed();
    // WM_PREVIEW_DONE: show what the render made, and start the next one if
    // something changed meanwhile.
    void RenderDone();
    void Paint(HDC dc, const RECT& client) const;
    // The frame as it was read instead of glowed, or back.
    void ShowOriginal(bool original);
    // The frame the picture shows, or -1 before the first render ends.
    int ShownFrame() const { return shownFrame; }

private:
    // What a render thread works on and leaves behind.
    struct Job {
        int frame = 0;
        std::vector<unsigned char> state;  // what it renders, as StateNow gives it
        std::atomic<bool> abort{false};
        std::vector<unsigned char> picture;  // 24-bit rows for the screen, empty when it did not finish
        bool rendered = false;
        bool failed = false;  // not stopped, yet no picture: Render answered 0 or memory ran out
    };

    void Start(std::vector<unsigned char> state);
    std::vector<unsigned char> StateNow() const;
    void CopyEditedState();
    void RenderFrame(Job& job);

    HWND window;
    ImageFilter* edited;
    std::unique_ptr<ImageFilter> shadow;
    RgbaImage frame;
    std::optional<GreyImage> material, object;
    std::vector<unsigned char> before, after;  // 24-bit rows for the screen
    std::vector<unsigned char> shownState;      // what `after` was rendered from
    int shownFrame = -1;
    // The state whose render failed last, tried again only once it changes,
    // and its frame; -1 once a render succeeds.
    std::vector<unsigned char> failedState;
    int failedFrame = -1;
    bool original = false;
    bool pending = false;
    std::unique_ptr<Job> job;
    std::thread thread;
};
