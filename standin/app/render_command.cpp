// `render IN OUT [options]`: runs the filter over PNG frames as the host
// application does. It makes the filter, loads a settings block made from the
// options, lets the filter make its tracks and keys them, then for each frame
// hands over the bitmap with its geometry-buffer channels and the run record,
// calls Render with the progress window, and writes the result.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "../bmm/memory_bitmap.h"
#include "../core/keyframe_controller.h"
#include "../core/standin_core.h"
#include "commands.h"
#include "file_io.h"
#include "frame_bitmap.h"
#include "frame_sequence.h"
#include "plugin_library.h"
#include "parallel_tasks.h"
#include "png_file.h"
#include "progress_window.h"
#include "render_options.h"
#include "render_workers.h"
#include "scene_file.h"
#include "sequence_progress.h"
#include "zelvane_binding.h"

using standin::KeyframeController;

namespace {

// What a failed step ends the command with.
struct Failure {
    int status;
    std::string message;
};

struct Outcome {
    bool ok = true;
    Failure failure;
    static Outcome Fail(int status, const std::string& message) { return Outcome{false, {status, message}}; }
};

class Stopwatch {
public:
    Stopwatch() {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    double Milliseconds() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    }

private:
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
};

KeyframeController* Track(ImageFilter* filter, TrackName track) {
    ITrackViewNode* node = filter->Node();
    return node ? dynamic_cast<KeyframeController*>(node->NodeTrackController(zelvane::TrackId(track))) : nullptr;
}

KeyframeController::Value ColorValue(BMM_Color_64 color) {
    KeyframeController::Value value = {};
    zelvane::TrackColor(color, value.v);
    return value;
}

KeyframeController::Value NumberValue(float number) {
    KeyframeController::Value value = {};
    value.v[0] = number;
    return value;
}

int BlockVersion(const Bytes& block) {
    int version = 0;
    if (block.size() >= sizeof version) std::memcpy(&version, block.data(), sizeof version);
    return version;
}

Outcome LoadSettingsFile(ImageFilter* filter, const std::string& path) {
    Bytes block;
    std::string error;
    if (!ReadWholeFile(path, block, error)) return Outcome::Fail(EXIT_USAGE, error);
    DWORD size = filter->EvaluateConfigure();
    if (block.size() != size)
        return Outcome::Fail(EXIT_USAGE, path + ": a settings block has " + std::to_string(size) + " bytes, this file has " +
                                             std::to_string(block.size()));
    Bytes current = SavedSettingsBlock(filter);
    if (!filter->LoadConfigure(block.data()))
        return Outcome::Fail(EXIT_USAGE, path + ": the filter refuses this settings block (version " +
                                             std::to_string(BlockVersion(block)) + "; it reads version " +
                                             std::to_string(BlockVersion(current)) + ")");
    return Outcome();
}

Outcome LoadOptionBlock(ImageFilter* filter, const RenderOptions& options) {
    std::string error;
    if (!zelvane::ApplyOptionSettings(filter, options, &error)) return Outcome::Fail(EXIT_FAILED, error);
    return Outcome();
}

// A value option beside a scene replaces the track's animation by that value.
void SetTrackConstant(ImageFilter* filter, TrackName track, const KeyframeController::Value& value) {
    if (KeyframeController* controller = Track(filter, track)) {
        KeyframeController::State state;
        state.constant = value;
        controller->RestoreState(state);
    }
}

Outcome SetKey(ImageFilter* filter, const KeyOption& key) {
    KeyframeController* controller = Track(filter, key.track);
    if (!controller)
        return Outcome::Fail(EXIT_FAILED, std::string("the filter has no ") + zelvane::TrackTitle(key.track) + " track to key");
    KeyframeController::Value value = key.track == TRACK_COLOR ? ColorValue(key.color) : NumberValue(key.number);
    bool animating = standin::AnimateMode();
    standin::SetAnimateMode(true);
    controller->ControlSetValue(key.frame * GetTicksPerFrame(), value.v, 1, 1);
    standin::SetAnimateMode(animating);
    return Outcome();
}

Outcome Configure(ImageFilter* filter, const RenderOptions& options, bool warn) {
    std::string error;
    if (!options.settingsFile.empty()) {
        Outcome loaded = LoadSettingsFile(filter, options.settingsFile);
        if (!loaded.ok) return loaded;
    }
    if (!options.sceneFile.empty() && !LoadScene(options.sceneFile, filter, error))
        return Outcome::Fail(EXIT_USAGE, error);
    Outcome block = LoadOptionBlock(filter, options);
    if (!block.ok) return block;
    std::string unusual = zelvane::UnusualSettings(filter);
    if (warn && !unusual.empty()) std::fprintf(stderr, "zelvane-host: warning: %s\n", unusual.c_str());
    filter->FilterUpdate();
    if (options.threshold) SetTrackConstant(filter, TRACK_THRESHOLD, NumberValue(*options.threshold));
    if (options.size) SetTrackConstant(filter, TRACK_SIZE, NumberValue(*options.size));
    if (options.color) SetTrackConstant(filter, TRACK_COLOR, ColorValue(*options.color));
    for (const KeyOption& key : options.keys) {
        Outcome keyed = SetKey(filter, key);
        if (!keyed.ok) return keyed;
    }
    return Outcome();
}

Outcome CheckChannels(ImageFilter* filter, const RenderOptions& options) {
    DWORD required = filter->ChannelsRequired();
    if ((required & CHANNEL_MATERIAL_EFFECTS) && options.materialMap.empty())
        return Outcome::Fail(EXIT_USAGE,
                             "the material-effects source mode needs the material-effects channel: give --material-map FILE");
    if ((required & CHANNEL_OBJECT) && options.objectMap.empty())
        return Outcome::Fail(EXIT_USAGE, "the object source mode needs the object channel: give --object-map FILE");
    return Outcome();
}

struct FramePaths {
    std::string input;
    std::string output;
    std::string materialMap;
    std::string objectMap;
};

Outcome ExpandPaths(const RenderOptions& options, int frame, FramePaths& paths) {
    std::string error;
    if (!ExpandFramePattern(options.input, frame, paths.input, error) ||
        !ExpandFramePattern(options.output, frame, paths.output, error) ||
        !ExpandFramePattern(options.materialMap, frame, paths.materialMap, error) ||
        !ExpandFramePattern(options.objectMap, frame, paths.objectMap, error))
        return Outcome::Fail(EXIT_USAGE, error);
    return Outcome();
}

// Whether a file name has a frame pattern: each frame of the range then
// has files of its own, else all share the first frame's.
bool NamesFrames(const RenderOptions& options) {
    for (const std::string* path : {&options.input, &options.output, &options.materialMap, &options.objectMap})
        if (HasFramePattern(*path)) return true;
    return false;
}

// A file the run reads or writes, with the words that name it.
struct NamedFile {
    const char* role;
    const std::string* path;
};

// A frame's files, and the words that name the frame in a message ("" when
// no name holds a frame pattern).
struct FrameFiles {
    int frame;
    FramePaths paths;
    NamedFile files[4];
    std::string ofFrame;
};

// The files of `frame`: false when its names do not expand.
bool FilesOf(const RenderOptions& options, int frame, bool patterned, FrameFiles& f) {
    f.frame = frame;
    if (!ExpandPaths(options, frame, f.paths).ok) return false;
    f.files[0] = {"IN", &f.paths.input};
    f.files[1] = {"OUT", &f.paths.output};
    f.files[2] = {"--material-map", &f.paths.materialMap};
    f.files[3] = {"--object-map", &f.paths.objectMap};
    f.ofFrame = patterned ? " of frame " + std::to_string(frame) : std::string();
    return true;
}

// Visits the files of every frame the run names (the first frame's alone
// when no name holds a frame pattern) until `visit` fails.
template <class Visit>
Outcome ForEachFramesFiles(const RenderOptions& options, Visit visit) {
    const bool patterned = NamesFrames(options);
    const int lastFrame = patterned ? options.lastFrame : options.firstFrame;
    FrameFiles f;
    for (int frame = options.firstFrame; frame <= lastFrame; ++frame) {
        if (!FilesOf(options, frame, patterned, f)) continue;
        Outcome step = visit(static_cast<const FrameFiles&>(f));
        if (!step.ok) return step;
    }
    return Outcome();
}

// The files --save-settings and --save-scene name, those given.
std::vector<NamedFile> SaveFiles(const RenderOptions& options) {
    std::vector<NamedFile> saved;
    if (!options.saveSettingsFile.empty()) saved.push_back({"--save-settings", &options.saveSettingsFile});
    if (!options.saveSceneFile.empty()) saved.push_back({"--save-scene", &options.saveSceneFile});
    return saved;
}

// The files of the run's frames, found again by any name of theirs.
class RunFiles {
public:
    explicit RunFiles(const RenderOptions& options)
        : options(options), patterned(NamesFrames(options)), files([this](int number) { return PathOf(number); }) {}

    // Every frame's files, its OUT only `withOutputs`.
    void Add(bool withOutputs) {
        ForEachFramesFiles(options, [&](const FrameFiles& f) {
            for (int i = 0; i < 4; ++i) {
                const NamedFile& file = f.files[i];
                if ((!withOutputs && file.path == &f.paths.output) || file.path->empty()) continue;
                if (files.Add(*file.path, static_cast<int>(owners.size()))) owners.push_back({f.frame, i});
            }
            return Outcome();
        });
    }

    // The role of the file `path` names, with its frame's files in
    // `theirs`; null when it names none. By name first: identities are dear
    // to learn.
    const char* Find(const std::string& path, FrameFiles& theirs) {
        const char* role = Confirmed(files.Named(path), path, theirs);
        return role ? role : Confirmed(files.Reached(path), path, theirs);
    }

private:
    // The file added under `number`, among its frame's files put in `f`.
    const NamedFile* FileOf(int number, FrameFiles& f) const {
        const std::pair<int, int>& owner = owners[static_cast<size_t>(number)];
        return FilesOf(options, owner.first, patterned, f) ? &f.files[owner.second] : nullptr;
    }
    const char* Confirmed(int number, const std::string& path, FrameFiles& theirs) const {
        const NamedFile* file = number < 0 ? nullptr : FileOf(number, theirs);
        return file && SameFile(path, *file->path) ? file->role : nullptr;
    }
    std::string PathOf(int number) const {
        FrameFiles f;
        const NamedFile* file = FileOf(number, f);
        return file ? *file->path : std::string();
    }

    const RenderOptions& options;
    const bool patterned;
    std::vector<std::pair<int, int>> owners;  // the frame of each file, and which of its files
    FileSet files;
};

// OUT is written over once its frame is rendered: a file that this frame or
// a later one reads would be lost, and a run resumed later would glow the
// glow. Every folder the frames are written to is tried once, with its
// longest name, so a missing or closed folder or a path too long is one
// line before any frame is read rather than one failure a frame.
Outcome CheckOutputs(const RenderOptions& options) {
    RunFiles reads(options);
    reads.Add(false);
    std::map<std::string, std::string> longestIn;  // a folder's longest OUT
    Outcome step = ForEachFramesFiles(options, [&](const FrameFiles& f) {
        const std::string& output = f.paths.output;
        FrameFiles theirs;
        if (const char* role = reads.Find(output, theirs))
            return Outcome::Fail(EXIT_USAGE, "OUT " + output + (theirs.frame == f.frame ? "" : f.ofFrame) +
                                                 " is also " + role + theirs.ofFrame + ": it would replace that file");
        std::string& longest = longestIn[FolderOf(output)];
        if (output.size() > longest.size()) longest = output;
        return Outcome();
    });
    if (!step.ok) return step;
    for (const auto& folder : longestIn) {
        std::string error;
        if (!CanWriteTo(folder.second, error)) return Outcome::Fail(EXIT_USAGE, error);
    }
    return Outcome();
}

// --save-settings and --save-scene are written after every frame is done:
// one that names a frame's IN, OUT or map would replace that file.
Outcome CheckSaveFiles(const RenderOptions& options) {
    const std::vector<NamedFile> saved = SaveFiles(options);
    if (saved.empty()) return Outcome();
    if (saved.size() == 2 && SameFile(*saved[0].path, *saved[1].path))
        return Outcome::Fail(EXIT_USAGE,
                             "--save-settings and --save-scene name the same file " + options.saveSceneFile);
    RunFiles frames(options);
    frames.Add(true);
    for (const NamedFile& save : saved) {
        FrameFiles theirs;
        if (const char* role = frames.Find(*save.path, theirs))
            return Outcome::Fail(EXIT_USAGE, std::string(save.role) + " " + *save.path + " is also " + role +
                                                 theirs.ofFrame + ": it would replace that file");
    }
    return Outcome();
}

Outcome ReadMap(const std::string& path, const RgbaImage& frame, bool material, GreyImage& map) {
    std::string error;
    if (!ReadChannelMap(path, frame, material, map, error)) return Outcome::Fail(EXIT_USAGE, error);
    return Outcome();
}

// The run's last line names the frames a cancel left unwritten.
Outcome Cancelled() { return Outcome::Fail(EXIT_CANCELLED, "cancelled"); }

class FrameRenderer {
public:
    FrameRenderer(ImageFilter* filter, const RenderOptions& options, ProgressWindow& progress)
        : filter(filter), options(options), progress(progress) {}

    // A frame that runs out of memory fails alone: the sequence goes on or
    // stops as for any failed frame.
    FrameResult Render(int frame) {
        FrameResult result;
        result.frame = frame;
        Outcome outcome;
        try {
            outcome = RenderFrame(frame, result.times);
        } catch (const std::bad_alloc&) {
            outcome = Outcome::Fail(EXIT_FAILED, "not enough memory to render frame " + std::to_string(frame));
        }
        result.ok = outcome.ok;
        result.status = outcome.failure.status;
        result.message = outcome.failure.message;
        return result;
    }

private:
    Outcome RenderFrame(int frame, FrameTimes& times) {
        FramePaths paths;
        Outcome expanded = ExpandPaths(options, frame, paths);
        if (!expanded.ok) return expanded;
        std::string error;
        if (!CanWriteTo(paths.output, error)) return Outcome::Fail(EXIT_USAGE, error);

        Stopwatch reading;
        RgbaImage image;
        GreyImage material, object;
        if (!ReadRgbaPng(paths.input, image, error)) return Outcome::Fail(EXIT_USAGE, error);
        Outcome mapped;
        if (!paths.materialMap.empty()) mapped = ReadMap(paths.materialMap, image, true, material);
        if (mapped.ok && !paths.objectMap.empty()) mapped = ReadMap(paths.objectMap, image, false, object);
        if (!mapped.ok) return mapped;
        times.read = reading.Milliseconds();
        if (ProgressWindow::CancelRequested()) return Cancelled();

        std::unique_ptr<standin::MemoryBitmap> bitmap =
            MakeFrameBitmap(image, paths.materialMap.empty() ? nullptr : &material, paths.objectMap.empty() ? nullptr : &object);
        image.pixels = std::vector<BMM_Color_64>();
        Outcome rendered = RunFilter(frame, *bitmap, times);
        if (!rendered.ok) return rendered;

        Stopwatch writing;
        Bytes file;
        // Ctrl-C while the file is made stops it: OUT keeps what it had.
        auto cancelled = [] { return ProgressWindow::CancelRequested(); };
        if (!EncodeRgba16Png(bitmap->Width(), bitmap->Height(), bitmap->Pixels().data(), file, error, cancelled))
            return cancelled() ? Cancelled() : Outcome::Fail(EXIT_FAILED, paths.output + ": " + error);
        if (!WriteWholeFile(paths.output, file, error, cancelled))
            return cancelled() ? Cancelled() : Outcome::Fail(EXIT_USAGE, error);
        times.write = writing.Milliseconds();
        return Outcome();
    }

    Outcome RunFilter(int frame, standin::MemoryBitmap& bitmap, FrameTimes& times) {
        ImageFilterInfo info = {options.firstFrame, options.lastFrame, frame};
        filter->SetSource(&bitmap);
        filter->SetFilterInfo(&info);
        progress.BeginFrame(frame);
        Stopwatch rendering;
        int result = filter->Render(progress.Handle());
        times.render = rendering.Milliseconds();
        bool cancelled = progress.AbortAnswered();
        progress.EndFrame(result != 0 && !cancelled);
        filter->SetSource(nullptr);
        filter->SetFilterInfo(nullptr);
        if (cancelled) return Cancelled();
        if (!result) {
            std::string why = zelvane::RenderRefusal(filter, bitmap.Width(), bitmap.Height());
            return Outcome::Fail(EXIT_FAILED, "the filter could not render frame " + std::to_string(frame) +
                                                  " (Render answered 0" + (why.empty() ? "" : ": " + why) +
                                                  "); nothing was written");
        }
        return Outcome();
    }

    ImageFilter* filter;
    const RenderOptions& options;
    ProgressWindow& progress;
};

// The lines a written frame is told with; none for a failure, which the
// sequence tells.
std::vector<std::string> FrameLines(const FrameResult& result, const RenderOptions& options) {
    std::vector<std::string> lines;
    if (!result.ok) return lines;
    char text[128];
    if (options.stats) {
        std::snprintf(text, sizeof text, "frame %d: render %.1f ms, read %.1f ms, write %.1f ms", result.frame,
                      result.times.render, result.times.read, result.times.write);
        lines.push_back(text);
    }
    FramePaths paths;
    if (!options.quiet && ExpandPaths(options, result.frame, paths).ok)
        lines.push_back("frame " + std::to_string(result.frame) + ": wrote " + paths.output);
    return lines;
}

// What checking a file takes: the file, and its inflated rows and pixels
// when it is a frame small enough to be decoded.
long long CheckingBytes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA file;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &file)) return 0;
    long long bytes = static_cast<long long>(file.nFileSizeHigh) << 32 | file.nFileSizeLow;
    PngHeader header;
    if (!ReadPngHeaderOf(path, header) || header.width <= 0 || header.height <= 0) return bytes;
    long long pixels = static_cast<long long>(header.width) * header.height;
    return pixels <= MAX_FRAME_PIXELS ? bytes + 2 * static_cast<long long>(sizeof(BMM_Color_64)) * pixels : bytes;
}

// A frame whose OUT is already a whole PNG, its checksums and image data
// intact and its rows decoding, is left alone: a retried or resumed run does
// only what is missing. Checking means reading and decoding every file, so
// the files are checked on the run's processors, as many at once as what
// they take fits in a share of the address space; a file that cannot be read
// then is rendered again.
std::vector<int> WithoutCompleteOutputs(const std::vector<int>& frames, const RenderOptions& options) {
    const long long CHECKING_BYTES = 1LL << 30;
    std::vector<std::string> outputs(frames.size());
    long long largest = 1;
    for (size_t i = 0; i < frames.size(); ++i) {
        FramePaths paths;
        if (!ExpandPaths(options, frames[i], paths).ok) continue;
        outputs[i] = paths.output;
        largest = std::max(largest, CheckingBytes(outputs[i]));
    }
    int threads = static_cast<int>(std::max(1LL, std::min<long long>(ProcessorCount(), CHECKING_BYTES / largest)));
    std::vector<char> complete(frames.size(), 0);
    RunTasks(frames.size(), threads, [&](size_t i) {
        try {
            complete[i] = !outputs[i].empty() && IsCompletePng(outputs[i]);
        } catch (const std::bad_alloc&) {
            complete[i] = 0;
        }
    });
    std::vector<int> left;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!complete[i])
            left.push_back(frames[i]);
        else if (!options.quiet)
            WriteText(stderr, "frame " + std::to_string(frames[i]) + ": skipped, " + outputs[i] + " is complete\n");
    }
    return left;
}

// What the default workers may take together: the free memory, or less
// when the command line says so.
long long MemoryForWorkers(const RenderOptions& options) {
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    long long free = GlobalMemoryStatusEx(&memory) ? static_cast<long long>(memory.ullAvailPhys) : 0;
    if (options.memoryBytes > 0 && (free == 0 || options.memoryBytes < free)) return options.memoryBytes;
    return free;
}

// The pixels of the largest frame to render, from the headers of their
// files (each file read once, on the run's processors); 0 when none can be
// read. Frames of one sequence may differ, and the first may be missing.
double LargestFramePixels(const RenderOptions& options, const std::vector<int>& frames) {
    const size_t count = HasFramePattern(options.input) ? frames.size() : std::min<size_t>(frames.size(), 1);
    std::mutex largestLock;
    double largest = 0;
    RunTasks(count, ProcessorCount(), [&](size_t i) {
        FramePaths paths;
        PngHeader header;
        if (!ExpandPaths(options, frames[i], paths).ok || !ReadPngHeaderOf(paths.input, header)) return;
        std::lock_guard<std::mutex> lock(largestLock);
        largest = std::max(largest, static_cast<double>(header.width) * header.height);
    });
    return largest;
}

// The workers of a sequence and the processors each takes: about three of
// its largest frames' pixels a worker must fit in the memory they may take.
WorkerPlan PlanFor(const RenderOptions& options, const std::vector<int>& frames) {
    int count = static_cast<int>(frames.size());
    double perWorker = 0;
    if (options.jobs == 0 && count > 1) perWorker = 3.0 * sizeof(BMM_Color_64) * LargestFramePixels(options, frames);
    long long memory = perWorker > 0 ? MemoryForWorkers(options) : 0;
    return PlanWorkers(count, options.jobs, MachineProcessors(), memory, perWorker);
}

void RenderHere(ImageFilter* filter, const RenderOptions& options, FrameSequence& sequence, ProgressWindow& progress) {
    FrameRenderer renderer(filter, options, progress);
    while (std::optional<int> frame = sequence.Next()) {
        FrameResult result = renderer.Render(*frame);
        for (const std::string& line : FrameLines(result, options)) WriteText(stderr, line + "\n");
        sequence.Report(result);
    }
}

Outcome RenderInWorkers(const Arguments& arguments, const RenderOptions& options, const WorkerPlan& plan,
                        FrameSequence& sequence) {
    SequenceProgress progress(ProgressWindow::StyleForStderr(options.quiet), sequence.Total());
    auto announce = [&](const FrameResult& result) {
        for (const std::string& line : FrameLines(result, options)) progress.Print(line);
        progress.Show(sequence.Finished(), sequence.Failed());
    };
    std::string error;
    if (!RenderWithWorkers(arguments, plan, sequence, announce, [&] { progress.Show(sequence.Finished(), sequence.Failed()); }, error))
        return Outcome::Fail(EXIT_FAILED, error);
    progress.Finish(sequence.Finished(), sequence.Failed());
    return Outcome();
}

Outcome SaveSettings(ImageFilter* filter, const RenderOptions& options, const Bytes& block) {
    std::string error;
    if (!options.saveSettingsFile.empty() && !WriteWholeFile(options.saveSettingsFile, block, error))
        return Outcome::Fail(EXIT_USAGE, error);
    if (!options.saveSceneFile.empty() && !SaveScene(options.saveSceneFile, filter, error))
        return Outcome::Fail(EXIT_USAGE, error);
    return Outcome();
}

// Nothing is saved after a failed or cancelled run: its last line says so
// when a file to save was asked for.
Outcome WithSavesLeftOut(Outcome failed, const RenderOptions& options) {
    std::string unsaved;
    for (const NamedFile& file : SaveFiles(options)) unsaved += (unsaved.empty() ? "" : " and ") + *file.path;
    if (!unsaved.empty()) failed.failure.message += "; " + unsaved + " not saved";
    return failed;
}

// The frames of the run (its chunk, less those already written), here or
// in workers.
Outcome RenderFrames(const Arguments& arguments, const RenderOptions& options, ImageFilter* filter) {
    ShareProcessors(options.jobs);
    std::vector<int> frames = ShareOfRange(options.firstFrame, options.lastFrame, options.chunk, options.chunks);
    if (frames.empty() && !options.quiet)
        std::fprintf(stderr, "chunk %d/%d of frames %d to %d holds no frames\n", options.chunk, options.chunks,
                     options.firstFrame, options.lastFrame);
    if (options.skipExisting) frames = WithoutCompleteOutputs(frames, options);
    // A failed frame stops the run unless asked to keep going; a cancelled
    // one always does.
    FrameSequence sequence(frames, options.keepGoing);
    WorkerPlan plan = PlanFor(options, frames);
    if (plan.workers > 1 && !WorkersTakeArguments(arguments)) {
        if (!options.quiet)
            std::fprintf(stderr, "zelvane-host: the options are too long to hand to worker processes; "
                                 "rendering in this one\n");
        plan = {1, plan.workers * plan.processorsEach};
    }
    if (options.stats && frames.size() > 1)
        std::fprintf(stderr, "%d frames, %d worker%s\n", static_cast<int>(frames.size()), plan.workers,
                     plan.workers == 1 ? "" : "s");
    Outcome step;
    if (plan.workers > 1) {
        step = RenderInWorkers(arguments, options, plan, sequence);
    } else {
        ShareProcessors(plan.processorsEach);
        ProgressWindow progress(ProgressWindow::StyleForStderr(options.quiet));
        std::string error;
        if (!progress.Create(error)) return Outcome::Fail(EXIT_FAILED, error);
        RenderHere(filter, options, sequence, progress);
    }
    if (!step.ok) return step;
    int status = 0;
    std::string message;
    if (!sequence.Succeeded(status, message)) return Outcome::Fail(status, message);
    return Outcome();
}

Outcome Run(const Arguments& arguments, const RenderOptions& options) {
    PluginLibrary library;
    std::string error;
    std::unique_ptr<ImageFilter> filter = CreateBundledFilter(library, error);
    if (!filter) return Outcome::Fail(EXIT_FAILED, error);

    for (const NamedFile& file : SaveFiles(options))
        if (!CanWriteTo(*file.path, error)) return Outcome::Fail(EXIT_USAGE, error);
    Outcome step = CheckOutputs(options);
    if (step.ok) step = CheckSaveFiles(options);
    if (step.ok) step = Configure(filter.get(), options, true);
    if (step.ok) step = CheckChannels(filter.get(), options);
    if (!step.ok) return step;
    // Saved as configured: Render leaves the last frame's track values in it.
    Bytes block = SavedSettingsBlock(filter.get());
    if (block.empty() && !options.saveSettingsFile.empty())
        return Outcome::Fail(EXIT_FAILED, "the filter does not give its settings block to save");
    step = RenderFrames(arguments, options, filter.get());
    if (!step.ok) return WithSavesLeftOut(step, options);
    if (!block.empty()) filter->LoadConfigure(block.data());
    return SaveSettings(filter.get(), options, block);
}

// A worker of a parallel run: the same filter, made from the same options,
// renders the frames it is handed.
int ServeAsWorker(const RenderOptions& options) {
    ShareProcessors(options.workerProcessors);
    ProgressWindow::WatchStopEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(options.stopEvent)));
    PluginLibrary library;
    std::string error;
    std::unique_ptr<ImageFilter> filter = CreateBundledFilter(library, error);
    Outcome step = filter ? Configure(filter.get(), options, false) : Outcome::Fail(EXIT_FAILED, error);
    if (step.ok) step = CheckChannels(filter.get(), options);
    ProgressWindow progress(ProgressWindow::SILENT);
    if (step.ok && !progress.Create(error)) step = Outcome::Fail(EXIT_FAILED, error);
    if (!step.ok) {
        ReportError(step.failure.message);
        return step.failure.status;
    }
    FrameRenderer renderer(filter.get(), options, progress);
    return ServeFrames([&](int frame) { return renderer.Render(frame); });
}

}  // namespace

int RenderCommand(const Arguments& arguments) {
    // At once: until a handler is set, Wine ends the program on Ctrl-C with
    // status 0, as if it had succeeded.
    ProgressWindow::WatchCtrlC();
    RenderOptions options;
    std::string error;
    if (!ParseRenderOptions(arguments, options, error)) {
        ReportError(error);
        return EXIT_USAGE;
    }
    if (options.help) {
        PrintHelp(stdout, RENDER_HELP);
        return EXIT_OK;
    }
    try {
        if (options.worker) return ServeAsWorker(options);
        Outcome outcome = Run(arguments, options);
        if (outcome.ok) return EXIT_OK;
        ReportError(outcome.failure.message);
        return outcome.failure.status;
    } catch (const std::bad_alloc&) {
        ReportError("not enough memory");
        return EXIT_FAILED;
    } catch (const std::exception& failure) {
        ReportError(failure.what());
        return EXIT_FAILED;
    }
}
