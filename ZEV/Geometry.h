// Plain rectangles and points in pixels, shared by the layout and the
// placement geometry.
#pragma once

struct ScreenPoint {
  int x, y;
  bool operator==(const ScreenPoint& o) const { return x == o.x && y == o.y; }
};

// Right and bottom edges lie outside the rectangle, as in the system's RECT.
struct ScreenRect {
  int left, top, right, bottom;
  bool operator==(const ScreenRect&) const = default;
};

// A rectangle by its top-left corner and its size.
struct Bounds {
  int left, top, width, height;
  bool operator==(const Bounds& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};
