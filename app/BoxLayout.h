// The program's box laid out without Windows: from sizes measured in its font
// at its scale, where its icon, text and buttons go and how big it is.
#pragma once

#include <vector>

#include "ZEV/Geometry.h"

struct PixelSize {
  int width, height;
  bool operator==(const PixelSize&) const = default;
};

// The box's spacing in pixels, taken from its font so that it follows font
// and scale.
struct BoxMetrics {
  int margin, gap, buttonWidth, buttonHeight;
  int icon;  // the icon's side; 0 without an icon
};

// baseUnits: the font's dialog base units; widestCaption: the widest button
// caption drawn in the font.
BoxMetrics BoxMetricsFor(PixelSize baseUnits, int iconSide, int widestCaption);

// The widest the text may be drawn: the box keeps within three quarters of
// the work area's width. frame: what the window adds to its client area.
int TextWidthLimit(const BoxMetrics& metrics, PixelSize frame, const ScreenRect& work);

// Where everything goes, in client coordinates, and the window's size.
struct BoxPlan {
  PixelSize window;
  ScreenRect icon, text;
  std::vector<ScreenRect> buttons;
};

// text: the text's size as drawn within TextWidthLimit. The box shows as much
// of the text as the work area's height allows, the buttons centred below it.
BoxPlan PlanBox(const BoxMetrics& metrics, int buttonCount, PixelSize text, PixelSize frame, const ScreenRect& work);

// The window's top left corner: at corner, but moved so that the window lies
// within the work area (its top left corner first where it is too big).
ScreenPoint KeepWithin(ScreenPoint corner, PixelSize window, const ScreenRect& work);
ScreenPoint CentredIn(const ScreenRect& work, PixelSize window);

// The plan whose size the box gave when the system asked for its size at a
// new scale, before it said where the box goes.
struct ScaledPlan {
  int dpi;
  BoxPlan plan;
};
// True when that plan is the one to apply at the new scale in the work area
// the box lands in: made for that scale, and the box fits there. Applying
// another size would move the box from where the system put it.
bool Applies(const ScaledPlan& answered, int dpi, const ScreenRect& work);
