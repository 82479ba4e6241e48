// zelvane-sequence-bench: times `zelvane-host render` over a sequence of 32
// generated 1920 x 1080 frames, once with --jobs 1 and once with the
// default number of workers, in the same run, and checks that both write
// the same bytes. It also sets the --jobs 1 run's wall time per frame
// against the sum of that frame's own steps (glow, reading, writing, from
// --stats): what start-up and hand-over cost.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../standin/app/file_io.h"
#include "../standin/app/png_file.h"
#include "../tests/support/run_process.h"
#include "scene.h"

namespace {

const int WIDTH = 1920, HEIGHT = 1080, FRAMES = 32;
const uint32_t SEED = 20261222;
const double SPEED_GOAL = 6.0;     // the default against --jobs 1, with 8 or more processors
const int SPEED_GOAL_PROCESSORS = 8;
const double OVERHEAD_GOAL = 2.0;  // --jobs 1 wall time a frame against its steps
const char USAGE[] =
    "usage: zelvane-sequence-bench (no arguments): renders %d generated frames through zelvane-host\n"
    "       with --jobs 1 and with the default workers, and checks that both write the same bytes\n";

// The glow of every run: size 20 keyed to 40 at the last frame.
std::string GlowOptions() {
    const std::string last = std::to_string(FRAMES - 1);
    return " --frames 0-" + last + " --threshold 150 --size 20 --key size@" + last + "=40 --stats";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zelvane-sequence-bench: %s\n", message.c_str());
    return 2;
}

double Seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Folder() {
    char path[MAX_PATH];
    DWORD length = GetTempPathA(sizeof path, path);
    if (length == 0 || length >= sizeof path) return "";
    std::string folder = std::string(path, length) + "zelvane-sequence-bench-" + std::to_string(GetCurrentProcessId());
    bool made = CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    return made ? folder + "\\" : "";
}

// The host program's render with `arguments`: its wall time in seconds, or
// a negative one when it failed, and what it wrote on stderr into `log`.
double TimeHost(const std::string& arguments, std::string& log) {
    double start = Seconds();
    ProcessResult result = RunProcess("\"" + BinFolder() + "zelvane-host.exe\" render " + arguments);
    double elapsed = Seconds() - start;
    log = result.err;
    return result.exitCode == 0 ? elapsed : -1.0;
}

// The sum over frames of render + read + write from --stats lines, in seconds.
double StepSeconds(const std::string& log) {
    double total = 0.0;
    for (size_t at = log.find("frame "); at != std::string::npos; at = log.find("frame ", at + 1)) {
        int frame = 0;
        double render = 0, read = 0, write = 0;
        if (std::sscanf(log.c_str() + at, "frame %d: render %lf ms, read %lf ms, write %lf ms", &frame, &render, &read,
                        &write) == 4)
            total += (render + read + write) / 1000.0;
    }
    return total;
}

// The frames in, out with --jobs 1 and out with the default workers, and
// the figures; what the goals make of them is the exit status.
int Run(const std::string& folder) {
    std::printf("Zelvane sequence benchmark: %d frames of %d x %d, threshold 150, size 20 (keyed to 40)\n", FRAMES, WIDTH,
                HEIGHT);
    std::fflush(stdout);
    for (int frame = 0; frame < FRAMES; ++frame) {
        RenderedFrame scene = MakeRenderedFrame(WIDTH, HEIGHT, SEED + frame);
        std::string error;
        if (!WriteRgba16Png(folder + "in" + std::to_string(frame) + ".png", WIDTH, HEIGHT, scene.pixels.data(), error))
            return Fail(error);
    }
    std::string in = "\"" + folder + "in%d.png\"";
    std::string oneLog, manyLog;
    double one = TimeHost(in + " \"" + folder + "one%d.png\"" + GlowOptions() + " --jobs 1", oneLog);
    double many = TimeHost(in + " \"" + folder + "many%d.png\"" + GlowOptions(), manyLog);
    if (one < 0 || many < 0) return Fail("a render failed: " + (one < 0 ? oneLog : manyLog));
    bool same = true;
    for (int frame = 0; frame < FRAMES && same; ++frame) {
        Bytes a, b;
        std::string error, f = std::to_string(frame);
        same = ReadWholeFile(folder + "one" + f + ".png", a, error) && ReadWholeFile(folder + "many" + f + ".png", b, error) &&
               a == b;
        if (!same) std::printf("frame %d differs between --jobs 1 and the default\n", frame);
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    int processors = static_cast<int>(system.dwNumberOfProcessors);
    double steps = StepSeconds(oneLog);
    double speedup = one / many, overhead = steps > 0 ? one / steps : 0.0;
    bool speedMet = processors < SPEED_GOAL_PROCESSORS || speedup >= SPEED_GOAL;
    bool overheadMet = overhead > 0 && overhead <= OVERHEAD_GOAL;
    std::printf("--jobs 1  %7.2f s (%.0f ms a frame; its own steps %.0f ms: %.2fx, goal %.1f: %s)\n", one,
                one * 1000.0 / FRAMES, steps * 1000.0 / FRAMES, overhead, OVERHEAD_GOAL, overheadMet ? "met" : "NOT met");
    std::printf("default   %7.2f s (%.2fx faster on %d processors; goal %.1f with %d or more: %s)\n", many, speedup,
                processors, SPEED_GOAL, SPEED_GOAL_PROCESSORS,
                processors < SPEED_GOAL_PROCESSORS ? "not measured here" : speedMet ? "met" : "NOT met");
    std::printf("outputs %s\n", same ? "identical" : "DIFFER");
    return same && speedMet && overheadMet ? 0 : 1;
}

// Every frame the run may have left, whether it finished or not.
void RemoveFrames(const std::string& folder) {
    for (const char* prefix : {"in", "one", "many"})
        for (int frame = 0; frame < FRAMES; ++frame) DeleteFileA((folder + prefix + std::to_string(frame) + ".png").c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string arg = argv[1];
        const bool help = argc == 2 && (arg == "-h" || arg == "--help");
        std::fprintf(help ? stdout : stderr, USAGE, FRAMES);
        return help ? 0 : 2;
    }
    const std::string folder = Folder();
    if (folder.empty()) return Fail("no folder for the frames");
    const int status = Run(folder);
    RemoveFrames(folder);
    return status;
}
