#include "glow_node_notifier.h"

// The message only marks the dialog for a reload; the invalidation (without
// erasing, so nothing flickers) brings the paint that does it. However many
// changes come before that paint, the dialog reloads once.
int GlowNodeNotifier::Notify(ITrackViewNode*, int, unsigned int) {
    SendMessageA(dialogWindow, MSG_TRACKS_CHANGED, 0, 0);
    InvalidateRect(dialogWindow, nullptr, FALSE);
    return 1;
}
