// The ImageFilter base as the stand-in host implements it. The host keeps a
// filter's track-view node with the filter, so the node lives as long as it.
#include "../../host/flt.h"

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

// Linear blend of a and b; t from 0.0 to 1.0.
int ImageFilter::Lerp(int a, int b, float t) {
    return a + static_cast<int>(std::lround((static_cast<double>(b) - a) * t));
}

// Linear blend of a and b; l from 0 to 255.
int ImageFilter::Lerp(int a, int b, int l) {
    return a + static_cast<int>((static_cast<long long>(b) - a) * l / 255);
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
