/*
 * Runtime type information kept as linked descriptors: kind tests climb the baseClass chain, while
 * creation by name searches a list threaded through nextClass, which registration must have filled
 * first.
 */
#include "platform/object.h"

#include <cstring>

namespace inklayout {
namespace {

RuntimeClass* registryHead = nullptr;

}  // namespace

// The null pointers end the climb through base classes and make CreateObject return null for this
// class.
const RuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr, nullptr};

const RuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }
void CObject::Serialize(Archive&) {}
void CObject::AssertValid() const {}
void CObject::Dump(DumpContext&) const {}

bool CObject::IsKindOf(const RuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

// Compares addresses, not names; a class counts as derived from itself, and a null `other` gives
// false.
bool RuntimeClass::IsDerivedFrom(const RuntimeClass* other) const {
  for (const RuntimeClass* c = this; c != nullptr; c = c->baseClass) {
    if (c == other) return true;
  }
  return false;
}

CObject* RuntimeClass::CreateObject() const { return createObject != nullptr ? createObject() : nullptr; }

void RegisterRuntimeClass(RuntimeClass* cls) {
  // Register a descriptor once only: repeating it at the head would link it to itself and trap
  // failed searches.
  cls->nextClass = registryHead;
  registryHead = cls;
}

const RuntimeClass* FindRuntimeClass(const char* className) {
  if (className == nullptr) return nullptr;
  for (const RuntimeClass* c = registryHead; c != nullptr; c = c->nextClass) {
    if (std::strcmp(c->className, className) == 0) return c;
  }
  // The root is const and so not in the list; it is tried last.
  if (std::strcmp(className, CObject::classCObject.className) == 0) return &CObject::classCObject;
  return nullptr;
}

CObject* CreateObjectByName(const char* className) {
  const RuntimeClass* cls = FindRuntimeClass(className);
  return cls != nullptr ? cls->CreateObject() : nullptr;
}

}  // namespace inklayout
