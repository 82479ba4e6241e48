#include "../filter/glow_filter.h"

void GlowFilter::BuildWeightKernel(int) {}
void GlowFilter::BuildColorKernel(BMM_Color_64, int) {}
