// The root of the framework's class tree. Every class that the system looks up by name (ClassName,
// InheritsFrom with a name) carries a static TClassInfo naming itself and its parent, declared with
// FW_CLASS(ThisClass, ParentClass) inside the class body.
#pragma once

#include <functional>
#include <string>

struct TClassInfo {
  const char* Name;
  const TClassInfo* Parent;  // nullptr for TObject
};

class TObject {
 public:
  virtual ~TObject() = default;
  static const TClassInfo* StaticClassInfo();
  virtual const TClassInfo* ClassInfo() const { return StaticClassInfo(); }

  std::string ClassName() const { return ClassInfo()->Name; }
  // Case-insensitive, like the framework's class names.
  bool ClassNameIs(const std::string& name) const;
  // True when this class or one of its ancestors has the given name (case-insensitive).
  bool InheritsFrom(const std::string& name) const;
  bool InheritsFrom(const TClassInfo* cls) const;
};

#define FW_CLASS(ThisClass, ParentClass)                                         \
 public:                                                                         \
  static const TClassInfo* StaticClassInfo() {                                   \
    static const TClassInfo info{#ThisClass, ParentClass::StaticClassInfo()};    \
    return &info;                                                                \
  }                                                                              \
  const TClassInfo* ClassInfo() const override { return StaticClassInfo(); }     \
                                                                                 \
 private:

// The framework's event types are callables; an unassigned event is an empty function.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Frees an object and clears the pointer.
template <typename T>
void FreeAndNil(T*& p) {
  T* q = p;
  p = nullptr;
  delete q;
}
