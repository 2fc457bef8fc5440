// CDocAnalysis: the analysis engine. One object holds all the state of one analysis, from the
// component list to the table of finished blocks; the stages talk to each other only through
// its fields. Entry points build one per call on their own stack and destroy it afterwards.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/record_list.h"
#include "platform/object.h"
#include "platform/owned_array.h"
#include "platform/rect.h"

namespace inklayout {

using BitImage = const uint8_t* const*;

enum ComponentStatus : uint8_t {
  Fresh = 0,    // just created
  Tall = 1,     // taller than the size bound
  Kept = 6,     // of acceptable size
  Removed = 7,  // absorbed by a merge, or too small
};

struct ConnComp {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t pixelCount;
  uint8_t status;
  int32_t heightClass;
  int32_t gapBefore;
};

using ConnCompList = RecordList<ConnComp>;

inline Rect RectOf(const ConnComp& c) { return Rect{c.left, c.top, c.right, c.bottom}; }
inline int32_t Width(const ConnComp& c) { return c.right - c.left; }
inline int32_t Height(const ConnComp& c) { return c.bottom - c.top; }

struct ProfileSegment {
  int32_t peak;
};

struct HeightClass {
  int32_t classId;
  float meanHeight;
  int32_t memberCount;
};

// A line or block. Its members are the engine's own component records, chained through
// `memberNext` from `firstMember` to `lastMember` in list order (-1: no member). Line building
// never writes a record after it joins, so the chain reads exactly as copies taken at the join
// would, without copying or allocating per block.
struct TextBlock {
  int32_t memberCount = 0;
  int32_t firstMember = -1;
  int32_t lastMember = -1;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  float meanHeight = 0.0f;
  float meanGap = 0.0f;
  int32_t lineValue = 0;
  uint8_t lineFlag = 0;
};

inline Rect RectOf(const TextBlock& b) { return Rect{b.left, b.top, b.right, b.bottom}; }
inline void SetBlockRect(TextBlock& b, const Rect& r) {
  b.left = r.left;
  b.top = r.top;
  b.right = r.right;
  b.bottom = r.bottom;
}

constexpr int32_t kBlockTableSize = 500;
constexpr int32_t kHeightClassTableSize = 20;

// The stages of one analysis, in the order the driver runs them. MergeNearby runs only in
// mode 4, Blocks in every other mode.
enum class Stage { Extract, MergeNearby, HeightClasses, Profiles, Lines, Blocks };
constexpr Stage kStageOrder[] = {Stage::Extract,  Stage::MergeNearby, Stage::HeightClasses,
                                 Stage::Profiles, Stage::Lines,       Stage::Blocks};

// The size bound that component extraction carries from one analysis to the next. The
// process-wide one serves the classic entry points; each context holds one of its own.
using SizeBound = std::atomic<int32_t>;
SizeBound& ProcessSizeBound();

class CDocAnalysis : public CObject {
 public:
  // `sizeBound` is read at the start of the size measurement and written at its end.
  explicit CDocAnalysis(SizeBound& sizeBound = ProcessSizeBound());
  ~CDocAnalysis() override;

  const RuntimeClass* GetRuntimeClass() const override;
  static RuntimeClass classCDocAnalysis;
  static CObject* CreateObject();
  // A heap engine lives on the library's heap: new and delete both go through
  // AllocateBytes and FreeBytes. The plain form throws std::bad_alloc when that fails.
  static void* operator new(std::size_t bytes);
  static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* storage);
  static void operator delete(void* storage, const std::nothrow_t&) noexcept;

  // Driver. AnalyzePage is BeginAnalysis followed by every stage in kStageOrder until one
  // ends the analysis.
  void AnalyzePage(BitImage image, Rect rectangle, int32_t width, int32_t height);
  // Sets the image, its size and the analysis rectangle (clamped to the image).
  void BeginAnalysis(BitImage image, Rect rectangle, int32_t width, int32_t height);
  // Runs one stage on what the stages before it have set. False when the analysis ends there:
  // no component is left, or storage could not be had (everything is then released).
  bool RunStage(Stage stage);
  void FormLinesAndBlocks();
  // Frees everything the analysis holds and empties the block table; the one release path of
  // the engine, which destruction and an allocation failure take too.
  void ReleaseResults();

  // Components.
  void ExtractComponents(Rect& rectangle, BitImage image, ConnCompList& list);
  void MeasureSizeLimit(const ConnCompList& list);
  void ClassifyBySize(ConnComp& component) const;
  void MergeNearbyComponents(ConnCompList& list);

  // Statistics.
  void ChooseReferenceHeight();
  void BuildProfiles();
  void CutSegments(const float* profile, RecordList<ProfileSegment>& list, int32_t length);

  // Lines.
  void ResetBlockTable();
  // Makes room for the member chains of every component; false when it cannot be had.
  bool AllocateMemberChains();
  void BuildLines();
  void BuildComponentLines();
  // The component at `position` of the list starts a line, or joins `line` as its last member.
  void StartLine(int32_t position);
  void JoinLine(TextBlock& line, int32_t position);

  // Blocks.
  int32_t AssembleBlocks();
  void MergeBlocks(int32_t target, int32_t source);
  void RemoveBlock(int32_t index);

  // Calls visit(member) for each member of `block`, in list order.
  template <typename Visit>
  void ForEachMember(const TextBlock& block, Visit visit) const {
    for (int32_t k = block.firstMember; k != -1; k = memberNext[k]) visit(components[k]);
  }

  // Fields, in the engine's documented order.
  ConnCompList components;
  // Per position of `components` once lines are formed: the next member of the same block, or -1.
  OwnedArray<int32_t> memberNext;
  RecordList<ProfileSegment> rowSegments;
  TextBlock blocks[kBlockTableSize];
  int32_t blockCount = 0;
  int32_t mode = 0;
  HeightClass heightClasses[kHeightClassTableSize];
  int32_t heightClassCount = 0;
  int32_t referenceHeight = 0;
  int32_t referenceClass = 0;
  int32_t imageHeight = 0;
  int32_t imageWidth = 0;
  int32_t horizontalLineCount = 0;
  int32_t verticalLineCount = 0;
  int32_t vertical = 0;
  OwnedArray<float> columnProfile;  // imageWidth entries once built, else empty
  OwnedArray<float> rowProfile;     // imageHeight entries once built, else empty

  // The bound this analysis measured, used by its own size classification, so that another
  // analysis changing the shared bound meanwhile cannot make this one inconsistent.
  int32_t sizeLimit = 0;
  // Set by any stage whose storage could not be obtained; the driver then ends the analysis
  // as if no component had been found.
  bool allocationFailed = false;

 private:
  SizeBound& sharedSizeBound_;
  BitImage image_ = nullptr;
  Rect rectangle_{0, 0, 0, 0};
};

// Removes every record for which drop(record) holds, keeping the order of the rest. `drop` may
// rewrite the record it is asked about.
template <typename Drop>
void CompactComponentsIf(ConnCompList& list, Drop drop) {
  int32_t kept = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    if (drop(list[i])) continue;
    if (kept != i) list[kept] = list[i];
    ++kept;
  }
  list.count = kept;
}

// Removes every record whose status equals `status`, keeping the order of the rest.
inline void CompactComponents(ConnCompList& list, uint8_t status) {
  CompactComponentsIf(list, [status](const ConnComp& c) { return c.status == status; });
}

// Clusters component heights into at most 20 classes sorted by mean height, tallest first,
// and labels each component with its class's position. Needs at least one component.
void BuildHeightClasses(ConnCompList& components, HeightClass* classes, int32_t& classCount);

int32_t MedianOfThree(int32_t a, int32_t b, int32_t c);

// Adds `more` (not negative) to a component's pixel count, saturating at INT32_MAX (a component
// of over 2^31 pixels). It runs for every run of ink, so the overflow flag decides instead of a
// 64-bit sum and a comparison.
inline void AddPixels(int32_t& count, int32_t more) {
#if defined(__GNUC__) || defined(__clang__)
  if (__builtin_add_overflow(count, more, &count)) count = INT32_MAX;
#else
  count = count > INT32_MAX - more ? INT32_MAX : count + more;
#endif
}

// Float to int32 by truncation toward zero, saturating instead of overflowing.
inline int32_t TruncateToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace inklayout
