#include "progress_window.h"

#include <cstring>

#include "../../host/flt.h"

namespace {

const char WINDOW_CLASS[] = "ZelvaneHostProgress";
const int BAR_WIDTH = 40;
const int LINE_STEP = 10;  // percent between two lines
const int WINDOW_ATTEMPTS = 10;
const DWORD WINDOW_RETRY_MS = 200;

// Set by the console's control thread, read on the host's thread.
volatile LONG cancelRequested = 0;
HANDLE stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    ProgressWindow::RequestCancel();
    return TRUE;
}

bool RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = WINDOW_CLASS;
    return RegisterClassA(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

ProgressWindow::Style ProgressWindow::StyleForStderr(bool quiet) {
    if (quiet) return SILENT;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ? BAR : LINES;
}

ProgressWindow::ProgressWindow(Style style, std::FILE* output) : style(style), output(output) {}

ProgressWindow::~ProgressWindow() {
    if (window) DestroyWindow(window);
}

bool ProgressWindow::Create(std::string& error) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!RegisterWindowClass(instance, Procedure)) {
        error = "cannot register the progress window (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Wine makes its desktop process when a program first needs a window;
    // while many programs of one prefix start and end at once, that can fail
    // for a moment (seen in about 1 of 3 500 runs made 8 at a time), so it is
    // tried again.
    for (int attempt = 0; attempt < WINDOW_ATTEMPTS && !window; ++attempt) {
        if (attempt) Sleep(WINDOW_RETRY_MS);
        window = CreateWindowExA(0, WINDOW_CLASS, "Zelvane progress", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                 nullptr);
    }
    if (!window) {
        error = "cannot create the progress window (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return true;
}

LRESULT CALLBACK ProgressWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self && message == MSG_RENDER_PROGRESS) {
        self->ShowProgress(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    if (self && message == MSG_ABORT_QUERY) {
        self->AnswerAbortQuery(reinterpret_cast<int*>(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void ProgressWindow::BeginFrame(int number) {
    frame = number;
    shownPercent = -1;
    drawn = false;
    if (style == BAR) Draw(0);
}

void ProgressWindow::EndFrame(bool done) {
    if (style == SILENT) return;
    if (done && shownPercent < 100) Draw(100);
    if (style == BAR && drawn) Write("\n");
    drawn = false;
}

// `line` is about to be processed: the lines before it are done.
void ProgressWindow::ShowProgress(int line, int lastLine) {
    if (style == SILENT) return;
    long long lines = static_cast<long long>(lastLine) + 1;
    if (lines < 1 || line < 0) return;
    long long percent = static_cast<long long>(line) * 100 / lines;
    Draw(static_cast<int>(percent > 100 ? 100 : percent));
}

void ProgressWindow::Draw(int percent) {
    if (percent <= shownPercent) return;
    char text[128];
    if (style == LINES) {
        // Only whole steps, and never 0 %: a line says that work was done.
        if (percent != 100 && (percent < LINE_STEP || percent / LINE_STEP == shownPercent / LINE_STEP)) return;
        int step = percent == 100 ? 100 : percent / LINE_STEP * LINE_STEP;
        std::snprintf(text, sizeof text, "frame %d: %d%%\n", frame, step);
        shownPercent = step;
    } else {
        int filled = percent * BAR_WIDTH / 100;
        std::snprintf(text, sizeof text, "\rframe %d [%.*s%.*s] %3d%%", frame, filled,
                      "########################################", BAR_WIDTH - filled,
                      "----------------------------------------", percent);
        shownPercent = percent;
    }
    // One write per update: stderr is unbuffered, and a console draws each
    // write on its own.
    Write(text);
    drawn = true;
}

void ProgressWindow::Write(const char* text) {
    DWORD written = 0;
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    if (style == BAR && output == stderr &&
        WriteConsoleA(console, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr))
        return;
    std::fputs(text, output);
    std::fflush(output);
}

void ProgressWindow::AnswerAbortQuery(int* flag) {
    if (!flag || !CancelRequested()) return;
    *flag = 1;
    abortAnswered = true;
}

void ProgressWindow::WatchCtrlC() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
void ProgressWindow::RequestCancel() { InterlockedExchange(&cancelRequested, 1); }
void ProgressWindow::WatchStopEvent(HANDLE event) { stopEvent = event; }
bool ProgressWindow::CancelRequested() {
    return InterlockedCompareExchange(&cancelRequested, 0, 0) != 0 ||
           (stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0);
}
void ProgressWindow::ClearCancel() { InterlockedExchange(&cancelRequested, 0); }
