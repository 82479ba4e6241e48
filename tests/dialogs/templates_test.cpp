// The dialog templates, the logo and the string table as the built plug-in
// holds them, read back from ZELVANE.FLT loaded as a data file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../plugin/plugin_info.h"
#include "support/run_process.h"

namespace {

// Parses the raw dialog templates into plain structs and compares them, control by control and in
// stored order, with tables written out in the tests. A Reader walks the data as 16-bit words and
// every read moves it on, so the order of the reads in Parse is the layout of the format itself.
// The fixture maps the module before each test and frees it afterwards, and pointers into its
// resources are good only in between. The logo and the string are read from the same module
// without Parse.
const int BUTTON_ATOM = 0x0080;
const int STATIC_ATOM = 0x0082;
// The ID -1 as a 16-bit field holds it, shared by the labels and frames.
const WORD NO_ID = 0xFFFF;
// Every control is expected to have these two styles, so the tables leave them out and ExpectItems
// adds them.
const DWORD CHILD = WS_CHILD | WS_VISIBLE;
const DWORD DIALOG_FRAME = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// A name or ordinal field of a template: an ordinal shows as "#<number>".
struct Item {
    WORD id;
    std::string windowClass;  // "BUTTON", "STATIC" for the two atoms
    std::string text;
    short x, y, cx, cy;
    DWORD style;
};

// The point size and font stay 0 and empty when the template's style lacks DS_SETFONT.
struct Template {
    DWORD style;
    short cx, cy;
    std::string title;
    WORD pointSize;
    std::string font;
    std::vector<Item> items;
};

class Reader {
public:
    explicit Reader(const BYTE* start) : at(reinterpret_cast<const WORD*>(start)) {}

    WORD Word() { return *at++; }
    // The low word comes first: 0x0080 followed by 0x5000 gives 0x50000080. The first read has its
    // own statement because the operands of | have no fixed order of evaluation.
    DWORD Dword() {
        DWORD low = Word();
        return low | static_cast<DWORD>(Word()) << 16;
    }
    short Short() { return static_cast<short>(Word()); }
    // Keeps the low byte of each UTF-16 unit, which is enough for characters up to 0xFF. The
    // closing zero is consumed too, so an empty text still moves on by one word.
    std::string Text() {
        std::string text;
        for (WORD c = Word(); c; c = Word()) text += static_cast<char>(c);
        return text;
    }
    // A first word of 0xFFFF announces a number in the next word, so FFFF 0080 gives "#128".
    // Anything else is the start of a text, which is why the word is looked at before moving.
    std::string NameOrOrdinal() {
        if (*at == 0xFFFF) {
            ++at;
            return "#" + std::to_string(Word());
        }
        return Text();
    }
    // Words lie at even addresses, so at most one has to be skipped: an address ending in 2 moves
    // on to 4. The address is tested rather than the offset, which relies on the resource itself
    // starting on such a boundary.
    void AlignDword() {
        if (reinterpret_cast<uintptr_t>(at) % 4) ++at;
    }

private:
    const WORD* at;
};

std::string ClassName(const std::string& field) {
    if (field == "#" + std::to_string(BUTTON_ATOM)) return "BUTTON";
    if (field == "#" + std::to_string(STATIC_ATOM)) return "STATIC";
    return field;
}

Template Parse(const BYTE* data) {
    Reader in(data);
    Template t = {};
    t.style = in.Dword();
    in.Dword();  // extended style
    WORD count = in.Word();
    // The dialog's x and y are read only to get past them.
    in.Short();
    in.Short();
    t.cx = in.Short();
    t.cy = in.Short();
    // These two checks also move the reader past the menu and class fields, so they cannot be
    // dropped without replacing the reads.
    EXPECT_EQ(in.NameOrOrdinal(), "") << "no menu";
    EXPECT_EQ(in.NameOrOrdinal(), "") << "the standard dialog class";
    t.title = in.Text();
    // The size and font name are stored only under this style; reading them without it would eat
    // into the first control.
    if (t.style & DS_SETFONT) {
        t.pointSize = in.Word();
        t.font = in.Text();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each control starts on a four-byte boundary, and the texts before it can end between two
        // of them.
        in.AlignDword();
        Item item = {};
        item.style = in.Dword();
        in.Dword();
        item.x = in.Short();
        item.y = in.Short();
        item.cx = in.Short();
        item.cy = in.Short();
        item.id = in.Word();
        item.windowClass = ClassName(in.NameOrOrdinal());
        item.text = in.NameOrOrdinal();
        // Counts the bytes of creation data that follow the control. They are not skipped here, so
        // a count other than 0 would also put the reader out of step for the controls after it.
        WORD extra = in.Word();
        EXPECT_EQ(extra, 0) << "item " << i;
        t.items.push_back(item);
    }
    return t;
}

class PluginResources : public ::testing::Test {
protected:
    void SetUp() override {
        // As a data file the module is mapped without running its entry point or loading the
        // libraries it imports.
        module = LoadLibraryExA((BinFolder() + "ZELVANE.FLT").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << "build/bin/ZELVANE.FLT";
    }
    void TearDown() override {
        // TearDown runs even when the load in SetUp failed, hence the test for null.
        if (module) FreeLibrary(module);
    }

    // Gives null for an absent resource and then leaves size as it was. The memory belongs to the
    // module and is not freed by the caller.
    const BYTE* Resource(int id, LPCSTR type, DWORD* size) {
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
        if (!found) return nullptr;
        *size = SizeofResource(module, found);
        return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    }

    Template Dialog(int id) {
        DWORD size = 0;
        const BYTE* data = Resource(id, RT_DIALOG, &size);
        EXPECT_NE(data, nullptr) << "dialog " << id;
        // An absent dialog yields an empty template, so the test goes on to fail its comparisons
        // instead of reading through null.
        return data ? Parse(data) : Template{};
    }

    HMODULE module = nullptr;
};

void ExpectItems(const Template& t, const std::vector<Item>& expected) {
    // Must stop here on a mismatch, because the loop indexes both lists by the expected length.
    ASSERT_EQ(t.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Item& got = t.items[i];
        const Item& want = expected[i];
        std::string where = "control #" + std::to_string(i + 1) + " (" + want.text + ")";
        EXPECT_EQ(got.id, want.id) << where;
        // Class names are matched without regard to case, as the platform
        // finds window classes; the resource compiler stores them upper-case.
        EXPECT_EQ(lstrcmpiA(got.windowClass.c_str(), want.windowClass.c_str()), 0)
            << where << ": class " << got.windowClass;
        EXPECT_EQ(got.text, want.text) << where;
        EXPECT_EQ(got.x, want.x) << where;
        EXPECT_EQ(got.y, want.y) << where;
        EXPECT_EQ(got.cx, want.cx) << where;
        EXPECT_EQ(got.cy, want.cy) << where;
        EXPECT_EQ(got.style, want.style | CHILD) << where << std::hex << ": style 0x" << got.style;
    }
}

TEST_F(PluginResources, SetupDialogMatchesItsTable) {
    Template t = Dialog(102);
    EXPECT_EQ(t.style, DIALOG_FRAME) << "a modal popup, not marked visible";
    EXPECT_EQ(t.cx, 190);
    EXPECT_EQ(t.cy, 185);
    EXPECT_EQ(t.title, "Zelvane Control");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.font, "MS Sans Serif");
    const DWORD RADIO = BS_AUTORADIOBUTTON;
    // The order of the rows carries meaning. Whole Image comes last and starts a group, and groups
    // wrap round to the top of the list, so it joins 1002 and 1003 up to the next WS_GROUP. The
    // one on Material keeps the two colour buttons apart from them.
    ExpectItems(t, {
        {IDOK, "BUTTON", "OK", 31, 165, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {IDCANCEL, "BUTTON", "Cancel", 117, 165, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
        {1002, "BUTTON", "Material Effects Channel", 21, 35, 95, 10, RADIO},
        {1003, "BUTTON", "Object Channel", 21, 50, 67, 10, RADIO},
        {1026, "CustEdit", "", 128, 35, 28, 10, WS_TABSTOP},
        {1046, "SpinnerControl", "", 156, 35, 10, 10, WS_TABSTOP},
        {1027, "CustEdit", "", 128, 50, 28, 10, WS_TABSTOP},
        {1047, "SpinnerControl", "", 156, 50, 10, 10, WS_TABSTOP},
        {1030, "CustEdit", "", 105, 125, 28, 10, WS_TABSTOP},
        {1049, "SpinnerControl", "", 133, 125, 10, 10, WS_TABSTOP},
        {NO_ID, "STATIC", "Effect size in pixels:", 26, 145, 75, 8, SS_RIGHT | WS_GROUP},
        {1028, "CustEdit", "", 105, 145, 28, 10, WS_TABSTOP},
        {1048, "SpinnerControl", "", 133, 145, 10, 10, WS_TABSTOP},
        {1004, "BUTTON", "Material", 21, 89, 41, 10, RADIO | WS_GROUP},
        {1005, "BUTTON", "User", 21, 102, 31, 10, RADIO},
        {1029, "ColorSwatch", "", 128, 102, 37, 10, WS_TABSTOP},
        {NO_ID, "BUTTON", "Source", 7, 6, 177, 65, BS_GROUPBOX},
        {NO_ID, "BUTTON", "Color", 7, 76, 177, 42, BS_GROUPBOX},
        {NO_ID, "STATIC", "Brightness Threshold:", 26, 125, 75, 8, SS_RIGHT | WS_GROUP},
        {1001, "BUTTON", "Whole Image", 21, 20, 57, 10, RADIO | WS_GROUP},
    });
}

TEST_F(PluginResources, AboutDialogMatchesItsTable) {
    Template t = Dialog(101);
    EXPECT_EQ(t.style, DIALOG_FRAME | WS_VISIBLE);
    EXPECT_EQ(t.cx, 171);
    EXPECT_EQ(t.cy, 105);
    EXPECT_EQ(t.title, "About Zelvane Image Filter");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_EQ(t.font, "MS Sans Serif");
    const DWORD CENTRED = SS_CENTER | WS_GROUP;
    // The credit lines are compared with the plug-in's own constants, so the template and the code
    // cannot drift apart. "#103" is a bitmap number instead of a text, the same resource the logo
    // test reads.
    ExpectItems(t, {
        {IDOK, "BUTTON", "OK", 59, 86, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
        {NO_ID, "STATIC", "Zelvane Image Filter", 26, 40, 118, 9, CENTRED},
        {NO_ID, "STATIC", "Version 2.0", 26, 49, 118, 9, CENTRED},
        {NO_ID, "STATIC", copyrightText, 26, 67, 118, 9, CENTRED},
        {NO_ID, "BUTTON", "", 5, 3, 160, 78, BS_GROUPBOX},
        {NO_ID, "STATIC", authorCreditText, 26, 57, 118, 9, CENTRED},
        {NO_ID, "STATIC", "#103", 43, 13, 74, 23, SS_BITMAP},
    });
}

TEST_F(PluginResources, LogoIsAn8BitPaletteBitmapOf130By32) {
    DWORD size = 0;
    const BYTE* data = Resource(103, RT_BITMAP, &size);
    ASSERT_NE(data, nullptr);
    ASSERT_GE(size, sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER header;
    std::memcpy(&header, data, sizeof header);
    EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.biWidth, 130);
    EXPECT_EQ(header.biHeight, 32);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    // A colour count of 0 stands for the full palette, 256 entries at 8 bits.
    DWORD paletteEntries = header.biClrUsed ? header.biClrUsed : 256;
    EXPECT_EQ(paletteEntries, 256u);
    // Rows are padded to a multiple of four bytes: 133 / 4 = 33 in whole numbers, times 4 is 132.
    // The whole resource is then 40 + 1024 + 132 * 32 = 5288 bytes.
    const DWORD stride = (130 + 3) / 4 * 4;
    EXPECT_EQ(size, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + stride * 32) << "every row is there";
}

TEST_F(PluginResources, StringFourIsTheSwatchTitle) {
    char text[64] = "";
    // The count returned leaves out the closing zero: "Glow Color" has 10 characters.
    EXPECT_EQ(LoadStringA(module, 4, text, sizeof text), 10);
    EXPECT_STREQ(text, "Glow Color");
}

}  // namespace
