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
}  // namespace

const RuntimeClass* CDocAnalysis::GetRuntimeClass() const { return &classCDocAnalysis; }

CObject* CDocAnalysis::CreateObject() { return new (std::nothrow) CDocAnalysis(); }

void* CDocAnalysis::operator new(std::size_t bytes) {
  void* storage = AllocateBytes(bytes);
  if (storage == nullptr) throw std::bad_alloc();
  return storage;
}

void* CDocAnalysis::operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateBytes(bytes); }

void CDocAnalysis::operator delete(void* storage) { FreeBytes(storage); }

void CDocAnalysis::operator delete(void* storage, const std::nothrow_t&) noexcept { FreeBytes(storage); }

// The 500 blocks start zeroed through their member initialisers, written field by field: a
// loop assigning a zeroed temporary to each of them stalled on every copy.
CDocAnalysis::CDocAnalysis(SizeBound& sizeBound) : sharedSizeBound_(sizeBound) {
  for (HeightClass& cls : heightClasses) cls = HeightClass{0, 0.0f, 0};
}

CDocAnalysis::~CDocAnalysis() { ReleaseResults(); }

void CDocAnalysis::ReleaseResults() {
  Release(components);
  memberNext.Release();
  Release(rowSegments);
  // The members were the component records just released. A failed stage may have left a
  // chain anywhere in the table, so every block is emptied.
  for (TextBlock& block : blocks) block.firstMember = block.lastMember = -1;
  blockCount = 0;
  columnProfile.Release();
  rowProfile.Release();
}

}  // namespace inklayout
