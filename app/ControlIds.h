// Identifiers of the main window's controls; the test driver finds them by these.
#pragma once

enum ControlId : int {
  IDC_BUTTON_PLACE = 101,
  IDC_BTN_EXP = 102,
  IDC_BUTTON_MAKE = 103,
  IDC_BTN_CLEAR = 104,
  IDC_BUTTON_EXIT = 105,
  IDC_PANEL1 = 110,
  IDC_GROUPBOX1 = 111,
  IDC_EDIT_NAME = 112,
  IDC_GROUPBOX2 = 113,
  IDC_EDIT_URL = 114,
  IDC_LABEL_NAME = 115,
  IDC_LABEL_URL = 116,
};

// Window class of the main window.
#define TAVO_MAIN_CLASS L"TmainForm"
