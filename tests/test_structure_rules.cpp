#include <gtest/gtest.h>

#include "inklayout/inklayout.h"

TEST(StructureRules, EmptyPageHasNoRegion) {
  const uint8_t row[1] = {0};
  const uint8_t* rows[1] = {row};
  InkLayoutStructure* result = nullptr;
  ASSERT_EQ(inklayout_structure_analyze(nullptr, rows, 8, 1, nullptr, &result), INKLAYOUT_OK);
  EXPECT_EQ(inklayout_structure_region_count(result), 0);
  inklayout_structure_free(result);
}
