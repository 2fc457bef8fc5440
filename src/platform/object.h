// A small stand-in for an application framework's root class: run-time class records that
// name a class, its schema and its base, and a registry through which an object can be created
// from its class name. The analysis itself never uses any of it.
#pragma once

#include <cstdint>

namespace inklayout {

class CObject;

struct RuntimeClass {
  const char* className;
  int32_t objectSize;
  uint32_t schema;
  CObject* (*createObject)();  // null for classes that cannot be created by name
  const RuntimeClass* baseClass;
  const RuntimeClass* nextClass;  // link in the registry

  bool IsDerivedFrom(const RuntimeClass* other) const;
  CObject* CreateObject() const;
};

// Serialisation and diagnostics are part of the root class's interface; nothing here uses them.
struct Archive;
struct DumpContext;

class CObject {
 public:
  virtual const RuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(Archive& archive);
  virtual void AssertValid() const;
  virtual void Dump(DumpContext& context) const;

  bool IsKindOf(const RuntimeClass* cls) const;

  static const RuntimeClass classCObject;

 protected:
  CObject() = default;
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// Adds a class to the registry; called once per class while the library loads.
void RegisterRuntimeClass(RuntimeClass* cls);

// The registered class of that name, or null.
const RuntimeClass* FindRuntimeClass(const char* className);

// A new heap object of the named class, or null if the name is unknown, the class cannot be
// created by name, or the heap is exhausted. Delete it through its virtual destructor.
CObject* CreateObjectByName(const char* className);

}  // namespace inklayout
