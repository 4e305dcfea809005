#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <set>

#include "app/ControlIds.h"
#include "app/Layout.h"

// Failures print a rectangle as numbers, not bytes.
void PrintTo(const Bounds& b, std::ostream* out) {
  *out << "{" << b.left << ", " << b.top << ", " << b.width << ", " << b.height << "}";
}

TEST(ScaleForDpi, RoundsLikeMulDiv) {
  EXPECT_EQ(ScaleForDpi(632, 96), 632);
  EXPECT_EQ(ScaleForDpi(632, 144), 948);
  EXPECT_EQ(ScaleForDpi(111, 144), 167);  // 166.5 rounds up
  EXPECT_EQ(ScaleForDpi(-12, 144), -18);
  EXPECT_EQ(ScaleForDpi(-12, 120), -15);
  EXPECT_EQ(ScaleForDpi(31, 192), 62);
}

TEST(ScaleForDpi, ScalesTheEdgesSoNeighboursStayFlush) {
  // Neighbours whose widths round differently than their edges would (111
  // and 89 at 144 DPI: 166.5 and 133.5, while the edges go to 167 and 300).
  const Bounds row[] = {{0, 80, 111, 31}, {111, 80, 89, 31}, {200, 80, 133, 31}, {333, 80, 299, 31}};
  for (const int dpi : {120, 144, 168, 192}) {
    for (size_t i = 0; i + 1 < std::size(row); ++i) {
      const Bounds left = ScaleForDpi(row[i], dpi);
      const Bounds right = ScaleForDpi(row[i + 1], dpi);
      EXPECT_EQ(left.left + left.width, right.left) << "at " << dpi << " DPI, after control " << i;
    }
  }
  EXPECT_EQ(ScaleForDpi(Bounds{2, 14, 628, 24}, 144), (Bounds{3, 21, 942, 36}));
  EXPECT_EQ(ScaleForDpi(Bounds{111, 0, 89, 1}, 144), (Bounds{167, 0, 133, 2}));
}

TEST(MainLayout, EveryParentIsCreatedBeforeItsChildren) {
  std::set<int> created;
  for (const auto& entry : kMainLayout) {
    if (entry.parentId) {
      EXPECT_TRUE(created.count(entry.parentId)) << entry.id;
    }
    EXPECT_TRUE(created.insert(entry.id).second) << "duplicate id " << entry.id;
  }
}

TEST(MainLayout, ButtonsFillTheBottomRowAndThePanelTheRest) {
  int buttonWidths = 0;
  for (const auto& entry : kMainLayout) {
    if (entry.kind != ControlKind::Button) continue;
    EXPECT_EQ(entry.bounds.top + entry.bounds.height, kClientHeight) << entry.id;
    buttonWidths += entry.bounds.width;
  }
  EXPECT_EQ(buttonWidths, 500);
  for (const auto& entry : kMainLayout)
    if (entry.id == IDC_PANEL1) {
      EXPECT_EQ(entry.bounds, (Bounds{0, 0, kClientWidth, 80}));
    }
}
