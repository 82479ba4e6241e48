/*
 * Builds a dialog template in a vector of 16-bit words and creates a modeless dialog from it.
 * FieldDialogTemplate writes the header first and then four items through a TemplateWriter, which
 * appends in order, so the calls must follow the layout that Windows reads. CreateFieldDialog
 * passes those words to the platform together with FieldDialogProc, which hands the dialog's
 * messages to RecordNote.
 */
#include "dialog_template.h"

#include "controls_fixture.h"

namespace {

const WORD BUTTON_ATOM = 0x0080;

class TemplateWriter {
public:
    void Word(WORD word) { words.push_back(word); }
    void Dword(DWORD value) {
        Word(LOWORD(value));
        Word(HIWORD(value));
    }
    // Widens nothing and needs no length: the characters go out one word apiece, and the closing
    // zero makes an empty string a single word.
    void Text(const wchar_t* text) {
        for (; *text; ++text) Word(static_cast<WORD>(*text));
        Word(0);
    }
    // An item must start on a four-byte boundary, so an odd word count, say 23, gets one zero word
    // to make 24.
    void AlignToDword() {
        if (words.size() % 2) Word(0);
    }

    void Header(DWORD style, WORD itemCount, short x, short y, short width, short height, const wchar_t* title) {
        Dword(style);
        Dword(0);
        Word(itemCount);
        Rectangle(x, y, width, height);
        Word(0);  // no menu
        Word(0);  // the platform's dialog class
        Text(title);
    }

    void Item(DWORD style, short x, short y, short width, short height, WORD id, const wchar_t* className,
              WORD classAtom, const wchar_t* text) {
        AlignToDword();
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Rectangle(x, y, width, height);
        Word(id);
        if (className) {
            Text(className);
        } else {
            // 0xFFFF announces that a class atom follows instead of a class name.
            Word(0xFFFF);
            Word(classAtom);
        }
        Text(text);
        Word(0);  // no creation data
    }

    std::vector<WORD> words;

private:
    void Rectangle(short x, short y, short width, short height) {
        Word(static_cast<WORD>(x));
        Word(static_cast<WORD>(y));
        Word(static_cast<WORD>(width));
        Word(static_cast<WORD>(height));
    }
};

INT_PTR CALLBACK FieldDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    // TRUE marks a recorded message as handled; other messages get the dialog manager's default
    // treatment.
    return RecordNote(message, wParam) ? TRUE : FALSE;
}

}  // namespace

std::vector<WORD> FieldDialogTemplate() {
    // The header's count of 4 must equal the number of Item calls below.
    TemplateWriter writer;
    // No caption: see ControlsTest::SetUp about windows Wine hands to a window manager.
    writer.Header(WS_POPUP | WS_BORDER, 4, 10, 10, 190, 60, L"Field");
    writer.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 40, 50, 14, IDOK, nullptr, BUTTON_ATOM, L"OK");
    writer.Item(WS_TABSTOP, 105, 10, 28, 10, DIALOG_EDIT_ID, L"CustEdit", 0, L"");
    writer.Item(WS_TABSTOP, 133, 10, 10, 10, DIALOG_SPINNER_ID, L"SpinnerControl", 0, L"");
    writer.Item(WS_TABSTOP, 105, 25, 37, 10, DIALOG_SWATCH_ID, L"ColorSwatch", 0, L"");
    return writer.words;
}

HWND CreateFieldDialog(HWND owner) {
    // The vector must stay alive until the create call returns, because the call reads straight
    // from its memory.
    std::vector<WORD> words = FieldDialogTemplate();
    return CreateDialogIndirectParamA(ThisProgram(), reinterpret_cast<LPCDLGTEMPLATEA>(words.data()), owner,
                                      FieldDialogProc, 0);
}
