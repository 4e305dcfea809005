#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "app/BoxLayout.h"

void PrintTo(const ScreenRect& r, std::ostream* out) {
  *out << r.left << ',' << r.top << " to " << r.right << ',' << r.bottom;
}
void PrintTo(const PixelSize& s, std::ostream* out) { *out << s.width << 'x' << s.height; }

namespace {

// The message font of a Japanese system at 96 DPI: base units 7 x 15 (Meiryo UI 9pt).
constexpr PixelSize kBase96{7, 15};
constexpr PixelSize kFrame{16, 39};
constexpr ScreenRect kSmallWork{0, 0, 1024, 768};
constexpr ScreenRect kLargeWork{1024, 0, 2304, 1024};

bool Inside(const ScreenRect& inner, PixelSize outer) {
  return inner.left >= 0 && inner.top >= 0 && inner.right <= outer.width && inner.bottom <= outer.height;
}

PixelSize Client(const BoxPlan& plan) { return {plan.window.width - kFrame.width, plan.window.height - kFrame.height}; }

TEST(BoxMetricsFor, SpacesInDialogUnitsOfTheFontAndWidensForALongCaption) {
  const struct {
    PixelSize base;
    int icon, caption;
    BoxMetrics expected;
  } cases[] = {
      {{7, 15}, 32, 40, {12, 7, 88, 26, 32}},
      {{10, 22}, 48, 60, {18, 10, 125, 39, 48}},  // 150 %: 17.5 and 38.5 round up
      {{7, 15}, 0, 80, {12, 7, 92, 26, 0}},       // the caption and a margin
      {{1, 1}, 0, 0, {2, 1, 13, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base.width << 'x' << c.base.height << ", caption " << c.caption);
    const BoxMetrics m = BoxMetricsFor(c.base, c.icon, c.caption);
    EXPECT_EQ(m.margin, c.expected.margin);
    EXPECT_EQ(m.gap, c.expected.gap);
    EXPECT_EQ(m.buttonWidth, c.expected.buttonWidth);
    EXPECT_EQ(m.buttonHeight, c.expected.buttonHeight);
    EXPECT_EQ(m.icon, c.expected.icon);
  }
}

struct PlanCase {
  const char* what;
  int icon;
  int buttons;
  ScreenRect work;
  PixelSize text;  // as measured within the limit
  PixelSize window;
  ScreenRect textAt;
};

const PlanCase kPlanCases[] = {
    // margin 12, gap 7, buttons 88 x 26
    {"short text, icon, two buttons", 32, 2, kSmallWork, {100, 15}, {16 + 207, 39 + 32 + 26 + 36}, {56, 20, 156, 35}},
    {"no icon: text at the margin", 0, 1, kSmallWork, {300, 30}, {16 + 324, 39 + 30 + 26 + 36}, {12, 12, 312, 42}},
    {"the button row is wider than the text",
     0,
     2,
     kSmallWork,
     {20, 15},
     {16 + 207, 39 + 15 + 26 + 36},
     {12, 12, 32, 27}},
    {"a wrapped path as wide as the limit",
     32,
     2,
     kSmallWork,
     {656, 150},
     {16 + 724, 39 + 150 + 26 + 36},
     {56, 12, 712, 162}},
    {"text taller than the work area is cut to it",
     32,
     2,
     kSmallWork,
     {656, 2000},
     {16 + 724, 768},
     {56, 12, 712, 12 + 768 - 39 - 36 - 26}},
};

TEST(PlanBox, SizesTheBoxToItsTextAndCentresTheButtonsBelow) {
  const BoxMetrics base = BoxMetricsFor(kBase96, 0, 0);
  for (const auto& c : kPlanCases) {
    SCOPED_TRACE(c.what);
    BoxMetrics m = base;
    m.icon = c.icon;
    const BoxPlan plan = PlanBox(m, c.buttons, c.text, kFrame, c.work);
    EXPECT_EQ(plan.window, c.window);
    EXPECT_EQ(plan.text, c.textAt);
    if (c.icon) {
      EXPECT_EQ(plan.icon, (ScreenRect{12, 12, 12 + c.icon, 12 + c.icon}));
    }
    ASSERT_EQ(plan.buttons.size(), static_cast<size_t>(c.buttons));
    const PixelSize client = Client(plan);
    const int row = plan.buttons.back().right - plan.buttons.front().left;
    EXPECT_LE(std::abs(plan.buttons.front().left - (client.width - row - plan.buttons.front().left)), 1)
        << "the buttons are not centred";
    for (const ScreenRect& button : plan.buttons) {
      EXPECT_EQ(button.bottom, client.height - m.margin);
      EXPECT_GE(button.top, plan.text.bottom + m.margin);
      EXPECT_TRUE(Inside(button, client));
    }
    EXPECT_TRUE(Inside(plan.text, client));
  }
}

TEST(TextWidthLimit, KeepsTheBoxWithinThreeQuartersOfTheWorkAreasWidth) {
  const BoxMetrics m = BoxMetricsFor(kBase96, 32, 0);
  const struct {
    ScreenRect work;
    int limit;
  } cases[] = {
      {kSmallWork, 768 - 16 - 56 - 12},
      {kLargeWork, 960 - 16 - 56 - 12},
      {{0, 0, 100, 100}, m.buttonWidth},  // never narrower than a button
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextWidthLimit(m, kFrame, c.work), c.limit) << "work area width " << c.work.right - c.work.left;
    const BoxPlan plan = PlanBox(m, 2, {TextWidthLimit(m, kFrame, c.work), 100}, kFrame, c.work);
    EXPECT_LE(plan.window.width,
              std::max((c.work.right - c.work.left) * 3 / 4, 2 * m.buttonWidth + m.gap + 2 * m.margin + kFrame.width));
  }
}

TEST(KeepWithin, MovesTheBoxIntoTheWorkAreaTopLeftFirst) {
  const struct {
    ScreenPoint corner;
    PixelSize window;
    ScreenRect work;
    ScreenPoint expected;
  } cases[] = {
      {{100, 100}, {300, 200}, kSmallWork, {100, 100}}, {{900, 700}, {300, 200}, kSmallWork, {724, 568}},
      {{-50, -20}, {300, 200}, kSmallWork, {0, 0}},     {{2200, 900}, {300, 200}, kLargeWork, {2004, 824}},
      {{500, 500}, {1100, 800}, kSmallWork, {0, 0}},    {{1000, 10}, {300, 200}, kLargeWork, {1024, 10}},
  };
  for (const auto& c : cases) {
    const ScreenPoint at = KeepWithin(c.corner, c.window, c.work);
    EXPECT_EQ(at, c.expected) << "corner " << c.corner.x << ',' << c.corner.y << ": " << at.x << ',' << at.y;
  }
  EXPECT_EQ(CentredIn(kLargeWork, {280, 124}), (ScreenPoint{1024 + 500, 450}));
}

// A wrapped long path planned on one monitor and moved to another with
// another work area: the size the box gave for the new scale is the size it
// takes, unless it does not fit there.
TEST(Applies, ThePlanAnsweredForTheScaleIsAppliedOnAnotherWorkAreaWhereItFits) {
  const BoxMetrics m = BoxMetricsFor({10, 22}, 48, 0);
  const PixelSize frame{22, 52};
  const BoxPlan onSmall = PlanBox(m, 2, {TextWidthLimit(m, frame, kSmallWork), 300}, frame, kSmallWork);
  const BoxPlan onLarge = PlanBox(m, 2, {TextWidthLimit(m, frame, kLargeWork), 240}, frame, kLargeWork);
  ASSERT_NE(onSmall.window, onLarge.window) << "the two work areas must give the path different sizes";
  const struct {
    const char* what;
    ScaledPlan answered;
    int dpi;
    ScreenRect destination;
    bool applies;
  } cases[] = {
      {"planned on the small monitor, moved to the large", {144, onSmall}, 144, kLargeWork, true},
      {"planned on the large monitor, moved to the small", {144, onLarge}, 144, kSmallWork, true},
      {"planned for another scale", {120, onSmall}, 144, kLargeWork, false},
      {"too wide for where it goes", {144, onLarge}, 144, {0, 0, onLarge.window.width - 1, 768}, false},
      {"too high for where it goes", {144, onSmall}, 144, {0, 0, 1024, onSmall.window.height - 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(Applies(c.answered, c.dpi, c.destination), c.applies) << c.what;
}

}  // namespace
