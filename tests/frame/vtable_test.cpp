// The host calls the descriptor's and the filter's operations by their
// position in the table of virtual operations; these tests do the same, so
// reordering a declaration fails here.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

#include "../../host/flt.h"
#include "../../standin/core/standin_core.h"
#include "support/run_process.h"

namespace {

// The Itanium ABI's pointer to a virtual member holds 1 + its byte offset
// in the table.
template <typename MemberPointer>
int SlotOf(MemberPointer member) {
    // Such a member pointer is two words, the function part and an adjustment to the object
    // pointer. The copy below relies on exactly that size.
    static_assert(sizeof member == 2 * sizeof(ptrdiff_t), "Itanium member pointer");
    ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    // With 4-byte pointers, slot 4 lies at byte 16 and is stored as 17, and (17 - 1) / 4 gives 4
    // again. The member must be virtual: for an ordinary one the first word is a code address and
    // the result means nothing.
    return static_cast<int>((words[0] - 1) / sizeof(void*));
}

template <typename Result, typename... Arguments>
Result CallSlot(void* object, int slot, Arguments... arguments) {
    // With __thiscall on 32-bit x86 the object travels in a register and the called operation
    // removes the other arguments from the stack. Result and the argument types and count must
    // therefore match the real operation; no compiler check helps here.
    typedef Result(__thiscall * Operation)(void*, Arguments...);
    // The first word of the object is the pointer to its table, so object must point at the part
    // that holds the table pointer.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Operation>(table[slot])(object, arguments...);
}

// This case and the next check only the order of declarations in the header; the ByPosition cases
// call the built library.
TEST(VirtualTables, DescriptorOperationsSitInTheHostsOrder) {
    struct Case {
        int memberSlot;
        int slot;
    } cases[] = {
        {SlotOf(&ClassDesc::ReservedQueryA), 0},   {SlotOf(&ClassDesc::CreateFilter), 1},
        {SlotOf(&ClassDesc::ReservedQueryB), 2},   {SlotOf(&ClassDesc::ReservedQueryC), 3},
        {SlotOf(&ClassDesc::ClassDisplayName), 4}, {SlotOf(&ClassDesc::ClassKind), 5},
        {SlotOf(&ClassDesc::ClassIdentity), 6},    {SlotOf(&ClassDesc::ClassCategory), 7},
        {SlotOf(&ClassDesc::ReservedQueryD), 8},   {SlotOf(&ClassDesc::ReservedQueryE), 9},
        {SlotOf(&ClassDesc::ReservedNoticeA), 10}, {SlotOf(&ClassDesc::ReservedNoticeB), 11},
        {SlotOf(&ClassDesc::ReservedQueryF), 12},  {SlotOf(&ClassDesc::ReservedQueryG), 13},
        {SlotOf(&ClassDesc::ReservedQueryH), 14},
    };
    for (const Case& c : cases) EXPECT_EQ(c.memberSlot, c.slot);
}

TEST(VirtualTables, FilterOperationsSitInTheHostsOrder) {
    // Lerp is overloaded, so its address is ambiguous until a cast to one of these types picks the
    // form. The two forms sit in different slots, 15 for float and 16 for int.
    typedef int (ImageFilter::*FloatLerp)(int, int, float);
    typedef int (ImageFilter::*IntLerp)(int, int, int);
    // Slots 0 and 1 hold the two destructor entries.
    struct Case {
        int memberSlot;
        int slot;
    } cases[] = {
        {SlotOf(&ImageFilter::FilterName), 2},         {SlotOf(&ImageFilter::AuthorCredit), 3},
        {SlotOf(&ImageFilter::CopyrightLine), 4},      {SlotOf(&ImageFilter::VersionNumber), 5},
        {SlotOf(&ImageFilter::FilterFlags), 6},        {SlotOf(&ImageFilter::OpenAbout), 7},
        {SlotOf(&ImageFilter::ShowControl), 8},        {SlotOf(&ImageFilter::SetSource), 9},
        {SlotOf(&ImageFilter::SetForeground), 10},     {SlotOf(&ImageFilter::SetMask), 11},
        {SlotOf(&ImageFilter::SetFilterInfo), 12},     {SlotOf(&ImageFilter::Render), 13},
        {SlotOf(&ImageFilter::Max), 14},               {SlotOf(static_cast<FloatLerp>(&ImageFilter::Lerp)), 15},
        {SlotOf(static_cast<IntLerp>(&ImageFilter::Lerp)), 16},
        {SlotOf(&ImageFilter::EvaluateConfigure), 17}, {SlotOf(&ImageFilter::LoadConfigure), 18},
        {SlotOf(&ImageFilter::SaveConfigure), 19},     {SlotOf(&ImageFilter::CreatePreview), 20},
        {SlotOf(&ImageFilter::ChannelsRequired), 21},  {SlotOf(&ImageFilter::DlgHandle), 22},
        {SlotOf(&ImageFilter::MakeDlgInteractive), 23}, {SlotOf(&ImageFilter::IsInteractive), 24},
        {SlotOf(&ImageFilter::CreateNode), 25},        {SlotOf(&ImageFilter::Node), 26},
        {SlotOf(&ImageFilter::FilterUpdate), 27},
    };
    for (const Case& c : cases) EXPECT_EQ(c.memberSlot, c.slot);
}

// Loads the library afresh for each case and keeps the descriptor as a plain void*, so that
// operations can be reached only by slot number. The descriptor comes from the library and must
// not be used after TearDown. A case that makes a filter has to destroy it before then, since the
// destructor's code goes away with the library.
class ByPosition : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryA((BinFolder() + "ZELVANE.FLT").c_str());
        // A fatal failure in SetUp makes GoogleTest skip the body of the case, so the bodies can
        // use desc without checking it.
        ASSERT_NE(module, nullptr);
        // Ordinal 3 is LibClassDesc, so not even the export's name is needed.
        auto libClassDesc = reinterpret_cast<void* (*)(int)>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(3))));
        desc = libClassDesc(0);
        ASSERT_NE(desc, nullptr);
    }
    void TearDown() override { FreeLibrary(module); }

    HMODULE module = nullptr;
    void* desc = nullptr;
};

TEST_F(ByPosition, DescriptorAnswersAsTheHostExpects) {
    EXPECT_EQ(CallSlot<int>(desc, 0), 1);
    EXPECT_STREQ(CallSlot<const char*>(desc, 4), "Zelvane");
    EXPECT_EQ(CallSlot<int>(desc, 5), 0x0E00);
    EXPECT_STREQ(CallSlot<const char*>(desc, 7), "Image Filter");
    // The extra 0 is the operation's own int parameter. Slots 8 and 14 take one, slots 9 and 12
    // take none, and the calls must agree with that.
    EXPECT_EQ(CallSlot<int>(desc, 8, 0), 1);
    EXPECT_EQ(CallSlot<int>(desc, 9), 0);
    EXPECT_EQ(CallSlot<int>(desc, 12), 0);
    EXPECT_EQ(CallSlot<int>(desc, 14, 0), 0);
}

TEST_F(ByPosition, FilterAnswersAsTheHostExpects) {
    void* filter = CallSlot<void*>(desc, 1, 0);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(CallSlot<const char*>(filter, 2), CallSlot<const char*>(desc, 4));
    EXPECT_EQ(CallSlot<int>(filter, 5), 200);
    EXPECT_EQ(CallSlot<int>(filter, 6), 6);
    EXPECT_EQ(CallSlot<Interface*>(filter, 14), standin::TheInterface());
    // The float weight is a fraction, so halfway from 0 to 100 is 50. The int weight in the next
    // line runs from 0 to 255, so 128 of 255 on a range of 255 gives 128.
    EXPECT_EQ(CallSlot<int>(filter, 15, 0, 100, 0.5f), 50);
    EXPECT_EQ(CallSlot<int>(filter, 16, 0, 255, 128), 128);
    EXPECT_EQ(CallSlot<DWORD>(filter, 17), 36u);
    unsigned char block[36] = {};
    EXPECT_EQ(CallSlot<int>(filter, 19, static_cast<void*>(block)), 1);
    EXPECT_EQ(block[4], 0xE9);
    block[4] = 0xEA;  // material-effects channel mode
    EXPECT_EQ(CallSlot<int>(filter, 18, static_cast<void*>(block)), 1);
    // The changed byte made the source mode 0x03EA, or 1002, which needs 2; the default mode would
    // have given 0, so this also shows that the load took effect.
    EXPECT_EQ(CallSlot<DWORD>(filter, 21), 2u);
    // ShowControl was not called, so there is no dialog window to report.
    EXPECT_EQ(CallSlot<HWND>(filter, 22), nullptr);
    EXPECT_EQ(CallSlot<int>(filter, 24), 0);
    ITrackViewNode* node = CallSlot<ITrackViewNode*>(filter, 25);
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(CallSlot<ITrackViewNode*>(filter, 26), node);
    EXPECT_EQ(CallSlot<ITrackViewNode*>(filter, 25), node) << "the node is made once";
    CallSlot<void>(filter, 1);  // the deleting destructor
}

// The host's blends stay between their ends whatever the weight, which
// comes from a plug-in's arithmetic.
TEST_F(ByPosition, BlendsStayBetweenTheirEnds) {
    void* filter = CallSlot<void*>(desc, 1, 0);
    ASSERT_NE(filter, nullptr);
    const float INF = std::numeric_limits<float>::infinity(), NAN_T = std::numeric_limits<float>::quiet_NaN();
    struct FloatCase {
        int a, b;
        float t;
        int expected;
    } floatCases[] = {
        {0, 100, 0.5f, 50},   {10, 20, 0.0f, 10},        {10, 20, 1.0f, 20},      {7, 7, INF, 7},
        {7, 7, -INF, 7},      {0, 100, NAN_T, 0},        {0, 100, INF, INT_MAX},  {0, 100, -INF, INT_MIN},
        {0, 100, 1e30f, INT_MAX}, {INT_MIN, INT_MAX, 0.5f, -1}, {INT_MIN, INT_MAX, 2.0f, INT_MAX},
    };
    // Weights outside 0 to 1 carry the float form past its ends, and the result stops at the
    // limits of int: 0 to 100 at 1e30 gives INT_MAX. Not-a-number gives the first end, and equal
    // ends give that value even for an infinite weight, where zero times infinity would not be a
    // number. Halfway from INT_MIN to INT_MAX is -0.5 and comes out as -1, so it is not cut
    // towards zero.
    for (const FloatCase& c : floatCases)
        EXPECT_EQ(CallSlot<int>(filter, 15, c.a, c.b, c.t), c.expected) << c.a << ", " << c.b << ", " << c.t;
    struct IntCase {
        int a, b, l, expected;
    } intCases[] = {
        {0, 255, 128, 128}, {0, 255, -5, 0}, {0, 255, 300, 255}, {INT_MIN, INT_MAX, 255, INT_MAX}, {INT_MAX, INT_MIN, 0, INT_MAX},
    };
    // The int form holds its weight to 0 to 255: -5 acts as 0 and 300 as 255. The last two rows
    // span the full int range, where the difference of the ends, 4294967295 in size, does not fit
    // an int; the final row also runs downwards.
    for (const IntCase& c : intCases)
        EXPECT_EQ(CallSlot<int>(filter, 16, c.a, c.b, c.l), c.expected) << c.a << ", " << c.b << ", " << c.l;
    // Slot 1 destroys and frees the filter, and this has to happen before TearDown unloads the
    // library.
    CallSlot<void>(filter, 1);
}

}  // namespace
