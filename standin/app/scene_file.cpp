// A scene file holds what the host keeps of a filter: its settings block and
// every track under its node, each with the value it has without keys and
// its keys in ticks:
//
//   {"format": "zelvane-scene", "version": 1,
//    "settings": "64000000E9030000...",
//    "tracks": [{"name": "Size", "id": [3, 48], "value": 20, "keys": [{"time": 1600, "value": 40}]}, ...]}
//
// A colour track's values are arrays of three numbers. Every value a track
// holds comes back exactly, colours outside 0 to 1 included; one that is not
// finite is written as its bits, "0x7FC00000", so the file stays JSON. A file
// nested deeper than a scene ever is, past MAX_DEPTH, is refused unparsed.
#include "scene_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/keyframe_controller.h"
#include "../core/track_node.h"
#include "commands.h"
#include "file_io.h"
#include "plugin_library.h"

using json = nlohmann::ordered_json;
using standin::KeyframeController;

namespace {

const char FORMAT_NAME[] = "zelvane-scene";
const int FORMAT_VERSION = 1;
// A scene nests six levels deep (a colour key's value); a value nested far
// deeper is never built, since copying or writing one out takes a stack
// frame a level.
const int MAX_DEPTH = 32;

struct SceneTrack {
    std::string name;
    ClassId id;
    int components;
    KeyframeController::State state;
};

struct Scene {
    Bytes block;
    std::vector<SceneTrack> tracks;
};

unsigned int FloatBits(float value) {
    unsigned int bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The shortest decimal that comes back as the same float, else the double
// holding the float exactly.
json FloatToJson(float value) {
    if (!std::isfinite(value)) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", FloatBits(value));
        return text;
    }
    for (int digits = 6; digits <= 9; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        double parsed = std::strtod(text, nullptr);
        if (FloatBits(static_cast<float>(parsed)) == FloatBits(value)) return parsed;
    }
    return static_cast<double>(value);
}

std::string Hex(const Bytes& bytes) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Spaces between the digits are allowed, so a block can be written in words.
bool ParseHex(const std::string& text, Bytes& bytes) {
    bytes.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ') continue;
        int digit = HexDigit(c);
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0;
}

// Doubles below this in magnitude round to a finite float: the largest
// float and half its last place. The shortest decimal of the largest float
// (3.4028235e38, as a scene writes it) lies above the float itself.
const double FLOAT_ROUNDING_LIMIT = 0x1.ffffffp127;

bool JsonToFloat(const json& item, float& value) {
    if (item.is_number()) {
        double number = item.get<double>();
        if (!(std::fabs(number) < FLOAT_ROUNDING_LIMIT)) return false;
        value = static_cast<float>(number);
        return true;
    }
    if (item.is_string()) {
        // "0x" and eight hexadecimal digits: in ten characters a space
        // would leave fewer than four bytes.
        const std::string& text = item.get_ref<const std::string&>();
        Bytes bytes;
        if (text.size() != 10 || text.compare(0, 2, "0x") != 0 || !ParseHex(text.substr(2), bytes) || bytes.size() != 4)
            return false;
        unsigned int word = 0;
        for (unsigned char byte : bytes) word = word << 8 | byte;
        std::memcpy(&value, &word, sizeof value);
        return true;
    }
    return false;
}

json ValueToJson(const KeyframeController::Value& value, int components) {
    if (components == 1) return FloatToJson(value.v[0]);
    json list = json::array();
    for (int i = 0; i < components; ++i) list.push_back(FloatToJson(value.v[i]));
    return list;
}

bool JsonToValue(const json& item, int components, KeyframeController::Value& value) {
    value = KeyframeController::Value{};
    if (components == 1 && !item.is_array()) return JsonToFloat(item, value.v[0]);
    if (!item.is_array() || static_cast<int>(item.size()) != components) return false;
    for (int i = 0; i < components; ++i)
        if (!JsonToFloat(item[i], value.v[i])) return false;
    return true;
}

// The number of components a stored value has: 1 for a number, else the
// length of its array.
int ComponentsOf(const json& item) {
    if (!item.is_array()) return 1;
    return static_cast<int>(item.size());
}

bool ParseTrack(const json& item, size_t index, SceneTrack& track, std::string& error) {
    std::string where = "track " + std::to_string(index + 1);
    if (!item.is_object()) {
        error = where + " is not an object";
        return false;
    }
    if (item.contains("name") && item["name"].is_string()) track.name = item["name"].get<std::string>();
    if (!track.name.empty()) where += " (" + Abridged(track.name) + ")";
    const json* id = item.contains("id") ? &item["id"] : nullptr;
    if (!id || !id->is_array() || id->size() != 2 || !(*id)[0].is_number_unsigned() ||
        !(*id)[1].is_number_unsigned() || (*id)[0].get<unsigned long long>() > 0xFFFFFFFFull ||
        (*id)[1].get<unsigned long long>() > 0xFFFFFFFFull) {
        error = where + ": \"id\" must be two unsigned 32-bit numbers";
        return false;
    }
    track.id = ClassId{(*id)[0].get<unsigned int>(), (*id)[1].get<unsigned int>()};
    if (!item.contains("value")) {
        error = where + ": \"value\" is missing";
        return false;
    }
    track.components = ComponentsOf(item["value"]);
    if (track.components < 1 || track.components > KeyframeController::MAX_COMPONENTS ||
        !JsonToValue(item["value"], track.components, track.state.constant)) {
        error = where + ": \"value\" must be a number or a list of up to three numbers";
        return false;
    }
    track.state.keys.clear();
    if (item.contains("keys")) {
        const json& keys = item["keys"];
        if (!keys.is_array()) {
            error = where + ": \"keys\" must be a list";
            return false;
        }
        for (const json& key : keys) {
            KeyframeController::Key parsed = {};
            if (!key.is_object() || !key.contains("time") || !key["time"].is_number_integer() ||
                key["time"].get<long long>() < INT32_MIN || key["time"].get<long long>() > INT32_MAX) {
                error = where + ": every key needs a \"time\" in ticks (a 32-bit integer)";
                return false;
            }
            parsed.time = static_cast<TimeValue>(key["time"].get<long long>());
            if (!key.contains("value") || !JsonToValue(key["value"], track.components, parsed.value)) {
                error = where + ": the key at time " + std::to_string(parsed.time) + " needs a \"value\" like the track's";
                return false;
            }
            track.state.keys.push_back(parsed);
        }
    }
    std::stable_sort(track.state.keys.begin(), track.state.keys.end(),
                     [](const KeyframeController::Key& a, const KeyframeController::Key& b) { return a.time < b.time; });
    for (size_t i = 1; i < track.state.keys.size(); ++i)
        if (track.state.keys[i].time == track.state.keys[i - 1].time) {
            error = where + ": two keys at time " + std::to_string(track.state.keys[i].time);
            return false;
        }
    return true;
}

// Whether the text's lists and objects nest deeper than MAX_DEPTH, counted
// before it is parsed.
bool NestsTooDeep(const Bytes& text) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (unsigned char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// A value as a message quotes it: a number or a string as it stands, a list
// or an object by its kind alone, which says enough of a field that should
// hold neither.
std::string Quoted(const json& value) {
    if (value.is_array()) return "[...]";
    if (value.is_object()) return "{...}";
    return Abridged(value.dump());
}

// `filterName` is the loaded filter's: a scene saved from another filter
// (its "filter" names it) is not taken for this one's.
bool ParseScene(const json& document, const std::string& filterName, size_t blockSize, Scene& scene,
                std::string& error) {
    if (!document.is_object() || !document.contains("format") || document["format"] != FORMAT_NAME) {
        error = "not a Zelvane scene (no \"format\": \"zelvane-scene\")";
        return false;
    }
    if (document.contains("filter") && document["filter"] != filterName) {
        error = "a scene of the filter " + Quoted(document["filter"]) + ", not of \"" + filterName + "\"";
        return false;
    }
    if (!document.contains("version") || document["version"] != FORMAT_VERSION) {
        error = "scene format version " + (document.contains("version") ? Quoted(document["version"]) : "missing") +
                ", this host reads version " + std::to_string(FORMAT_VERSION);
        return false;
    }
    if (!document.contains("settings") || !document["settings"].is_string() ||
        !ParseHex(document["settings"].get<std::string>(), scene.block)) {
        error = "\"settings\" must be the settings block in hexadecimal";
        return false;
    }
    if (scene.block.size() != blockSize) {
        error = "the settings block has " + std::to_string(scene.block.size()) + " bytes, the filter's has " +
                std::to_string(blockSize);
        return false;
    }
    if (document.contains("tracks")) {
        const json& tracks = document["tracks"];
        if (!tracks.is_array()) {
            error = "\"tracks\" must be a list";
            return false;
        }
        std::set<std::pair<unsigned, unsigned>> ids;
        for (size_t i = 0; i < tracks.size(); ++i) {
            SceneTrack track;
            if (!ParseTrack(tracks[i], i, track, error)) return false;
            if (!ids.insert({track.id.first, track.id.second}).second) {
                error = "two tracks with the id (" + std::to_string(track.id.first) + ", " +
                        std::to_string(track.id.second) + ")";
                return false;
            }
            scene.tracks.push_back(track);
        }
    }
    return true;
}

KeyframeController* SceneController(ITrackViewNode* node, ClassId id) {
    return node ? dynamic_cast<KeyframeController*>(node->NodeTrackController(id)) : nullptr;
}

std::string TrackLabel(const SceneTrack& track) {
    char id[48];
    std::snprintf(id, sizeof id, "(%u, %u)", track.id.first, track.id.second);
    return (track.name.empty() ? std::string("track ") : "track \"" + Abridged(track.name) + "\" ") + id;
}

// Every scene track must meet a controller of this host with as many
// components before anything of the scene is applied.
bool CheckTracks(ImageFilter* filter, const Scene& scene, std::string& error) {
    ITrackViewNode* node = filter->Node();
    for (const SceneTrack& track : scene.tracks) {
        KeyframeController* controller = SceneController(node, track.id);
        if (!controller) {
            error = "the scene has " + TrackLabel(track) + ", which the filter does not have";
            return false;
        }
        if (controller->Components() != track.components) {
            error = "the scene's " + TrackLabel(track) + " has " + std::to_string(track.components) +
                    " components, the filter's has " + std::to_string(controller->Components());
            return false;
        }
    }
    return true;
}

bool ApplyScene(ImageFilter* filter, Scene& scene, std::string& error) {
    Bytes previous(scene.block.size());
    if (!filter->SaveConfigure(previous.data())) {
        error = "the filter does not give its settings block";
        return false;
    }
    if (!filter->LoadConfigure(scene.block.data())) {
        int version = 0;
        std::memcpy(&version, scene.block.data(), std::min<size_t>(sizeof version, scene.block.size()));
        error = "the filter refuses the scene's settings block (version " + std::to_string(version) + ")";
        return false;
    }
    // Tracks that are missing are made from the loaded block, as the host
    // does for a filter whose node it restores without them.
    filter->FilterUpdate();
    if (!CheckTracks(filter, scene, error)) {
        filter->LoadConfigure(previous.data());
        return false;
    }
    for (const SceneTrack& track : scene.tracks)
        SceneController(filter->Node(), track.id)->RestoreState(track.state);
    return true;
}

json TrackToJson(const standin::TrackNode::Track& track, const KeyframeController& controller) {
    KeyframeController::State state = controller.SaveState();
    json keys = json::array();
    for (const KeyframeController::Key& key : state.keys)
        keys.push_back(json{{"time", key.time}, {"value", ValueToJson(key.value, controller.Components())}});
    return json{{"name", track.name},
                {"id", {track.id.first, track.id.second}},
                {"value", ValueToJson(state.constant, controller.Components())},
                {"keys", keys}};
}

bool SceneToJson(ImageFilter* filter, json& document, std::string& error) {
    Bytes block = SavedSettingsBlock(filter);
    if (block.empty()) {
        error = "the filter does not give its settings block";
        return false;
    }
    json tracks = json::array();
    for (const standin::KeyframeTrack& track : standin::KeyframeTracks(filter->Node()))
        tracks.push_back(TrackToJson(*track.track, *track.controller));
    document = json{{"format", FORMAT_NAME},
                    {"version", FORMAT_VERSION},
                    {"filter", filter->FilterName() ? filter->FilterName() : ""},
                    {"settings", Hex(block)},
                    {"tracks", tracks}};
    return true;
}

}  // namespace

bool LoadScene(const std::string& path, ImageFilter* filter, std::string& error) {
    try {
        Bytes contents;
        if (!ReadWholeFile(path, contents, error)) return false;
        // Checking the text builds no value, however deep it nests.
        if (NestsTooDeep(contents)) {
            error = path + ": not a scene file (" +
                    (json::accept(contents.begin(), contents.end())
                         ? "its values nest deeper than " + std::to_string(MAX_DEPTH) + " levels)"
                         : std::string("it is not valid JSON)"));
            return false;
        }
        json document = json::parse(contents.begin(), contents.end(), nullptr, false);
        if (document.is_discarded()) {
            error = path + ": not a scene file (it is not valid JSON)";
            return false;
        }
        Scene scene;
        const std::string filterName = filter->FilterName() ? filter->FilterName() : "";
        if (!ParseScene(document, filterName, filter->EvaluateConfigure(), scene, error) ||
            !ApplyScene(filter, scene, error)) {
            error = path + ": " + error;
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        error = path + ": cannot load the scene (" + failure.what() + ")";
        return false;
    }
}

bool SaveScene(const std::string& path, ImageFilter* filter, std::string& error) {
    try {
        json document;
        if (!SceneToJson(filter, document, error)) {
            error = path + ": " + error;
            return false;
        }
        std::string text = document.dump(2) + "\n";
        return WriteWholeFile(path, Bytes(text.begin(), text.end()), error);
    } catch (const std::exception& failure) {
        error = path + ": cannot save the scene (" + failure.what() + ")";
        return false;
    }
}
