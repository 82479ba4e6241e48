// The credits, shared by the module values and the About box's template.
#pragma once

#define ZELVANE_AUTHOR_CREDIT "by the Zelvane team"
#define ZELVANE_COPYRIGHT "(c) 2026 The Zelvane Developers"
