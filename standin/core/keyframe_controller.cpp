#include "keyframe_controller.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "hold_record.h"
#include "no_throw.h"
#include "standin_core.h"
#include "track_node.h"

namespace standin {

namespace {

KeyframeController::Value ReadValue(const void* source, int components) {
    KeyframeController::Value value = {};
    std::memcpy(value.v, source, sizeof(float) * components);
    return value;
}

// A shifted key beyond the float range stays at its largest value.
float NearestFloat(double value) {
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

KeyframeController::Value Blend(const KeyframeController::Value& a,
                                const KeyframeController::Value& b, double t) {
    KeyframeController::Value out = {};
    for (int i = 0; i < KeyframeController::MAX_COMPONENTS; ++i)
        out.v[i] = static_cast<float>(a.v[i] + (static_cast<double>(b.v[i]) - a.v[i]) * t);
    return out;
}

}  // namespace

KeyframeController::KeyframeController(int componentCount)
    : components(std::clamp(componentCount, 1, MAX_COMPONENTS)), constant(), owner(nullptr) {}

KeyframeController::~KeyframeController() { ForgetController(this); }

KeyframeController::Value KeyframeController::ValueAt(TimeValue t) const {
    if (keys.empty()) return constant;
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                 [](TimeValue time, const Key& key) { return time < key.time; });
    auto previous = next - 1;
    double span = static_cast<double>(next->time) - previous->time;
    return Blend(previous->value, next->value, (static_cast<double>(t) - previous->time) / span);
}

int KeyframeController::ControlGetValue(TimeValue t, void* value, TimeInterval& valid, int method) {
    return AnswerOrFail(0, [&]() -> int {
        reads.push_back(Read{t, valid, method});
        if (!value) return 0;
        Value v = ValueAt(t);
        std::memcpy(value, v.v, sizeof(float) * components);
        // Without keys the value holds forever; between keys only at that instant.
        if (!keys.empty()) valid = TimeInterval{t, t};
        return 1;
    });
}

// With animate mode on a set makes or replaces a key at `t`; the first key
// of a track, set at any time but 0, also keys the value it held until then
// at 0, so the change animates from there. With it off a
// track without keys takes the value as its constant; a keyed track changes
// the key at `t` when there is one, and otherwise moves every key by the
// difference, so the whole animation shifts as the user asked at that time.
int KeyframeController::ControlSetValue(TimeValue t, void* value, int commit, int method) {
    return AnswerOrFail(0, [&]() -> int {
        if (!value) return 0;
        Value v = ReadValue(value, components);
        writes.push_back(Write{t, v, commit, method});
        State before = SaveState();
        if (AnimateMode() || ControlHasKeyAt(t, 0)) {
            if (keys.empty() && t != 0) PutKey(0, constant);
            PutKey(t, v);
        } else if (keys.empty()) {
            constant = v;
        } else {
            Value now = ValueAt(t);
            for (Key& key : keys)
                for (int i = 0; i < components; ++i)
                    key.value.v[i] = NearestFloat(key.value.v[i] + (static_cast<double>(v.v[i]) - now.v[i]));
        }
        Change(before);
        return 1;
    });
}

int KeyframeController::ControlHasKeyAt(TimeValue t, DWORD) {
    return std::any_of(keys.begin(), keys.end(), [t](const Key& key) { return key.time == t; }) ? 1 : 0;
}

void KeyframeController::SetKey(TimeValue t, const float* value) {
    State before = SaveState();
    PutKey(t, ReadValue(value, components));
    Change(before);
}

void KeyframeController::PutKey(TimeValue t, const Value& value) {
    auto at = std::lower_bound(keys.begin(), keys.end(), t,
                               [](const Key& key, TimeValue time) { return key.time < time; });
    if (at != keys.end() && at->time == t)
        at->value = value;
    else
        keys.insert(at, Key{t, value});
}

void KeyframeController::RestoreState(const State& state) {
    constant = state.constant;
    keys = state.keys;
    if (owner) owner->TrackChanged(this);
}

void KeyframeController::Change(const State& before) {
    if (HoldIsRecording()) RecordControllerChange(this, before);
    if (owner) owner->TrackChanged(this);
}

}  // namespace standin
