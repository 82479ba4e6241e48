// A visible parent window that records the notifications its custom
// controls send, and helpers to make controls and to read what they paint.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "../../standin/core/standin_core.h"

// One notification as the parent received it.
struct Note {
    UINT message;
    int id;
    int high;
};

inline bool operator==(const Note& a, const Note& b) {
    return a.message == b.message && a.id == b.id && a.high == b.high;
}

inline std::ostream& operator<<(std::ostream& out, const Note& note) {
    return out << "{" << note.message << ", id " << note.id << ", high " << note.high << "}";
}

typedef std::vector<Note> Notes;

// What every recording window has received since the last ClearNotes.
Notes& ReceivedNotes();
inline void ClearNotes() { ReceivedNotes().clear(); }
// Records the custom controls' notifications and WM_COMMAND of IDOK and
// IDCANCEL; true when it did.
bool RecordNote(UINT message, WPARAM wParam);

// Sizes of the setup dialog's fields (28 × 10 and 10 × 10 dialog units).
const int EDIT_WIDTH = 42;
const int FIELD_HEIGHT = 16;
const int SPINNER_WIDTH = 15;
const int UPPER_HALF_Y = 3;
const int LOWER_HALF_Y = 12;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    HWND Parent() const { return parent; }
    HWND MakeControl(const char* className, int id, int x, int y, int width, int height, DWORD style = 0);

    std::string Text(HWND window);

    // The pixels that `message` (WM_PRINTCLIENT or WM_PRINT with `flags`)
    // paints, row by row, as COLORREF values.
    std::vector<COLORREF> Snapshot(HWND window, UINT message, LPARAM flags);

private:
    HWND parent = nullptr;
};

HINSTANCE ThisProgram();
HMODULE CoreModule();

// How many of a snapshot's pixels are `color`.
inline int CountColor(const std::vector<COLORREF>& pixels, COLORREF color) {
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), color));
}
