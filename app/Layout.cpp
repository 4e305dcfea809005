#include "app/Layout.h"

#include "app/ControlIds.h"
#include "app/Texts.h"

// The edits are siblings of their group boxes inside the panel (a group box is
// no container in Win32), so their positions are group box + (2, 14). Within
// the panel the URL group comes first in the tab order.
// Each edit is named for screen readers by the static text just before it (a
// group box is a button, which accessibility does not take for a label). The
// labels have no size, so the window looks as it did; they carry the group
// boxes' access keys, which lead to the same edit.
const std::array<ControlSpec, 12> kMainLayout = {{
    {IDC_BUTTON_PLACE, ControlKind::Button, 0, {0, 80, 100, 31}, texts::kButtonPlace},
    {IDC_BUTTON_MAKE, ControlKind::Button, 0, {200, 80, 100, 31}, texts::kButtonMake},
    {IDC_BUTTON_EXIT, ControlKind::Button, 0, {532, 80, 100, 31}, texts::kButtonExit},
    {IDC_BTN_CLEAR, ControlKind::Button, 0, {432, 80, 100, 31}, texts::kButtonClear},
    {IDC_BTN_EXP, ControlKind::Button, 0, {100, 80, 100, 31}, texts::kButtonExp},
    {IDC_PANEL1, ControlKind::Panel, 0, {0, 0, 632, 80}, L""},
    {IDC_GROUPBOX2, ControlKind::GroupBox, IDC_PANEL1, {0, 40, 632, 40}, texts::kGroupUrl},
    {IDC_LABEL_URL, ControlKind::Label, IDC_PANEL1, {2, 54, 0, 0}, texts::kLabelUrl},
    {IDC_EDIT_URL, ControlKind::Edit, IDC_PANEL1, {2, 54, 628, 24}, L""},
    {IDC_GROUPBOX1, ControlKind::GroupBox, IDC_PANEL1, {0, 0, 632, 40}, texts::kGroupName},
    {IDC_LABEL_NAME, ControlKind::Label, IDC_PANEL1, {2, 14, 0, 0}, texts::kLabelName},
    {IDC_EDIT_NAME, ControlKind::Edit, IDC_PANEL1, {2, 14, 628, 24}, L""},
}};

int ScaleForDpi(int value, int dpi) {
  const long long scaled = static_cast<long long>(value) * dpi;
  // Round half away from zero, as MulDiv does.
  return static_cast<int>(scaled >= 0 ? (scaled + 48) / 96 : (scaled - 48) / 96);
}

Bounds ScaleForDpi(const Bounds& b, int dpi) {
  // Scale the edges, not the sizes, so that neighbours stay flush.
  const int left = ScaleForDpi(b.left, dpi);
  const int top = ScaleForDpi(b.top, dpi);
  return {left, top, ScaleForDpi(b.left + b.width, dpi) - left, ScaleForDpi(b.top + b.height, dpi) - top};
}
