// Published properties and the class registry: reading and writing an object's properties by name,
// and creating an object from its class name (stored form descriptions name their components'
// classes and properties as text).
//
// A class publishes its properties once, usually from a static initialiser in the .cpp that defines
// the class's methods (that object file is linked whenever the class is used, so the registration
// is too):
//
//   static const bool registered = [] {
//     TPublisher<TMyLabel>()
//         .Prop("Caption", tkLString, [](TMyLabel& o) { return Variant(o.Caption); },
//               [](TMyLabel& o, const Variant& v) { o.Caption = v.AsString(); })
//         .Field("Tag", &TMyLabel::Tag);
//     RegisterClass<TMyLabel>();
//     return true;
//   }();
//
// Lookups walk the object's class chain (FW_CLASS), so a class sees its ancestors' properties; a
// class may publish a property of the same name again to replace its ancestor's. Names compare
// case-insensitively. Registration and lookup are safe from any thread.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"
#include "framework/rtl/Variants.h"

class TComponent;

// Raised by FindClass for a class name nobody registered: "Class %s not found".
FW_EXCEPTION(EClassNotFound, EStreamError)

enum TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray
};

struct TPropInfo {
  std::string Name;
  TTypeKind Kind = tkUnknown;
  const TClassInfo* DeclaringClass = nullptr;
  // Reads the value (tkClass properties: not used; see GetObject).
  std::function<Variant(TObject*)> Get;
  // Writes the value; empty for a read-only property.
  std::function<void(TObject*, const Variant&)> Set;
  // Object-valued (tkClass) properties.
  std::function<TObject*(TObject*)> GetObject;
  std::function<void(TObject*, TObject*)> SetObject;
  // Event (tkMethod) properties, type-erased: the handler travels as a std::any holding the
  // event's own std::function type; an unassigned event reads as an empty handler of that type.
  std::function<std::any(TObject*)> GetMethod;
  std::function<void(TObject*, const std::any&)> SetMethod;
  // Whether a writer stores the value (a filer writing an object's properties); empty: always.
  std::function<bool(TObject*)> Stored;

  bool IsReadOnly() const { return Kind == tkClass ? !SetObject : Kind == tkMethod ? !SetMethod : !Set; }
};

// Adds (or replaces) a published property of the class Cls.
void RegisterPublishedProp(const TClassInfo* Cls, TPropInfo Info);

// The property of that name visible in Obj's class, or nullptr.
const TPropInfo* GetPropInfo(const TObject* Obj, const std::string& PropName);
const TPropInfo* GetPropInfo(const TClassInfo* Cls, const std::string& PropName);
// Every property visible in the class, ancestors' first, each name once.
std::vector<const TPropInfo*> GetPropList(const TClassInfo* Cls);

bool IsPublishedProp(const TObject* Obj, const std::string& PropName);
bool IsPublishedProp(const TClassInfo* Cls, const std::string& PropName);
// Kind of a property (EPropertyError when there is none).
TTypeKind PropType(const TObject* Obj, const std::string& PropName);

// These raise EPropertyError "Property %s does not exist" for an unknown name, and
// EPropertyError "Property %s is read-only" when writing one without a setter. Object-valued
// properties read through GetPropValue give Null; use GetObjectProp.
Variant GetPropValue(TObject* Obj, const std::string& PropName);
void SetPropValue(TObject* Obj, const std::string& PropName, const Variant& Value);
Int64 GetOrdProp(TObject* Obj, const std::string& PropName);
void SetOrdProp(TObject* Obj, const std::string& PropName, Int64 Value);
std::string GetStrProp(TObject* Obj, const std::string& PropName);
void SetStrProp(TObject* Obj, const std::string& PropName, const std::string& Value);
double GetFloatProp(TObject* Obj, const std::string& PropName);
void SetFloatProp(TObject* Obj, const std::string& PropName, double Value);
TObject* GetObjectProp(TObject* Obj, const std::string& PropName);
void SetObjectProp(TObject* Obj, const std::string& PropName, TObject* Value);
// Event properties. GetMethodProp answers the handler as a std::any of the event's type;
// SetMethodProp raises EPropertyError "Invalid property value" for a handler of another type
// (an empty std::any clears the event). Both raise EPropertyError for a property that is not an
// event.
std::any GetMethodProp(TObject* Obj, const std::string& PropName);
void SetMethodProp(TObject* Obj, const std::string& PropName, const std::any& Value);

// The event handler of type E published under PropName; an empty E when the object has no such
// event or the event has another type.
template <class E>
E GetEventProp(TObject* Obj, const std::string& PropName) {
  const TPropInfo* info = Obj ? GetPropInfo(Obj, PropName) : nullptr;
  if (!info || info->Kind != tkMethod || !info->GetMethod) return E{};
  std::any a = info->GetMethod(Obj);
  if (const E* e = std::any_cast<E>(&a)) return *e;
  return E{};
}

[[noreturn]] void ThrowInvalidPropValue();

// Typed registration for class C.
template <class C>
class TPublisher {
 public:
  TPublisher& Prop(const std::string& Name, TTypeKind Kind, std::function<Variant(C&)> Get,
                   std::function<void(C&, const Variant&)> Set = {}, std::function<bool(C&)> Stored = {}) {
    TPropInfo info;
    info.Name = Name;
    info.Kind = Kind;
    info.DeclaringClass = C::StaticClassInfo();
    info.Get = [Get](TObject* o) { return Get(*static_cast<C*>(o)); };
    if (Set) info.Set = [Set](TObject* o, const Variant& v) { Set(*static_cast<C*>(o), v); };
    if (Stored) info.Stored = [Stored](TObject* o) { return Stored(*static_cast<C*>(o)); };
    RegisterPublishedProp(C::StaticClassInfo(), std::move(info));
    return *this;
  }

  // An object-valued property.
  TPublisher& Object(const std::string& Name, std::function<TObject*(C&)> Get,
                     std::function<void(C&, TObject*)> Set = {}) {
    TPropInfo info;
    info.Name = Name;
    info.Kind = tkClass;
    info.DeclaringClass = C::StaticClassInfo();
    info.GetObject = [Get](TObject* o) { return Get(*static_cast<C*>(o)); };
    if (Set) info.SetObject = [Set](TObject* o, TObject* v) { Set(*static_cast<C*>(o), v); };
    RegisterPublishedProp(C::StaticClassInfo(), std::move(info));
    return *this;
  }

  // An event: a std::function data member, read and written by name as a std::any of its type.
  template <class E, class Base>
  TPublisher& Event(const std::string& Name, E Base::*Member) {
    static_assert(std::is_base_of_v<Base, C>);
    TPropInfo info;
    info.Name = Name;
    info.Kind = tkMethod;
    info.DeclaringClass = C::StaticClassInfo();
    info.GetMethod = [Member](TObject* o) { return std::any(static_cast<C*>(o)->*Member); };
    info.SetMethod = [Member](TObject* o, const std::any& v) {
      if (!v.has_value()) {
        static_cast<C*>(o)->*Member = E{};
        return;
      }
      const E* e = std::any_cast<E>(&v);
      if (!e) ThrowInvalidPropValue();
      static_cast<C*>(o)->*Member = *e;
    };
    RegisterPublishedProp(C::StaticClassInfo(), std::move(info));
    return *this;
  }

  // A data member read and written directly (bool, integer kinds, floating point, std::string,
  // std::u16string).
  template <class T, class Base>
  TPublisher& Field(const std::string& Name, T Base::*Member) {
    static_assert(std::is_base_of_v<Base, C>);
    return Prop(
        Name, KindOf<T>(), [Member](C& o) { return Variant(o.*Member); },
        [Member](C& o, const Variant& v) { o.*Member = FromVariant<T>(v); });
  }

 private:
  template <class T>
  static constexpr TTypeKind KindOf() {
    if constexpr (std::is_same_v<T, bool>) return tkEnumeration;
    else if constexpr (std::is_same_v<T, char>) return tkChar;
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) return tkInt64;
    else if constexpr (std::is_integral_v<T>) return tkInteger;
    else if constexpr (std::is_floating_point_v<T>) return tkFloat;
    else if constexpr (std::is_same_v<T, std::string>) return tkLString;
    else if constexpr (std::is_same_v<T, std::u16string>) return tkWString;
    else return tkVariant;
  }
  template <class T>
  static T FromVariant(const Variant& v) {
    if constexpr (std::is_same_v<T, bool>) return v.AsBoolean();
    else if constexpr (std::is_same_v<T, char>) { std::string s = v.AsString(); return s.empty() ? '\0' : s[0]; }
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) return static_cast<T>(v.AsInt64());
    else if constexpr (std::is_integral_v<T>) return static_cast<T>(v.AsInt64());
    else if constexpr (std::is_floating_point_v<T>) return static_cast<T>(v.AsDouble());
    else if constexpr (std::is_same_v<T, std::string>) return v.AsString();
    else if constexpr (std::is_same_v<T, std::u16string>) return v.AsWideString();
    else return v;
  }
};

// ---- class registry ----

struct TRegisteredClass {
  const TClassInfo* Info = nullptr;
  // Makes a new object of the class; components are created with their owner. Empty when the
  // class has no suitable constructor.
  std::function<TObject*(TComponent* Owner)> Create;
};

void RegisterClassInfo(const TClassInfo* Info, std::function<TObject*(TComponent* Owner)> Create);
void UnRegisterClass(const TClassInfo* Info);

// Registers T under its class name with a factory: T(TComponent* owner) when T has that
// constructor, else T().
template <class T>
void RegisterClass() {
  std::function<TObject*(TComponent*)> create;
  if constexpr (std::is_constructible_v<T, TComponent*>)
    create = [](TComponent* owner) -> TObject* { return new T(owner); };
  else if constexpr (std::is_default_constructible_v<T>)
    create = [](TComponent*) -> TObject* { return new T(); };
  RegisterClassInfo(T::StaticClassInfo(), std::move(create));
}

// The registered class of that name (case-insensitive), or nullptr.
const TRegisteredClass* GetClass(const std::string& ClassName);
// As GetClass, but raises EClassNotFound "Class %s not found".
const TRegisteredClass& FindClass(const std::string& ClassName);
