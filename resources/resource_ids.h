// Resource and control IDs shared by the resource script and the dialogs.
// The radio buttons' IDs are also the values the settings store.
#pragma once

#define IDS_GLOW_COLOR 4
#define IDD_ABOUT 101
#define IDD_SETUP 102
#define IDB_LOGO 103

#define IDC_NONE -1

#define IDC_WHOLE_IMAGE 1001
#define IDC_MATERIAL_CHANNEL 1002
#define IDC_OBJECT_CHANNEL 1003
#define IDC_COLOR_MATERIAL 1004
#define IDC_COLOR_USER 1005

#define IDC_MATERIAL_EDIT 1026
#define IDC_OBJECT_EDIT 1027
#define IDC_SIZE_EDIT 1028
#define IDC_COLOR_SWATCH 1029
#define IDC_THRESHOLD_EDIT 1030

#define IDC_MATERIAL_SPINNER 1046
#define IDC_OBJECT_SPINNER 1047
#define IDC_SIZE_SPINNER 1048
#define IDC_THRESHOLD_SPINNER 1049
