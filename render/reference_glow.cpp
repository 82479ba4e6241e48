/*
 * Picks a line's source pixels by their values as read, not by the accumulated image the splats
 * add to.
 */
#include "reference_glow.h"

bool ReferenceLineGlow::GlowLine(RenderPass& pass, const BMM_Color_64* line, int n) {
    const GlowParameters& p = pass.parameters;
    size_t lineStart = static_cast<size_t>(pass.curY) * pass.imageWidth;
    // The pass's own curX is the counter because the splats take their centre from it.
    for (pass.curX = 0; pass.curX < pass.imageWidth; ++pass.curX) {
        int hue, saturation, value;
        RGBtoHSV(HighBytes(line[pass.curX]), &hue, &saturation, &value);
        if (!IsBright(value, p.threshold)) continue;
        if (!MatchesChannel(p, pass.channel, lineStart + pass.curX)) continue;
        if (SpreadsOwnColor(p))
            pass.SplatOwnColor(n);
        else
            pass.SplatUserColor(n);
    }
    return true;
}
