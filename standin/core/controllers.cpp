// The default controllers, and the refusals tests use to stand for a host
// that cannot make one.
#include <algorithm>
#include <new>
#include <vector>

#include "keyframe_controller.h"
#include "standin_core.h"

namespace standin {

namespace {

std::vector<int> refusals;  // request numbers, counted from the next one

bool TakeRefusal() {
    bool refused = std::find(refusals.begin(), refusals.end(), 0) != refusals.end();
    std::vector<int> later;
    for (int index : refusals)
        if (index > 0) later.push_back(index - 1);
    refusals = later;
    return refused;
}

Control* NewController(int components) {
    if (TakeRefusal()) return nullptr;
    return new (std::nothrow) KeyframeController(components);
}

}  // namespace

void RefuseControllerRequest(int index) {
    if (index >= 0) refusals.push_back(index);
}

void ClearControllerRefusals() { refusals.clear(); }

}  // namespace standin

Control* NewDefaultColorController() { return standin::NewController(3); }
Control* NewDefaultFloatController() { return standin::NewController(1); }
