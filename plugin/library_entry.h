/*
 * Declares the library entry and the C-linkage exports that lead to the plug-in classes.
 */
#pragma once

#include <windows.h>

class ClassDesc;

BOOL WINAPI LibraryEntry(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" {
const char* LibDescription();
int LibNumberClasses();
ClassDesc* LibClassDesc(int index);
unsigned int LibVersion();
}
