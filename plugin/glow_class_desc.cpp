/*
 * Answers the host's queries about the filter class with constants and plugin_info values, and
 * makes filters through NewGlowFilter; the descriptor itself keeps no state.
 */
#include "glow_class_desc.h"

#include "plugin_info.h"

int GlowClassDesc::ReservedQueryA() { return 1; }

// The void* is converted from an ImageFilter*, so the receiver must cast it back to exactly that
// type.
void* GlowClassDesc::CreateFilter(int) {
    return NewGlowFilter();
}

int GlowClassDesc::ReservedQueryB(int) { return 0; }
int GlowClassDesc::ReservedQueryC(int) { return 0; }
const char* GlowClassDesc::ClassDisplayName() { return filterNameText; }
int GlowClassDesc::ClassKind() { return CLASS_KIND_IMAGE_FILTER; }
ClassId GlowClassDesc::ClassIdentity() { return GLOW_CLASS_ID; }
const char* GlowClassDesc::ClassCategory() { return CLASS_CATEGORY_TEXT; }
int GlowClassDesc::ReservedQueryD(int) { return 1; }
int GlowClassDesc::ReservedQueryE() { return 0; }
void GlowClassDesc::ReservedNoticeA(int) {}
void GlowClassDesc::ReservedNoticeB(int) {}
int GlowClassDesc::ReservedQueryF() { return 0; }
int GlowClassDesc::ReservedQueryG(int) { return 0; }
int GlowClassDesc::ReservedQueryH(int) { return 0; }

// Static, so the pointer handed out stays valid while the module is loaded.
static GlowClassDesc glowClassDesc;

ClassDesc* GetGlowClassDesc() { return &glowClassDesc; }
