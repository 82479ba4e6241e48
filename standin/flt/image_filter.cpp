// The ImageFilter base as the stand-in host implements it. The host keeps a
// filter's track-view node with the filter, so the node lives as long as it.
#include "../../host/flt.h"

#include <climits>
#include <cmath>

#include "../core/standin_core.h"

ImageFilter::ImageFilter()
    : sourceBitmap(nullptr),
      foregroundBitmap(nullptr),
      maskBitmap(nullptr),
      filterInfo(nullptr),
      interactiveDialog(nullptr),
      trackNode(nullptr) {}

ImageFilter::~ImageFilter() { standin::DeleteTrackNode(trackNode); }

int ImageFilter::ShowControl(HWND) { return 0; }
void ImageFilter::SetSource(Bitmap* bitmap) { sourceBitmap = bitmap; }
void ImageFilter::SetForeground(Bitmap* bitmap) { foregroundBitmap = bitmap; }
void ImageFilter::SetMask(Bitmap* bitmap) { maskBitmap = bitmap; }
void ImageFilter::SetFilterInfo(ImageFilterInfo* info) { filterInfo = info; }
Interface* ImageFilter::Max() { return standin::TheInterface(); }

namespace {

// A blend's result held to what an int can carry: no conversion or sum may
// leave its range, whatever the caller hands in.
int ClampedToInt(double value) {
    if (!(value == value)) return 0;
    if (value <= INT_MIN) return INT_MIN;
    if (value >= INT_MAX) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace

// Linear blend of a and b; t from 0.0 to 1.0. A t that is not a number gives
// a, and so does any t when a and b are the same (0 times an infinite t would
// not be a number).
int ImageFilter::Lerp(int a, int b, float t) {
    if (t != t || a == b) return a;
    return ClampedToInt(std::round(a + (static_cast<double>(b) - a) * t));
}

// Linear blend of a and b; l from 0 to 255 (held there), so the result lies
// between a and b.
int ImageFilter::Lerp(int a, int b, int l) {
    long long weight = l < 0 ? 0 : l > 255 ? 255 : l;
    return static_cast<int>(a + (static_cast<long long>(b) - a) * weight / 255);
}

DWORD ImageFilter::EvaluateConfigure() { return 0; }
int ImageFilter::LoadConfigure(void*) { return 0; }
int ImageFilter::SaveConfigure(void*) { return 0; }
int ImageFilter::CreatePreview(HWND, Bitmap**, int, int, int, float, Bitmap**, DWORD) { return 0; }
DWORD ImageFilter::ChannelsRequired() { return 0; }
HWND ImageFilter::DlgHandle() { return interactiveDialog; }

void ImageFilter::MakeDlgInteractive(HWND dialog) {
    interactiveDialog = dialog;
    standin::RegisterInteractiveDialog(dialog);
}

int ImageFilter::IsInteractive() { return interactiveDialog && IsWindow(interactiveDialog) ? 1 : 0; }

ITrackViewNode* ImageFilter::CreateNode() {
    if (!trackNode) trackNode = standin::NewTrackNode();
    return trackNode;
}

ITrackViewNode* ImageFilter::Node() { return trackNode; }
void ImageFilter::FilterUpdate() {}
