// Host services answer failure instead of throwing: an exception must never
// unwind into a plug-in, which has a runtime of its own.
#pragma once

#include <utility>

namespace standin {

template <typename Result, typename Body>
Result AnswerOrFail(Result failed, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

template <typename Body>
void DoOrSkip(Body body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace standin
