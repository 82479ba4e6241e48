// The settings block: defaults, the round trip, refused blocks and the
// channel needs that follow from the source mode.
#include <gtest/gtest.h>

#include <cstring>

#include "../../filter/glow_filter.h"

namespace {

// Creates GlowFilter objects in this program and moves their settings through SaveConfigure and
// LoadConfigure as a raw block of 36 bytes. The cases change either the filter's fields or the
// block's bytes by offset, then compare whole blocks or single fields. Loading refuses a null
// block and a foreign version word at offset 0, but does not check the other values.
// ChannelsRequired follows the current source mode, so a load can change its answer.
const unsigned char DEFAULT_BLOCK[36] = {
    0x64, 0x00, 0x00, 0x00, 0xE9, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xEC, 0x03, 0x00, 0x00,
};

// The array is wrapped in a struct so that Saved can return it by value.
struct Block {
    unsigned char bytes[36];
};

Block Saved(GlowFilter& filter) {
    Block block;
    // The filler makes a byte that SaveConfigure failed to write show up as 0xCD in the
    // comparisons, where zeros could pass for real values.
    std::memset(block.bytes, 0xCD, sizeof block.bytes);
    EXPECT_EQ(filter.SaveConfigure(block.bytes), 1);
    return block;
}

// The offset counts bytes, so 4 is the second field. Copying with memcpy avoids any alignment or
// aliasing trouble in the byte array.
void PutWord(Block& block, int offset, int value) { std::memcpy(block.bytes + offset, &value, 4); }

TEST(Settings, NewFilterSavesTheDefaultBlock) {
    GlowFilter filter;
    EXPECT_EQ(std::memcmp(Saved(filter).bytes, DEFAULT_BLOCK, 36), 0);
    EXPECT_EQ(filter.EvaluateConfigure(), 36u);
    EXPECT_EQ(filter.notifier, nullptr);
    EXPECT_EQ(filter.currentControl, nullptr);
}

TEST(Settings, BlockIsTheMemoryImageOfTheNineFields) {
    GlowFilter filter;
    // Each field gets a value of its own, so two fields saved in each other's place would be
    // noticed.
    filter.sourceMode = 1003;
    filter.objectId = 70000;
    filter.materialId = -5;
    filter.threshold = 12.5f;
    filter.size = -3.0f;
    filter.color = {1, 2, 3, 0x1234};
    filter.colorSource = 7;
    Block block = Saved(filter);
    GlowSettings settings;
    std::memcpy(&settings, block.bytes, sizeof settings);
    // Nothing above sets a version, so the 100 is supplied by the save itself.
    EXPECT_EQ(settings.version, 100);
    EXPECT_EQ(settings.sourceMode, 1003);
    EXPECT_EQ(settings.objectId, 70000);
    EXPECT_EQ(settings.materialId, -5);
    EXPECT_EQ(settings.threshold, 12.5f);
    EXPECT_EQ(settings.size, -3.0f);
    EXPECT_EQ(settings.color.a, 0x1234);
    EXPECT_EQ(settings.colorSource, 7);
}

TEST(Settings, SavedBlockLoadsBackBitForBit) {
    GlowFilter source;
    // 0.1 has no exact binary form, so a block that matches bit for bit shows that the float was
    // not rounded on the way.
    source.threshold = 0.1f;
    source.size = 99.75f;
    source.color = {0x0102, 0x0304, 0x0506, 0x0708};
    Block block = Saved(source);
    GlowFilter target;
    EXPECT_EQ(target.LoadConfigure(block.bytes), 1);
    EXPECT_EQ(std::memcmp(Saved(target).bytes, block.bytes, 36), 0);
    EXPECT_EQ(target.EvaluateConfigure(), 36u);
}

TEST(Settings, BlockOfAnotherVersionIsRefusedWithNoChange) {
    GlowFilter filter;
    Block block = Saved(filter);
    PutWord(block, 0, 101);
    // The mode is changed as well, so a load that copied fields before refusing the version would
    // differ from the defaults below.
    PutWord(block, 4, 1003);
    EXPECT_EQ(filter.LoadConfigure(block.bytes), 0);
    EXPECT_EQ(std::memcmp(Saved(filter).bytes, DEFAULT_BLOCK, 36), 0);
}

TEST(Settings, OutOfRangeValuesPassThroughUnchecked) {
    GlowFilter filter;
    Block block = Saved(filter);
    PutWord(block, 4, 7);
    float negativeSize = -20.0f;
    // Offset 20 is the sixth four-byte field, the size.
    std::memcpy(block.bytes + 20, &negativeSize, 4);
    EXPECT_EQ(filter.LoadConfigure(block.bytes), 1);
    EXPECT_EQ(filter.sourceMode, 7);
    EXPECT_EQ(filter.size, -20.0f);
    EXPECT_EQ(filter.ChannelsRequired(), 0u);
}

TEST(Settings, NullBlocksAreRefused) {
    GlowFilter filter;
    EXPECT_EQ(filter.SaveConfigure(nullptr), 0);
    EXPECT_EQ(filter.LoadConfigure(nullptr), 0);
}

TEST(Settings, ChannelsRequiredFollowsTheSourceMode) {
    struct Case {
        int sourceMode;
        DWORD channels;
    } cases[] = {{1001, 0}, {1002, 2}, {1003, 4}, {1004, 0}, {0, 0}, {-1, 0}};
    // Only 1002 and 1003 ask for anything, 2 and 4; their neighbours 1001 and 1004 and values
    // outside the range give 0.
    for (const Case& c : cases) {
        GlowFilter filter;
        filter.sourceMode = c.sourceMode;
        EXPECT_EQ(filter.ChannelsRequired(), c.channels) << "source mode " << c.sourceMode;
    }
}

TEST(Settings, LoadingObjectChannelModeAsksForTheObjectChannel) {
    GlowFilter filter;
    Block block;
    std::memcpy(block.bytes, DEFAULT_BLOCK, 36);
    // Only the low byte of the little-endian source mode changes, which makes the word 0x03EB, or
    // 1003, the mode that needs 4.
    block.bytes[4] = 0xEB;
    EXPECT_EQ(filter.LoadConfigure(block.bytes), 1);
    EXPECT_EQ(filter.ChannelsRequired(), 4u);
}

TEST(Identification, ComesFromTheModuleValues) {
    GlowFilter filter;
    EXPECT_STREQ(filter.FilterName(), "Zelvane");
    EXPECT_EQ(filter.VersionNumber(), 200);
    EXPECT_EQ(filter.FilterFlags(), 6);
    EXPECT_NE(filter.AuthorCredit()[0], '\0');
    EXPECT_NE(filter.CopyrightLine()[0], '\0');
}

}  // namespace
