/*
 * Renders a frame sequence in child processes of this same program and gathers a result for each
 * frame they take. RenderWithWorkers starts the children from one thread, then gives each a thread
 * running Serve, which takes a frame from the shared sequence, writes its number to the child and
 * waits for the answering line. In the child, ServeFrames is the other end of that exchange. The
 * starting thread meanwhile updates progress and passes on a cancel request. Closing a child's
 * input tells it to finish, so it matters which process holds which pipe end.
 */
#include "render_workers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "file_io.h"
#include "numbers.h"
#include "progress_window.h"
#include "render_options.h"

namespace {

// How often the run looks at Ctrl-C and redraws its progress.
const DWORD TICK_MS = 100;
// A worker asked to stop ends at its filter's next line; one that does not
// end within this after its last frame is ended.
const DWORD WORKER_END_MS = 30000;

// Reads byte by byte, so nothing beyond the line break is taken from the pipe and no buffer must
// outlive the call. False at the end of the pipe, even if part of a line came first.
bool ReadLine(HANDLE from, std::string& line) {
    line.clear();
    char c = 0;
    DWORD got = 0;
    while (ReadFile(from, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

bool WriteLine(HANDLE to, const std::string& line) {
    std::string text = line + "\n";
    DWORD written = 0;
    return WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

// "done FRAME READ RENDER WRITE" (milliseconds) or "failed FRAME STATUS MESSAGE".
std::string ResultLine(const FrameResult& result) {
    // The message goes last and unquoted: it may hold spaces, but a line break would split it into
    // two answers.
    if (!result.ok) return "failed " + std::to_string(result.frame) + " " + std::to_string(result.status) + " " + result.message;
    char text[96];
    std::snprintf(text, sizeof text, "done %d %.3f %.3f %.3f", result.frame, result.times.read, result.times.render,
                  result.times.write);
    return text;
}

bool ParseResultLine(const std::string& line, FrameResult& result) {
    result = FrameResult();
    int used = 0;
    // sscanf does not count %n, so four fields are a full match, and comparing used with the
    // length refuses trailing text. For done 12 1.500 20.250 3.000 used is 26. ok stays as
    // FrameResult() sets it.
    if (std::sscanf(line.c_str(), "done %d %lf %lf %lf%n", &result.frame, &result.times.read, &result.times.render,
                    &result.times.write, &used) == 4 &&
        used == static_cast<int>(line.size()))
        return true;
    // The space before %n swallows the blank after the status, so used is where the message
    // starts: 11 in failed 7 2 bad file.
    if (std::sscanf(line.c_str(), "failed %d %d %n", &result.frame, &result.status, &used) == 2 && used > 0) {
        result.ok = false;
        result.message = line.substr(static_cast<size_t>(used));
        return true;
    }
    return false;
}

// Quotes an argument so that the C runtime's splitting restores it. An empty one needs quotes too,
// or it would vanish from the line.
std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    // Backslashes are literal unless they come before a quote, where each
    // one is doubled and the quote escaped.
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

// GetModuleFileNameA cuts a path that does not fit and returns the buffer size. A smaller length
// therefore means a whole path; otherwise the buffer doubles and the call is repeated. Empty on
// failure.
std::string ProgramPath() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return "";
        if (length < path.size()) return std::string(path.data(), length);
        path.resize(path.size() * 2);
    }
}

// One worker process and the two pipes to it.
class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // End comes first because it still waits on the process handle. After a failed Start some
    // handles are null and are passed over.
    ~Worker() {
        End();
        if (output) CloseHandle(output);
        if (process) CloseHandle(process);
    }

    bool Start(const std::string& commandLine, std::string& error) {
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
        HANDLE childInput = nullptr, childOutput = nullptr, childError = nullptr;
        // The pipes are created inheritable for the child's sake, then the run's own ends are
        // taken out again. A child holding the write end of its own input would never see that
        // input end.
        bool ok = CreatePipe(&childInput, &input, &inherited, 0) && CreatePipe(&output, &childOutput, &inherited, 0) &&
                  SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0) &&
                  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0) &&
                  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                                  &childError, 0, TRUE, DUPLICATE_SAME_ACCESS);
        if (ok) {
            STARTUPINFOA startup = {};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = childInput;
            startup.hStdOutput = childOutput;
            startup.hStdError = childError;
            PROCESS_INFORMATION started = {};
            // CreateProcessA takes a writable, null-terminated buffer, hence the copy.
            std::vector<char> line(commandLine.begin(), commandLine.end());
            line.push_back('\0');
            ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
            if (ok) {
                process = started.hProcess;
                CloseHandle(started.hThread);
            }
        }
        // Fetched before the handles are closed, since those calls could change the last error.
        if (!ok) error = SystemMessage(GetLastError());
        // The child's ends are the child's alone: the run sees the end of
        // a worker's output only once no process of its own holds them.
        for (HANDLE handle : {childInput, childOutput, childError})
            if (handle) CloseHandle(handle);
        return ok;
    }

    // Frames from the sequence until it has none, or until this worker is lost.
    void Serve(FrameSequence& sequence, const std::function<void(const FrameResult&)>& announce) {
        // The next frame is sent after the last one is answered, so quicker workers take more
        // frames. An answer naming another frame counts as a lost worker: its frame is reported as
        // failed, and this worker takes no more.
        while (std::optional<int> frame = sequence.Next()) {
            FrameResult result;
            std::string line;
            bool answered = WriteLine(input, std::to_string(*frame)) && ReadLine(output, line) &&
                            ParseResultLine(line, result) && result.frame == *frame;
            if (!answered) result = Lost(*frame);
            sequence.Report(result);
            announce(result);
            if (!answered) break;
        }
        End();
    }

private:
    FrameResult Lost(int frame) {
        // The process must have ended first; until then GetExitCodeProcess gives STILL_ACTIVE
        // instead of an exit status.
        End();
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        FrameResult lost;
        lost.frame = frame;
        lost.ok = false;
        lost.status = EXIT_FAILED;
        // A worker killed outright reports status 0 under Wine: no status
        // is better than a wrong one.
        lost.message = "frame " + std::to_string(frame) + ": its worker process ended without rendering it" +
                       (code ? " (exit status " + std::to_string(code) + ")" : "");
        return lost;
    }

    // No more frames: the worker reads the end of its input and ends.
    void End() {
        // Serve, Lost and the destructor may all come here for one worker, so the handle is nulled
        // and ended is remembered.
        if (input) CloseHandle(input);
        input = nullptr;
        if (!process || ended) return;
        if (WaitForSingleObject(process, WORKER_END_MS) == WAIT_TIMEOUT) {
            TerminateProcess(process, EXIT_FAILED);
            WaitForSingleObject(process, INFINITE);
        }
        ended = true;
    }

    HANDLE process = nullptr;
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    bool ended = false;
};

}  // namespace

std::string CommandLine(const std::string& program, const Arguments& arguments) {
    std::string line = QuoteArgument(program);
    for (const std::string& argument : arguments) line += " " + QuoteArgument(argument);
    return line;
}

namespace {

// Windows takes a command line of at most this many characters.
const size_t MAX_COMMAND_LINE = 32767;

std::string WorkerCommandLine(const Arguments& arguments, const std::string& stop, const std::string& processors) {
    // The child repeats the run's own arguments with the worker options appended, so both
    // processes parse the same settings.
    Arguments workerArguments = {"render"};
    workerArguments.insert(workerArguments.end(), arguments.begin(), arguments.end());
    workerArguments.insert(workerArguments.end(), {"--worker", stop, "--worker-processors", processors});
    return CommandLine(ProgramPath(), workerArguments);
}

}  // namespace

// Measures the line with the largest numbers, so the real one is no longer than this. The strict
// comparison leaves room for the null that Start appends.
bool WorkersTakeArguments(const Arguments& arguments) {
    // The longest handle and processor count a worker is given.
    return WorkerCommandLine(arguments, std::to_string(UINTPTR_MAX), std::to_string(INT_MAX)).size() < MAX_COMMAND_LINE;
}

// With 100 frames, no jobs given, 16 processors, 8 GiB free and 3 GiB per worker, memory allows 2
// workers of 8 processors each. A given jobs count skips the memory limit: 16 jobs for 3 frames
// make 3 workers of 5 processors.
WorkerPlan PlanWorkers(int frames, int jobs, int machineProcessors, long long memory, double perWorker) {
    int processors = jobs > 0 ? jobs : std::max(1, machineProcessors);
    long long workers = processors;
    if (jobs <= 0 && memory > 0 && perWorker > 0)
        workers = std::min(workers, std::max(1LL, static_cast<long long>(memory / perWorker)));
    workers = std::max(1LL, std::min<long long>(workers, frames));
    return {static_cast<int>(workers), std::max(1, processors / static_cast<int>(workers))};
}

bool RenderWithWorkers(const Arguments& arguments, const WorkerPlan& plan, FrameSequence& sequence,
                       const std::function<void(const FrameResult&)>& announce, const std::function<void()>& tick,
                       std::string& error) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    // Manual reset, so one SetEvent reaches all workers and stays set. An inherited handle keeps
    // its value, so its number can travel in the command line.
    HANDLE stop = CreateEventA(&inherited, TRUE, FALSE, nullptr);
    if (!stop) {
        error = "cannot start workers (" + SystemMessage(GetLastError()) + ")";
        return false;
    }
    std::string line = WorkerCommandLine(arguments, std::to_string(reinterpret_cast<uintptr_t>(stop)),
                                         std::to_string(plan.processorsEach));

    // Started one after another from this thread, so that no worker
    // inherits another's pipes.
    std::vector<std::unique_ptr<Worker>> workers;
    std::string startError;
    // A failed start ends the loop, not the run, as long as one worker is there to take frames.
    for (int i = 0; i < plan.workers; ++i) {
        auto worker = std::make_unique<Worker>();
        if (!worker->Start(line, startError)) break;
        workers.push_back(std::move(worker));
    }
    if (workers.empty()) {
        CloseHandle(stop);
        error = "cannot start a worker process (" + startError + ")";
        return false;
    }

    std::mutex announcing;
    // tick below takes the same lock, so the two callbacks never overlap.
    auto oneAtATime = [&](const FrameResult& result) {
        std::lock_guard<std::mutex> lock(announcing);
        announce(result);
    };
    std::atomic<int> running(0);
    std::vector<std::thread> threads;
    threads.reserve(workers.size());  // growing it could throw with threads running
    for (std::unique_ptr<Worker>& worker : workers) {
        Worker* serving = worker.get();
        try {
            // Counted before the thread exists, so the loop below cannot see zero while one is
            // still starting.
            ++running;
            threads.emplace_back([&, serving] {
                serving->Serve(sequence, oneAtATime);
                --running;
            });
        } catch (const std::system_error&) {
            --running;  // no thread to be had: this worker is closed unused
            break;
        }
    }
    bool stopping = false;
    while (running > 0) {
        Sleep(TICK_MS);
        // The sequence is cancelled before the event is set, so a worker the event interrupts
        // finds it already cancelled.
        if (!stopping && ProgressWindow::CancelRequested()) {
            sequence.Cancel();
            SetEvent(stop);
            stopping = true;
        }
        std::lock_guard<std::mutex> lock(announcing);
        tick();
    }
    // The threads use the workers, so they are joined before the workers are destroyed.
    for (std::thread& thread : threads) thread.join();
    workers.clear();
    CloseHandle(stop);
    return true;
}

// A failed frame is an ordinary answer and the loop goes on; the end of the input gives EXIT_OK.
// Other output on stdout would reach the parent as a malformed answer and cost it this worker.
int ServeFrames(const std::function<FrameResult(int frame)>& render) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE), output = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string line;
    while (ReadLine(input, line)) {
        long long frame = 0;
        if (!ParseInteger(line, 0, MAX_FRAME, frame)) return EXIT_USAGE;
        if (!WriteLine(output, ResultLine(render(static_cast<int>(frame))))) return EXIT_FAILED;
    }
    return EXIT_OK;
}
