#include "app/BoxLayout.h"

#include <algorithm>

namespace {

// value * numerator / denominator rounded half away from zero, as MulDiv does.
int Scale(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

int Width(const ScreenRect& r) { return r.right - r.left; }
int Height(const ScreenRect& r) { return r.bottom - r.top; }

int TextLeft(const BoxMetrics& m) { return m.margin + (m.icon ? m.icon + m.margin : 0); }

std::vector<ScreenRect> ButtonRow(const BoxMetrics& m, int count, PixelSize client) {
  const int row = count * m.buttonWidth + (count - 1) * m.gap;
  const int top = client.height - m.margin - m.buttonHeight;
  std::vector<ScreenRect> buttons;
  for (int i = 0, left = (client.width - row) / 2; i < count; ++i, left += m.buttonWidth + m.gap)
    buttons.push_back({left, top, left + m.buttonWidth, top + m.buttonHeight});
  return buttons;
}

}  // namespace

BoxMetrics BoxMetricsFor(PixelSize baseUnits, int iconSide, int widestCaption) {
  // In dialog units, as the system's message box spaces itself.
  const int margin = Scale(7, baseUnits.width, 4);
  // A caption wider than the standard button still shows whole.
  const int buttonWidth = std::max(Scale(50, baseUnits.width, 4), widestCaption + margin);
  return {margin, Scale(4, baseUnits.width, 4), buttonWidth, Scale(14, baseUnits.height, 8), iconSide};
}

int TextWidthLimit(const BoxMetrics& m, PixelSize frame, const ScreenRect& work) {
  return std::max(Width(work) * 3 / 4 - frame.width - TextLeft(m) - m.margin, m.buttonWidth);
}

BoxPlan PlanBox(const BoxMetrics& m, int buttonCount, PixelSize text, PixelSize frame, const ScreenRect& work) {
  text.height = std::min(text.height, Height(work) - frame.height - 3 * m.margin - m.buttonHeight);
  const int row = buttonCount * m.buttonWidth + (buttonCount - 1) * m.gap;
  const int content = std::max(text.height, m.icon);
  const PixelSize client{std::max(TextLeft(m) + text.width + m.margin, row + 2 * m.margin),
                         content + m.buttonHeight + 3 * m.margin};
  const int textTop = m.margin + (content - text.height) / 2;
  return {{std::min(client.width + frame.width, Width(work)), std::min(client.height + frame.height, Height(work))},
          {m.margin, m.margin, m.margin + m.icon, m.margin + m.icon},
          {TextLeft(m), textTop, TextLeft(m) + text.width, textTop + text.height},
          ButtonRow(m, buttonCount, client)};
}

ScreenPoint KeepWithin(ScreenPoint corner, PixelSize window, const ScreenRect& work) {
  return {std::max(work.left, std::min(corner.x, work.right - window.width)),
          std::max(work.top, std::min(corner.y, work.bottom - window.height))};
}

ScreenPoint CentredIn(const ScreenRect& work, PixelSize window) {
  return {work.left + (Width(work) - window.width) / 2, work.top + (Height(work) - window.height) / 2};
}

bool Applies(const ScaledPlan& answered, int dpi, const ScreenRect& work) {
  return answered.dpi == dpi && answered.plan.window.width <= Width(work) &&
         answered.plan.window.height <= Height(work);
}
