// The host's image-filter library: the ImageFilter base class that every
// filter plug-in derives from, and the record of the run being filtered.
#pragma once

#include <windows.h>

#include "bmm.h"
#include "core.h"

#ifdef ZELVANE_BUILDING_FLT
#define FLT_API __declspec(dllexport)
#else
#define FLT_API __declspec(dllimport)
#endif

// The interface version a filter library's LibVersion answers, and the only
// one the host loads.
const unsigned int FILTER_INTERFACE_VERSION = 0x07D00500;

struct ImageFilterInfo {
    int firstFrame;    // first frame of the range being filtered
    int lastFrame;     // last frame of that range
    int currentFrame;  // the frame filtered now
};

// Messages between a filter and host windows.
enum FilterMessage {
    MSG_RENDER_PROGRESS = 1056,  // wParam: line, lParam: last line
    MSG_ABORT_QUERY = 1057,      // lParam: int* the host sets non-zero to stop
};

// Base of every image filter. The host calls the virtual operations by
// position, in this order.
class FLT_API ImageFilter {
public:
    ImageFilter();
    virtual ~ImageFilter();

    virtual const char* FilterName() = 0;
    virtual const char* AuthorCredit() = 0;
    virtual const char* CopyrightLine() = 0;
    virtual int VersionNumber() = 0;
    virtual int FilterFlags() = 0;
    virtual int OpenAbout(HWND parent) = 0;
    virtual int ShowControl(HWND parent);
    virtual void SetSource(Bitmap* bitmap);
    virtual void SetForeground(Bitmap* bitmap);
    virtual void SetMask(Bitmap* bitmap);
    virtual void SetFilterInfo(ImageFilterInfo* info);
    virtual int Render(HWND progressWindow) = 0;
    virtual Interface* Max();
    virtual int Lerp(int a, int b, float t);
    virtual int Lerp(int a, int b, int l);
    virtual DWORD EvaluateConfigure();
    virtual int LoadConfigure(void* block);
    virtual int SaveConfigure(void* block);
    virtual int CreatePreview(HWND parent, Bitmap** bitmap, int type, int width, int height,
                              float scale, Bitmap** result, DWORD flags);
    virtual DWORD ChannelsRequired();
    virtual HWND DlgHandle();
    virtual void MakeDlgInteractive(HWND dialog);
    virtual int IsInteractive();
    virtual ITrackViewNode* CreateNode();
    virtual ITrackViewNode* Node();
    virtual void FilterUpdate();

protected:
    Bitmap* sourceBitmap;
    Bitmap* foregroundBitmap;
    Bitmap* maskBitmap;
    ImageFilterInfo* filterInfo;

private:
    HWND interactiveDialog;
    ITrackViewNode* trackNode;
};
