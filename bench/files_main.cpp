// zelvane-files-bench: times the host program's writing and reading of
// 16-bit RGBA PNG frames on generated 1920 x 1080 frames, a hard one (noise
// and sparkles) and a typical rendered one, and compares them with OpenCV's
// imwrite and imread timed on the same frames.
//
//   zelvane-files-bench [--peer FILE]   time ours; FILE holds the peer's lines
//   zelvane-files-bench --export DIR    write the frames for the peer
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../standin/app/file_io.h"
#include "../standin/app/png_file.h"
#include "scene.h"

namespace {

// An odd number of runs, so that the middle of the sorted times is a time that was measured.
const int WIDTH = 1920, HEIGHT = 1080, RUNS = 5;
const uint32_t SEED = 20240611;
const double SIZE_GOAL = 1.15;  // our file at most this much larger than OpenCV's

// The name is both the stem of the file names and the key under which the peer's figures are
// looked up.
struct FrameCase {
    const char* name;
    RenderedFrame (*make)(int, int, uint32_t);
};

const FrameCase FRAMES[] = {{"hard", MakeScatteredFrame}, {"typical", MakeRenderedFrame}};

struct PeerFigures {
    double writeMs = 0.0, readMs = 0.0;
    long long bytes = 0;
};

double Seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes index 2 of 5 sorted values. For an even count it would give the upper of the two middle
// ones.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Only prints and hands back the exit code 2 for main to return; it does not end the process, so
// callers must return themselves.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zelvane-files-bench: %s\n", message.c_str());
    return 2;
}

// `ok` tells only whether the file could be opened. Reading stops at the first entry that does not
// fit, and the entries before it are kept.
std::map<std::string, PeerFigures> ReadPeer(const std::string& path, bool* ok) {
    std::map<std::string, PeerFigures> figures;
    std::FILE* file = std::fopen(path.c_str(), "r");
    *ok = file != nullptr;
    if (!file) return figures;
    // Room for the 31 characters that the format allows and the closing zero.
    char name[32];
    PeerFigures f;
    while (std::fscanf(file, "%31s %lf %lld %lf", name, &f.writeMs, &f.bytes, &f.readMs) == 4) figures[name] = f;
    std::fclose(file);
    return figures;
}

// Writes the pixels as they lie in memory, without a header, so the peer has to know the size.
int Export(const std::string& dir) {
    for (const FrameCase& c : FRAMES) {
        RenderedFrame frame = c.make(WIDTH, HEIGHT, SEED);
        Bytes raw(reinterpret_cast<const unsigned char*>(frame.pixels.data()),
                  reinterpret_cast<const unsigned char*>(frame.pixels.data() + frame.pixels.size()));
        std::string error;
        if (!WriteWholeFile(dir + "/" + c.name + ".rgba", raw, error)) return Fail(error);
    }
    return 0;
}

// One frame: ours against the peer's figures, when there are any; false
// when a goal is missed.
bool TimeFrame(const FrameCase& c, const std::string& folder, const PeerFigures* peer) {
    RenderedFrame frame = c.make(WIDTH, HEIGHT, SEED);
    std::string path = folder + "\\" + c.name + ".png", error;
    std::vector<double> writes, reads;
    long long bytes = 0;
    for (int run = 0; run < RUNS; ++run) {
        // Encoding and writing are timed together, as imwrite does both. Each run starts with an
        // empty buffer, so it pays for its own memory.
        double start = Seconds();
        Bytes file;
        if (!EncodeRgba16Png(WIDTH, HEIGHT, frame.pixels.data(), file, error) || !WriteWholeFile(path, file, error)) {
            Fail(error);
            return false;
        }
        writes.push_back(Seconds() - start);
        bytes = static_cast<long long>(file.size());
        // Starts the clock again for the reading and decoding of the file just written.
        start = Seconds();
        RgbaImage image;
        if (!ReadRgbaPng(path, image, error)) {
            Fail(error);
            return false;
        }
        reads.push_back(Seconds() - start);
    }
    DeleteFileA(path.c_str());
    double write = Median(writes) * 1000.0, read = Median(reads) * 1000.0;
    std::printf("%-8s write %7.1f ms, %9lld bytes; read %7.1f ms", c.name, write, bytes, read);
    // Without peer figures there is no goal to miss, so the result is true.
    if (!peer) {
        std::printf("\n");
        return true;
    }
    // All three goals must hold. For a peer file of 10,000,000 bytes ours may have up to
    // 11,500,000.
    bool met = write <= peer->writeMs && bytes <= SIZE_GOAL * peer->bytes && read <= peer->readMs;
    std::printf("  |  OpenCV write %7.1f ms, %9lld bytes; read %7.1f ms  |  size %.2fx: %s\n", peer->writeMs,
                peer->bytes, peer->readMs, static_cast<double>(bytes) / peer->bytes, met ? "goals met" : "NOT met");
    return met;
}

const char USAGE[] = "usage: zelvane-files-bench [--peer FILE | --export DIR]";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::puts(USAGE);
        return 0;
    }
    std::string peerFile;
    // The options are known only with exactly one value after them; other counts end with the
    // usage text and code 2.
    if (argc == 3 && std::string(argv[1]) == "--export") return Export(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--peer") peerFile = argv[2];
    else if (argc != 1) return Fail(USAGE);
    bool ok = true;
    std::map<std::string, PeerFigures> peer;
    if (!peerFile.empty()) peer = ReadPeer(peerFile, &ok);
    if (!ok) return Fail("cannot read " + peerFile);
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    // GetTempPathA gives 0 on failure, and the size it needs when the buffer is too small, so both
    // cases are caught here.
    if (length == 0 || length >= sizeof folder) return Fail("no folder for temporary files");
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::printf("Zelvane file benchmark: 16-bit RGBA PNG, %d x %d, median of %d; %lu processors reported.\n", WIDTH,
                HEIGHT, RUNS, static_cast<unsigned long>(system.dwNumberOfProcessors));
    bool met = true;
    for (const FrameCase& c : FRAMES) {
        auto found = peer.find(c.name);
        // The path ends in a backslash, which is cut off because TimeFrame adds its own. TimeFrame
        // stands before `&& met` so that the second frame is still timed after the first has
        // missed a goal.
        met = TimeFrame(c, std::string(folder, length - 1), found == peer.end() ? nullptr : &found->second) && met;
    }
    if (!peer.empty()) std::printf("%s\n", met ? "every file goal met" : "some file goal missed");
    return met ? 0 : 1;
}
