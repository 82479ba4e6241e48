// How controllers tell the undo hold about their changes (inside core only).
#pragma once

#include "keyframe_controller.h"

namespace standin {

// True while a hold is open; the change is then kept for Accept or Cancel.
bool HoldIsRecording();
void RecordControllerChange(KeyframeController* controller,
                            const KeyframeController::State& before);
// A controller about to be deleted leaves the hold and the undo stack.
void ForgetController(const KeyframeController* controller);

}  // namespace standin
