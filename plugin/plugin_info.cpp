/*
 * Defines the module-wide values that the exports, descriptor and filter share, and the table
 * through which LibClassDesc reaches GetGlowClassDesc.
 */
#include "plugin_info.h"

#include "../host/flt.h"
#include "../resources/resource_ids.h"
#include "credits.h"
#include "glow_class_desc.h"

HINSTANCE libraryInstance = nullptr;
int controlsInitialised = 0;

char libraryDescription[TEXT_CAPACITY] = "Zelvane Image Filter, " ZELVANE_COPYRIGHT;
const unsigned int interfaceVersion = FILTER_INTERFACE_VERSION;
// Must match the number of classEntries, because LibClassDesc bounds its index by it: 1 admits
// index 0 alone.
const int classCount = 1;
char filterNameText[TEXT_CAPACITY] = "Zelvane";
char authorCreditText[TEXT_CAPACITY] = ZELVANE_AUTHOR_CREDIT;
char copyrightText[TEXT_CAPACITY] = ZELVANE_COPYRIGHT;
const int filterVersion = 200;
const int filterFlags = 6;
const int aboutDialogId = IDD_ABOUT;
const int setupDialogId = IDD_SETUP;

const ClassId GLOW_CLASS_ID = {0x10266AAF, 0x46C734D6};
const char CLASS_CATEGORY_TEXT[] = "Image Filter";

static ClassTableEntry classEntries[] = {
    {"Zelvane", GetGlowClassDesc},
};

ClassTableEntry* classTable = classEntries;
