#include "engine/doc_analysis.h"

#include <new>

namespace inklayout {

SizeBound& ProcessSizeBound() {
  static SizeBound bound{0};
  return bound;
}

RuntimeClass CDocAnalysis::classCDocAnalysis = {
    "CDocAnalysis", sizeof(CDocAnalysis), 1, &CDocAnalysis::CreateObject, &CObject::classCObject, nullptr};

namespace {
// Fills the class registry while the library loads, so that creation by name works at once.
struct RegisterDocAnalysis {
  RegisterDocAnalysis() { RegisterRuntimeClass(&CDocAnalysis::classCDocAnalysis); }
} registerDocAnalysis;

void ResetBlock(TextBlock& block) { block = TextBlock{}; }
}  // namespace

const RuntimeClass* CDocAnalysis::GetRuntimeClass() const { return &classCDocAnalysis; }

CObject* CDocAnalysis::CreateObject() {
  void* storage = AllocateBytes(sizeof(CDocAnalysis));
  if (storage == nullptr) return nullptr;
  return new (storage) CDocAnalysis();
}

// Heap engines come from AllocateBytes, so they must go back there.
void CDocAnalysis::operator delete(void* storage) { FreeBytes(storage); }

// The 500 blocks start zeroed through their member initialisers, written field by field: a
// loop assigning a zeroed temporary to each of them stalled on every copy.
CDocAnalysis::CDocAnalysis(SizeBound& sizeBound) : sharedSizeBound_(sizeBound) {
  for (HeightClass& cls : heightClasses) cls = HeightClass{0, 0.0f, 0};
}

CDocAnalysis::~CDocAnalysis() {
  Release(components);
  FreeBytes(memberNext);
  Release(rowSegments);
  FreeBytes(columnProfile);
  FreeBytes(rowProfile);
}

void CDocAnalysis::ReleaseResults() {
  Release(components);
  FreeBytes(memberNext);
  memberNext = nullptr;
  Release(rowSegments);
  // The members were the component records just released.
  for (int32_t i = 0; i < blockCount; ++i) blocks[i].firstMember = blocks[i].lastMember = -1;
  blockCount = 0;
  FreeBytes(columnProfile);
  columnProfile = nullptr;
  FreeBytes(rowProfile);
  rowProfile = nullptr;
}

void CDocAnalysis::DiscardAfterFailure() {
  Release(components);
  FreeBytes(memberNext);
  memberNext = nullptr;
  Release(rowSegments);
  for (TextBlock& block : blocks) ResetBlock(block);
  blockCount = 0;
  FreeBytes(columnProfile);
  columnProfile = nullptr;
  FreeBytes(rowProfile);
  rowProfile = nullptr;
}

}  // namespace inklayout
