// The main window's layout at 96 dots per inch, and its scaling for other DPIs.
#pragma once

#include <array>

#include "ZEV/Geometry.h"

enum class ControlKind { Button, Panel, GroupBox, Label, Edit };

struct ControlSpec {
  int id;
  ControlKind kind;
  int parentId;   // 0: the main window itself
  Bounds bounds;  // relative to the parent's client area
  const wchar_t* caption;
};

inline constexpr int kClientWidth = 632;
inline constexpr int kClientHeight = 111;
inline constexpr int kDesignLeft = 290;
inline constexpr int kDesignTop = 162;
inline constexpr int kFontHeight = -12;  // pixels at 96 DPI
inline constexpr int kEditTypingLimit = 256;

// In creation order, which is also the tab order within each parent.
extern const std::array<ControlSpec, 12> kMainLayout;

int ScaleForDpi(int value, int dpi);
Bounds ScaleForDpi(const Bounds& bounds, int dpi);
