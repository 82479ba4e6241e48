#include "plugin_info.h"

#include "credits.h"
#include "glow_class_desc.h"

HINSTANCE libraryInstance = nullptr;
int controlsInitialised = 0;

char libraryDescription[TEXT_CAPACITY] = "Zelvane Image Filter, " ZELVANE_COPYRIGHT;
const unsigned int interfaceVersion = 0x07D00500;
const int classCount = 1;
char filterNameText[TEXT_CAPACITY] = "Zelvane";
char authorCreditText[TEXT_CAPACITY] = ZELVANE_AUTHOR_CREDIT;
char copyrightText[TEXT_CAPACITY] = ZELVANE_COPYRIGHT;
const int filterVersion = 200;
const int filterFlags = 6;
const int aboutDialogId = 101;
const int setupDialogId = 102;

const ClassId GLOW_CLASS_ID = {0x10266AAF, 0x46C734D6};
const char CLASS_CATEGORY_TEXT[] = "Image Filter";

static ClassTableEntry classEntries[] = {
    {"Zelvane", GetGlowClassDesc},
};

ClassTableEntry* classTable = classEntries;
