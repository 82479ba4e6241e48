// Resource and control IDs shared by the resource script and the dialogs.
#pragma once

#define IDS_GLOW_COLOR 4
#define IDD_ABOUT 101
#define IDD_SETUP 102
#define IDB_LOGO 103
