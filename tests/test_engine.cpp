#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "fixtures.h"
#include "platform/memory.h"
#include "platform/object.h"

using namespace inklayout;
using namespace inklayout_test;

TEST(Engine, RecordListGrowsOneRecordAtATime) {
  RecordList<ProfileSegment> list;
  EXPECT_EQ(Append(list, ProfileSegment{5}), 0);
  EXPECT_EQ(list.capacity, 1);
  EXPECT_EQ(Append(list, ProfileSegment{6}), 1);
  EXPECT_EQ(list.capacity, 2);
  Release(list);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.growBy, 1);
  EXPECT_EQ(list.initialCapacity, 1);
  EXPECT_EQ(list.data, nullptr);
  Release(list);  // releasing twice is harmless
  EXPECT_EQ(Append(list, ProfileSegment{7}), 0);
  Release(list);
  // A failed allocation leaves the list as it was.
  FailAllocationAfter(0);
  EXPECT_EQ(Append(list, ProfileSegment{8}), -1);
  FailAllocationAfter(-1);
  EXPECT_EQ(list.data, nullptr);
}

TEST(Engine, PixelCountsSaturateInsteadOfWrapping) {
  struct Case {
    int32_t count, more, expected;
  };
  for (const Case& c :
       {Case{0, 5, 5}, Case{INT32_MAX - 2, 2, INT32_MAX}, Case{INT32_MAX - 1, 2, INT32_MAX},
        Case{INT32_MAX, 1, INT32_MAX}, Case{100, INT32_MAX, INT32_MAX}, Case{INT32_MAX, 0, INT32_MAX}}) {
    int32_t count = c.count;
    AddPixels(count, c.more);
    EXPECT_EQ(count, c.expected) << c.count << " + " << c.more;
  }
}

TEST(Engine, ArraysWhoseSizeWrapsRoundFailLikeAllocations) {
  // What a 32-bit build meets on a page over 2^30 pixels wide: the product of count and record
  // size does not fit in a size_t, and must not wrap round to a small block.
  const uint64_t tooMany = static_cast<uint64_t>(SIZE_MAX / sizeof(float)) + 1;
  EXPECT_EQ(AllocateArray(tooMany, sizeof(float)), nullptr);
  EXPECT_EQ(AllocateArray(UINT64_MAX, 1 + SIZE_MAX / 2), nullptr);
  void* block = AllocateArray(16, sizeof(float));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ReallocateArray(block, tooMany, sizeof(float)), nullptr);  // the block stays the caller's
  block = ReallocateArray(block, 32, sizeof(float));
  ASSERT_NE(block, nullptr);
  FreeBytes(block);
  // A negative count converts to a huge one and fails the same way.
  EXPECT_EQ(AllocateArray(static_cast<uint64_t>(int64_t{-1}), sizeof(int32_t)), nullptr);
}

TEST(Engine, ConstructionAndRelease) {
  SizeBound bound{0};
  CDocAnalysis engine(bound);
  EXPECT_EQ(engine.blockCount, 0);
  EXPECT_EQ(engine.rowProfile.get(), nullptr);
  EXPECT_EQ(engine.columnProfile.get(), nullptr);
  for (const TextBlock& b : engine.blocks) {
    EXPECT_EQ(b.memberCount, 0);
    EXPECT_EQ(b.firstMember, -1);
  }
  const Page page = TextPage();
  engine.AnalyzePage(page.image(), Rect{0, 0, page.width, page.height}, page.width, page.height);
  EXPECT_GT(engine.blockCount, 0);
  EXPECT_TRUE(MemberChainsWhole(engine));
  EXPECT_EQ(engine.horizontalLineCount, 0);
  EXPECT_EQ(engine.verticalLineCount, 0);
  EXPECT_EQ(engine.vertical, 0);
  engine.ReleaseResults();
  EXPECT_EQ(engine.blockCount, 0);
  EXPECT_EQ(engine.memberNext.get(), nullptr);
  EXPECT_EQ(engine.rowProfile.get(), nullptr);
  EXPECT_EQ(engine.columnProfile.get(), nullptr);
  // Destruction after ReleaseResults frees nothing twice (checked by the sanitizer builds).
}

TEST(Engine, CreationByClassName) {
  const RuntimeClass* cls = FindRuntimeClass("CDocAnalysis");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->schema, 1u);
  EXPECT_EQ(cls->baseClass, &CObject::classCObject);
  CObject* object = CreateObjectByName("CDocAnalysis");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetRuntimeClass(), cls);
  EXPECT_TRUE(object->IsKindOf(&CObject::classCObject));
  delete object;
  EXPECT_EQ(CreateObjectByName("NoSuchClass"), nullptr);
  FailAllocationAfter(0);
  EXPECT_EQ(CreateObjectByName("CDocAnalysis"), nullptr);
  FailAllocationAfter(-1);
}

// A heap engine was made by the global new and freed by the engine's own delete, a mismatch the
// address sanitizer reports; both now go through the library's heap.
TEST(Engine, HeapEnginesUseTheLibrarysHeapBothWays) {
  SizeBound bound{0};
  ResetAllocationCount();
  CDocAnalysis* engine = new CDocAnalysis(bound);
  EXPECT_EQ(AllocationCount(), 1);
  delete engine;
  FailAllocationAfter(0);
  EXPECT_EQ(new (std::nothrow) CDocAnalysis(bound), nullptr);
  EXPECT_THROW(new CDocAnalysis(bound), std::bad_alloc);
  FailAllocationAfter(-1);
  StopAllocationTracking();
}

TEST(Engine, StagesStopWhereTheDriverStops) {
  struct Case {
    const char* name;
    Page page;
    int32_t mode;
    Stage last;  // the stage that ends the analysis
  };
  const std::vector<Case> cases = {
      {"blank page", Page(40, 20), 0, Stage::Extract},
      {"text, general", TextPage(), 0, Stage::Blocks},
      {"text, mode 4", TextPage(), 4, Stage::Blocks},
  };
  for (const Case& c : cases) {
    SizeBound bound{0};
    CDocAnalysis engine(bound);
    engine.mode = c.mode;
    engine.BeginAnalysis(c.page.image(), Rect{0, 0, c.page.width, c.page.height}, c.page.width, c.page.height);
    Stage stopped = Stage::Blocks;
    for (Stage stage : kStageOrder) {
      if (!engine.RunStage(stage)) {
        stopped = stage;
        break;
      }
    }
    EXPECT_EQ(static_cast<int>(stopped), static_cast<int>(c.last)) << c.name;
    // The driver runs the same stages to the same end.
    SizeBound again{0};
    CDocAnalysis driven(again);
    driven.mode = c.mode;
    driven.AnalyzePage(c.page.image(), Rect{0, 0, c.page.width, c.page.height}, c.page.width, c.page.height);
    ASSERT_EQ(driven.blockCount, engine.blockCount) << c.name;
    for (int32_t i = 0; i < engine.blockCount; ++i)
      EXPECT_EQ(std::memcmp(&driven.blocks[i], &engine.blocks[i], sizeof(TextBlock)), 0) << c.name << " " << i;
  }
}
