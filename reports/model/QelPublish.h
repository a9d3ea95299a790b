// QelPublish: helpers that register the report components' published properties (read and written
// by name through framework/rtl's TypInfo): simple values through the class's getter and setter,
// stored when they differ from their default, and references to other components.
#pragma once

#include <string>
#include <type_traits>

#include "framework/rtl/TypInfo.h"

template <class C, class T, class G, class S>
void QelPublishSimple(TPublisher<C>& P, const char* Name, G Get, S Set, T Default) {
  TTypeKind kind = tkInteger;
  if constexpr (std::is_same_v<T, bool> || std::is_enum_v<T>) kind = tkEnumeration;
  if constexpr (std::is_same_v<T, std::string>) kind = tkLString;
  P.Prop(
      Name, kind,
      [Get](C& O) {
        const T v = Get(O);
        if constexpr (std::is_enum_v<T>) return Variant(static_cast<Integer>(v));
        else return Variant(v);
      },
      [Set](C& O, const Variant& V) {
        if constexpr (std::is_same_v<T, bool>) Set(O, V.AsBoolean());
        else if constexpr (std::is_same_v<T, std::string>) Set(O, V.AsString());
        else Set(O, static_cast<T>(V.AsInt64()));
      },
      [Get, Default](C& O) { return Get(O) != Default; });
}

// The property Name of Class through Name() and SetName(), of type Type with its default.
#define QEL_PUBLISH(P, Class, Name, Type, Default)                                          \
  QelPublishSimple<Class, Type>(                                                            \
      P, #Name, [](Class& O) { return static_cast<Type>(O.Name()); },                       \
      [](Class& O, Type V) { O.Set##Name(V); }, Default)

// The same for a public data member.
#define QEL_PUBLISH_FIELD(P, Class, Name, Type, Default)                                    \
  QelPublishSimple<Class, Type>(                                                            \
      P, #Name, [](Class& O) { return static_cast<Type>(O.Name); },                         \
      [](Class& O, Type V) { O.Name = V; }, Default)

// A reference to another component, set through the class's setter.
template <class C, class R>
void QelPublishRef(TPublisher<C>& P, const char* Name, R* (C::*Get)() const, void (C::*Set)(R*)) {
  P.Object(
      Name, [Get](C& O) -> TObject* { return (O.*Get)(); },
      [Set](C& O, TObject* V) { (O.*Set)(dynamic_cast<R*>(V)); });
}
