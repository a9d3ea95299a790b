/*
 * Two process-wide tables sit behind the functions here: one maps a class's TClassInfo to its
 * published properties, the other maps a class name to its factory. Registration fills them under
 * an exclusive lock, and lookups read them under a shared one. The by-name getters and setters
 * first resolve the property along the object's class chain, then check its kind and accessor, and
 * finally call the stored std::function. The lock is released before that call, so an accessor may
 * itself look up properties.
 */
#include "framework/rtl/TypInfo.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

// Case-insensitive ordering for names (ASCII letters; identifiers are ASCII).
struct NameLess {
  // Two names count as the same key when neither sorts before the other, so "Caption" and
  // "CAPTION" share one entry.
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

struct ClassProps {
  // In registration order, so property lists come out in the order the class published them.
  std::vector<std::unique_ptr<TPropInfo>> Order;
  // Points into the objects owned by Order, so an entry must not outlive its counterpart there.
  std::map<std::string, TPropInfo*, NameLess> ByName;
};

struct PropRegistry {
  std::shared_mutex Mutex;
  // Keyed by the address of the class info, not by name; each class holds only what was published
  // for it, and inheritance is resolved at lookup.
  std::unordered_map<const TClassInfo*, ClassProps> Classes;
};

// A function-local static is built on first use, so static initialisers in other source files can
// register before this file's own globals would be ready.
PropRegistry& Props() {
  static PropRegistry r;
  return r;
}

struct ClassRegistry {
  std::shared_mutex Mutex;
  // Stable addresses: callers keep pointers to the entries.
  std::map<std::string, std::unique_ptr<TRegisteredClass>, NameLess> ByName;
};

ClassRegistry& Classes() {
  static ClassRegistry r;
  return r;
}

const TPropInfo* FindInClass(const TClassInfo* Cls, const std::string& PropName) {
  PropRegistry& r = Props();
  std::shared_lock lock(r.Mutex);
  // Walks from the class towards its root and stops at the first match, which lets a descendant's
  // property hide its ancestor's. Classes that published nothing are skipped, and a null Cls
  // yields nullptr.
  for (const TClassInfo* c = Cls; c; c = c->Parent) {
    auto it = r.Classes.find(c);
    if (it == r.Classes.end()) continue;
    auto p = it->second.ByName.find(PropName);
    if (p != it->second.ByName.end()) return p->second;
  }
  return nullptr;
}

// A null object raises the same error as an unknown name, so callers can use the reference
// unchecked.
const TPropInfo& Require(const TObject* Obj, const std::string& PropName) {
  const TPropInfo* info = Obj ? GetPropInfo(Obj, PropName) : nullptr;
  if (!info) throw EPropertyError("Property " + PropName + " does not exist");
  return *info;
}

[[noreturn]] void ReadOnly(const std::string& PropName) {
  throw EPropertyError("Property " + PropName + " is read-only");
}

}  // namespace

void RegisterPublishedProp(const TClassInfo* Cls, TPropInfo Info) {
  PropRegistry& r = Props();
  std::unique_lock lock(r.Mutex);
  ClassProps& cp = r.Classes[Cls];
  if (!Info.DeclaringClass) Info.DeclaringClass = Cls;
  // A repeated name within one class overwrites the existing TPropInfo in place: it keeps its
  // position in Order, and pointers already handed out still refer to it.
  auto it = cp.ByName.find(Info.Name);
  if (it != cp.ByName.end()) {
    *it->second = std::move(Info);
    return;
  }
  // Each entry has its own heap allocation, so its address survives growth of the vector; ByName
  // and the lookup results depend on that.
  cp.Order.push_back(std::make_unique<TPropInfo>(std::move(Info)));
  TPropInfo* p = cp.Order.back().get();
  cp.ByName.emplace(p->Name, p);
}

const TPropInfo* GetPropInfo(const TObject* Obj, const std::string& PropName) {
  return Obj ? FindInClass(Obj->ClassInfo(), PropName) : nullptr;
}

const TPropInfo* GetPropInfo(const TClassInfo* Cls, const std::string& PropName) {
  return FindInClass(Cls, PropName);
}

std::vector<const TPropInfo*> GetPropList(const TClassInfo* Cls) {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = Cls; c; c = c->Parent) chain.push_back(c);
  std::vector<const TPropInfo*> result;
  PropRegistry& r = Props();
  std::shared_lock lock(r.Mutex);
  // Runs from the root class down. If the ancestor published A and B and the descendant b and C,
  // the result is A, b, C, with b being the descendant's entry.
  for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
    auto it = r.Classes.find(*c);
    if (it == r.Classes.end()) continue;
    for (const auto& p : it->second.Order) {
      // A descendant's property of the same name replaces the ancestor's in its place.
      auto same = std::find_if(result.begin(), result.end(), [&](const TPropInfo* q) {
        return strcasecmp(q->Name.c_str(), p->Name.c_str()) == 0;
      });
      if (same != result.end())
        *same = p.get();
      else
        result.push_back(p.get());
    }
  }
  return result;
}

bool IsPublishedProp(const TObject* Obj, const std::string& PropName) { return GetPropInfo(Obj, PropName) != nullptr; }

bool IsPublishedProp(const TClassInfo* Cls, const std::string& PropName) {
  return GetPropInfo(Cls, PropName) != nullptr;
}

TTypeKind PropType(const TObject* Obj, const std::string& PropName) { return Require(Obj, PropName).Kind; }

Variant GetPropValue(TObject* Obj, const std::string& PropName) {
  const TPropInfo& info = Require(Obj, PropName);
  // Events published through TPublisher::Event have no Get either, so they also read as Null;
  // GetMethodProp returns their handler.
  if (info.Kind == tkClass || !info.Get) return Null();
  return info.Get(Obj);
}

void SetPropValue(TObject* Obj, const std::string& PropName, const Variant& Value) {
  const TPropInfo& info = Require(Obj, PropName);
  if (info.Kind == tkClass) {
    // Only nil can be given to an object property as a plain value.
    if (!VarIsClear(Value)) throw EPropertyError("Invalid property value");
    // The value is checked before the setter, so a non-nil value for a read-only object property
    // reports an invalid value, not a read-only property.
    if (!info.SetObject) ReadOnly(PropName);
    info.SetObject(Obj, nullptr);
    return;
  }
  if (!info.Set) ReadOnly(PropName);
  info.Set(Obj, Value);
}

Int64 GetOrdProp(TObject* Obj, const std::string& PropName) {
  Variant v = GetPropValue(Obj, PropName);
  // A Boolean's ordinal is 0 or 1 (a variant converts True to -1, which is not an ordinal).
  if (v.VType() == varBoolean) return v.AsBoolean() ? 1 : 0;
  return v.AsInt64();
}

void SetOrdProp(TObject* Obj, const std::string& PropName, Int64 Value) {
  // Goes through the variant setter, so the property's own Set decides the conversion; one
  // published with Field casts the number to the member's type.
  SetPropValue(Obj, PropName, Variant(Value));
}

std::string GetStrProp(TObject* Obj, const std::string& PropName) {
  return VarToStr(GetPropValue(Obj, PropName));
}

void SetStrProp(TObject* Obj, const std::string& PropName, const std::string& Value) {
  SetPropValue(Obj, PropName, Variant(Value));
}

double GetFloatProp(TObject* Obj, const std::string& PropName) { return GetPropValue(Obj, PropName).AsDouble(); }

void SetFloatProp(TObject* Obj, const std::string& PropName, double Value) {
  SetPropValue(Obj, PropName, Variant(Value));
}

TObject* GetObjectProp(TObject* Obj, const std::string& PropName) {
  const TPropInfo& info = Require(Obj, PropName);
  // Checks the kind before calling, since GetObject is filled in only for object-valued
  // properties.
  if (info.Kind != tkClass || !info.GetObject) throw EPropertyError("Property " + PropName + " is not an object");
  return info.GetObject(Obj);
}

void SetObjectProp(TObject* Obj, const std::string& PropName, TObject* Value) {
  const TPropInfo& info = Require(Obj, PropName);
  if (info.Kind != tkClass) throw EPropertyError("Property " + PropName + " is not an object");
  if (!info.SetObject) ReadOnly(PropName);
  info.SetObject(Obj, Value);
}

// Called by the event setter that TPublisher::Event builds, when the std::any holds a handler of
// another type.
void ThrowInvalidPropValue() { throw EPropertyError("Invalid property value"); }

std::any GetMethodProp(TObject* Obj, const std::string& PropName) {
  const TPropInfo& info = Require(Obj, PropName);
  if (info.Kind != tkMethod || !info.GetMethod) throw EPropertyError("Property " + PropName + " is not an event");
  return info.GetMethod(Obj);
}

void SetMethodProp(TObject* Obj, const std::string& PropName, const std::any& Value) {
  const TPropInfo& info = Require(Obj, PropName);
  if (info.Kind != tkMethod) throw EPropertyError("Property " + PropName + " is not an event");
  if (!info.SetMethod) ReadOnly(PropName);
  // The handler's type is checked inside SetMethod, because only that closure knows the event's
  // std::function type.
  info.SetMethod(Obj, Value);
}

// ---- class registry ----

void RegisterClassInfo(const TClassInfo* Info, std::function<TObject*(TComponent* Owner)> Create) {
  ClassRegistry& r = Classes();
  std::unique_lock lock(r.Mutex);
  // Indexing inserts an empty pointer for a new name, so a null slot means the name was free.
  auto& slot = r.ByName[Info->Name];
  if (slot) {
    // Registering the same class again is harmless; another class under a taken name is a mistake
    // the framework reports.
    if (slot->Info != Info) throw EStreamError(std::string("A class named ") + Info->Name + " already exists");
    // Only the factory is replaced; the entry keeps its address for callers that hold a pointer
    // from GetClass.
    slot->Create = std::move(Create);
    return;
  }
  slot = std::make_unique<TRegisteredClass>();
  slot->Info = Info;
  slot->Create = std::move(Create);
}

void UnRegisterClass(const TClassInfo* Info) {
  ClassRegistry& r = Classes();
  std::unique_lock lock(r.Mutex);
  auto it = r.ByName.find(Info->Name);
  // Comparing Info keeps a class from removing another one registered under the same name. Erasing
  // destroys the entry, so pointers obtained from GetClass or FindClass must not be used
  // afterwards.
  if (it != r.ByName.end() && it->second->Info == Info) r.ByName.erase(it);
}

const TRegisteredClass* GetClass(const std::string& ClassName) {
  ClassRegistry& r = Classes();
  std::shared_lock lock(r.Mutex);
  auto it = r.ByName.find(ClassName);
  // The pointer is used after the lock is gone; it stays valid until the class is unregistered.
  return it == r.ByName.end() ? nullptr : it->second.get();
}

const TRegisteredClass& FindClass(const std::string& ClassName) {
  const TRegisteredClass* c = GetClass(ClassName);
  if (!c) throw EClassNotFound("Class " + ClassName + " not found");
  return *c;
}
