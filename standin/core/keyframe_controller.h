// The stand-in host's default controllers: keyframe tracks of one float or
// of a FloatColor.
#pragma once

#include <vector>

#include "../../host/core.h"

namespace standin {

class TrackNode;

class CORE_API KeyframeController : public Control {
public:
    static constexpr int MAX_COMPONENTS = 3;

    struct Value {
        float v[MAX_COMPONENTS];
    };
    struct Key {
        TimeValue time;
        Value value;
    };
    struct Read {
        TimeValue time;
        TimeInterval interval;  // as the caller handed it in
        int method;
    };
    struct Write {
        TimeValue time;
        Value value;
        int commit;
        int method;
    };

    explicit KeyframeController(int components);
    ~KeyframeController() override;
    KeyframeController(const KeyframeController&) = delete;
    KeyframeController& operator=(const KeyframeController&) = delete;

    int ControlGetValue(TimeValue t, void* value, TimeInterval& valid, int method) override;
    int ControlSetValue(TimeValue t, void* value, int commit, int method) override;
    int ControlHasKeyAt(TimeValue t, DWORD flags) override;

    int Components() const { return components; }
    Value ValueAt(TimeValue t) const;
    // Sets or replaces the key at `t`, whatever the animate mode.
    void SetKey(TimeValue t, const float* value);
    const std::vector<Key>& Keys() const { return keys; }
    const std::vector<Read>& Reads() const { return reads; }
    void ClearReads() { reads.clear(); }
    // Every ControlSetValue, as the caller made it.
    const std::vector<Write>& Writes() const { return writes; }
    void ClearWrites() { writes.clear(); }

    // State as the undo hold saves and restores it.
    struct State {
        Value constant;
        std::vector<Key> keys;
    };
    State SaveState() const { return State{constant, keys}; }
    void RestoreState(const State& state);

    void SetOwner(TrackNode* node) { owner = node; }

private:
    void Change(const State& before);
    void PutKey(TimeValue t, const Value& value);

    int components;
    Value constant;  // the value while there are no keys
    std::vector<Key> keys;  // sorted by time
    std::vector<Read> reads;
    std::vector<Write> writes;
    TrackNode* owner;
};

}  // namespace standin
