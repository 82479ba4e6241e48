// The undo hold over a real undo stack. Begin calls nest: each Begin sets a
// mark, Cancel restores the changes made since the last mark, and the Accept
// that closes the outermost Begin turns everything recorded into one entry.
// Watchers hear of every call that may change what Undo and Redo can do, and
// interactive dialogs are told the time again after each visible change.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hold_record.h"
#include "no_throw.h"
#include "standin_core.h"

CORE_API Hold theHold;

namespace standin {

namespace {

struct Change {
    KeyframeController* controller;
    KeyframeController::State before;
    KeyframeController::State after;
};

struct UndoEntry {
    std::string name;
    std::vector<Change> changes;
};

std::vector<std::string> calls;
std::vector<size_t> marks;  // one per open Begin: where its changes start
std::vector<Change> pending;
std::vector<UndoEntry> undoStack;
std::vector<UndoEntry> redoStack;
std::vector<std::pair<UndoWatcher, void*>> undoWatchers;

void RestoreBefore(const std::vector<Change>& changes) {
    for (auto change = changes.rbegin(); change != changes.rend(); ++change)
        change->controller->RestoreState(change->before);
}

void RestoreAfter(const std::vector<Change>& changes) {
    for (const Change& change : changes) change.controller->RestoreState(change.after);
}

bool IsWatching(UndoWatcher watcher, void* context) {
    return std::find(undoWatchers.begin(), undoWatchers.end(), std::make_pair(watcher, context)) !=
           undoWatchers.end();
}

// A watcher may unwatch itself, or another, while being told.
void TellUndoWatchers() {
    std::vector<std::pair<UndoWatcher, void*>> told = undoWatchers;
    for (const auto& watcher : told)
        if (IsWatching(watcher.first, watcher.second)) watcher.first(watcher.second);
}

// The change may have made or removed keys at the current time.
void AfterChange() {
    TellUndoWatchers();
    RetellCurrentTime();
}

}  // namespace

bool HoldIsRecording() { return !marks.empty(); }

namespace {

bool SameValue(const KeyframeController::Value& a, const KeyframeController::Value& b) {
    return std::memcmp(a.v, b.v, sizeof a.v) == 0;
}

// Bit for bit, so that a change of sign or of a not-a-number counts.
bool SameState(const KeyframeController::State& a, const KeyframeController::State& b) {
    if (!SameValue(a.constant, b.constant) || a.keys.size() != b.keys.size()) return false;
    for (size_t i = 0; i < a.keys.size(); ++i)
        if (a.keys[i].time != b.keys[i].time || !SameValue(a.keys[i].value, b.keys[i].value)) return false;
    return true;
}

}  // namespace

// A value set again as it was changes nothing, and makes no undo entry.
void RecordControllerChange(KeyframeController* controller, const KeyframeController::State& before) {
    KeyframeController::State after = controller->SaveState();
    if (SameState(before, after)) return;
    pending.push_back(Change{controller, before, std::move(after)});
}

void ForgetController(const KeyframeController* controller) {
    auto touches = [controller](const Change& change) { return change.controller == controller; };
    // Each mark moves down by the changes dropped before it.
    for (size_t& mark : marks)
        mark -= std::count_if(pending.begin(), pending.begin() + mark, touches);
    pending.erase(std::remove_if(pending.begin(), pending.end(), touches), pending.end());
    for (auto* stack : {&undoStack, &redoStack})
        for (UndoEntry& entry : *stack)
            entry.changes.erase(std::remove_if(entry.changes.begin(), entry.changes.end(), touches),
                                entry.changes.end());
}

int HoldCallCount() { return static_cast<int>(calls.size()); }
const char* HoldCall(int index) {
    return index >= 0 && index < HoldCallCount() ? calls[index].c_str() : nullptr;
}
void ClearHoldRecord() { calls.clear(); }
bool HoldIsOpen() { return !marks.empty(); }

int UndoEntryCount() { return static_cast<int>(undoStack.size()); }
const char* UndoEntryName(int index) {
    return index >= 0 && index < UndoEntryCount() ? undoStack[index].name.c_str() : nullptr;
}
int RedoEntryCount() { return static_cast<int>(redoStack.size()); }
bool CanUndo() { return !undoStack.empty() && !HoldIsOpen(); }
bool CanRedo() { return !redoStack.empty() && !HoldIsOpen(); }

// Restoring tells each controller's node, whose watchers reload.
bool Undo() {
    return AnswerOrFail(false, [] {
        if (!CanUndo()) return false;
        UndoEntry entry = std::move(undoStack.back());
        undoStack.pop_back();
        RestoreBefore(entry.changes);
        redoStack.push_back(std::move(entry));
        AfterChange();
        return true;
    });
}

bool Redo() {
    return AnswerOrFail(false, [] {
        if (!CanRedo()) return false;
        UndoEntry entry = std::move(redoStack.back());
        redoStack.pop_back();
        RestoreAfter(entry.changes);
        undoStack.push_back(std::move(entry));
        AfterChange();
        return true;
    });
}

void ClearUndo() {
    marks.clear();
    pending.clear();
    undoStack.clear();
    redoStack.clear();
    DoOrSkip(TellUndoWatchers);
}

void WatchUndo(UndoWatcher watcher, void* context) {
    DoOrSkip([&] {
        if (watcher && !IsWatching(watcher, context)) undoWatchers.emplace_back(watcher, context);
    });
}

void UnwatchUndo(UndoWatcher watcher, void* context) {
    undoWatchers.erase(std::remove(undoWatchers.begin(), undoWatchers.end(), std::make_pair(watcher, context)),
                       undoWatchers.end());
}

}  // namespace standin

using namespace standin;

void Hold::Begin() {
    DoOrSkip([&] {
        calls.push_back("Begin");
        marks.push_back(pending.size());
        TellUndoWatchers();
    });
}

void Hold::Accept(const char* undoName) {
    DoOrSkip([&] {
        calls.push_back(std::string("Accept ") + (undoName ? undoName : ""));
        if (marks.empty()) return;
        if (marks.size() == 1 && !pending.empty()) {
            // What can fail (the room and the name) comes before the changes
            // move: memory that runs out leaves the hold open as it was.
            undoStack.reserve(undoStack.size() + 1);
            UndoEntry entry{undoName ? undoName : "", std::move(pending)};
            undoStack.push_back(std::move(entry));
            pending.clear();
            redoStack.clear();
        }
        marks.pop_back();
        if (!marks.empty()) return;
        AfterChange();
    });
}

void Hold::Cancel() {
    DoOrSkip([&] {
        calls.push_back("Cancel");
        if (marks.empty()) return;
        size_t mark = marks.back();
        std::vector<Change> dropped(pending.begin() + mark, pending.end());  // before anything changes
        marks.pop_back();
        pending.resize(mark);
        RestoreBefore(dropped);
        AfterChange();
    });
}
