// Module-level identification values. The exports, the class descriptor and
// the filter hand these out by pointer; callers neither copy nor free them.
#pragma once

#include <windows.h>

#include "../host/core.h"

const int TEXT_CAPACITY = 256;

extern HINSTANCE libraryInstance;
extern int controlsInitialised;

extern char libraryDescription[TEXT_CAPACITY];
extern const unsigned int interfaceVersion;
extern const int classCount;
extern char filterNameText[TEXT_CAPACITY];
extern char authorCreditText[TEXT_CAPACITY];
extern char copyrightText[TEXT_CAPACITY];
extern const int filterVersion;
extern const int filterFlags;
extern const int aboutDialogId;
extern const int setupDialogId;

extern const ClassId GLOW_CLASS_ID;
extern const char CLASS_CATEGORY_TEXT[];

class ClassDesc;

struct ClassTableEntry {
    char name[TEXT_CAPACITY];
    ClassDesc* (*descriptorGetter)();
};

extern ClassTableEntry* classTable;

// Loads string `id` of the library's string table into one shared buffer and
// returns it, or null. Not re-entrant: each call overwrites the buffer.
const char* LoadResString(int id);
