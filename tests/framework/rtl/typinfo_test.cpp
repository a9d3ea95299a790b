/*
 * Checks that published properties can be read and written by name at run time, and that
 * registered classes can be found and created by name. Two static initialisers fill the shared
 * property and class tables before the tests run, so the tests mostly just look things up. Each
 * test builds its own component, passes it to the by-name functions, and then reads the C++ member
 * directly to see what the setter did. Lookup ignores case, which is why the same property appears
 * as "Tag" and "TAG".
 */
#include "framework/rtl/TypInfo.h"

#include <gtest/gtest.h>

#include "framework/rtl/Components.h"

namespace {

// A small class tree (TComponent publishes Name and Tag itself): TBaseCtl publishes Tag, Caption, Enabled and Width; TLabelCtl adds
// FocusControl (an object) and Ratio, and replaces Caption's setter with one that upper-cases.
class TBaseCtl : public TComponent {
  FW_CLASS(TBaseCtl, TComponent)
 public:
  explicit TBaseCtl(TComponent* owner) : TComponent(owner) {}
  std::string Caption;
  bool Enabled = true;
  int Width = 0;
  int WidthWrites = 0;
};

class TLabelCtl : public TBaseCtl {
  FW_CLASS(TLabelCtl, TBaseCtl)
 public:
  explicit TLabelCtl(TComponent* owner) : TBaseCtl(owner) {}
  TBaseCtl* FocusControl = nullptr;
  double Ratio = 0;
  const int Fixed = 7;
};

// Not registered anywhere: no published properties, not creatable by name.
class TPlainCtl : public TBaseCtl {
  FW_CLASS(TPlainCtl, TBaseCtl)
 public:
  using TBaseCtl::TBaseCtl;
};

class TFontLike : public TPersistent {
  FW_CLASS(TFontLike, TPersistent)
};

// The order of the calls here is part of what is tested: GetPropList reports a class's properties
// in the order they were published, after those of its ancestors.
const bool registered = [] {
  TPublisher<TBaseCtl>()
      .Field("Caption", &TBaseCtl::Caption)
      .Field("Enabled", &TBaseCtl::Enabled)
      .Prop("Width", tkInteger, [](TBaseCtl& c) { return Variant(c.Width); },
            [](TBaseCtl& c, const Variant& v) {
              c.Width = v.AsInteger();
              // Reached only once AsInteger has succeeded, so a value that fails to convert
              // changes neither Width nor this count.
              ++c.WidthWrites;
            });
  // "caption" differs from the ancestor's "Caption" only in case and still takes over its entry.
  // FocusControl's setter uses dynamic_cast, so an object that is not a TBaseCtl is stored as
  // null. Fixed has no setter, which makes it read-only.
  TPublisher<TLabelCtl>()
      .Prop("caption", tkLString, [](TLabelCtl& c) { return Variant(c.Caption); },
            [](TLabelCtl& c, const Variant& v) {
              std::string s = v.AsString();
              // toupper is undefined for negative values other than EOF, and char may be signed,
              // hence the cast to unsigned char first.
              for (char& ch : s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
              c.Caption = s;
            })
      .Object("FocusControl", [](TLabelCtl& c) -> TObject* { return c.FocusControl; },
              [](TLabelCtl& c, TObject* o) { c.FocusControl = dynamic_cast<TBaseCtl*>(o); })
      .Field("Ratio", &TLabelCtl::Ratio)
      .Prop("Fixed", tkInteger, [](TLabelCtl& c) { return Variant(c.Fixed); });
  RegisterClass<TBaseCtl>();
  RegisterClass<TLabelCtl>();
  RegisterClass<TFontLike>();
  return true;
}();

TEST(PublishedProps, ReadAndWriteByNameThroughTheAncestorChain) {
  TLabelCtl label(nullptr);
  TObject* obj = &label;
  SetPropValue(obj, "name", Variant("Label1"));
  EXPECT_EQ(label.Name(), "Label1");
  SetPropValue(obj, "TAG", Variant(12));
  EXPECT_EQ(label.Tag, 12);
  EXPECT_EQ(GetOrdProp(obj, "Tag"), 12);
  SetPropValue(obj, "Width", Variant("40"));  // text converts as a variant does
  EXPECT_EQ(label.Width, 40);
  EXPECT_EQ(GetPropValue(obj, "width").AsInteger(), 40);
  SetOrdProp(obj, "Enabled", 0);
  EXPECT_FALSE(label.Enabled);
  EXPECT_EQ(GetPropValue(obj, "Enabled").VType(), varBoolean);
  EXPECT_EQ(GetOrdProp(obj, "Enabled"), 0);
  // As an ordinal True is 1, although a Boolean variant converts to the Integer -1.
  SetOrdProp(obj, "Enabled", 1);
  EXPECT_EQ(GetOrdProp(obj, "Enabled"), 1);  // the ordinal of True
  SetFloatProp(obj, "Ratio", 0.25);
  EXPECT_DOUBLE_EQ(label.Ratio, 0.25);
  EXPECT_DOUBLE_EQ(GetFloatProp(obj, "RATIO"), 0.25);

  // The descendant's Caption replaces the ancestor's; a plain TBaseCtl keeps the ancestor's.
  SetStrProp(obj, "Caption", "abc");
  EXPECT_EQ(label.Caption, "ABC");
  TBaseCtl base(nullptr);
  SetStrProp(&base, "Caption", "abc");
  EXPECT_EQ(base.Caption, "abc");
  EXPECT_EQ(GetStrProp(&base, "caption"), "abc");

  // An unregistered descendant still sees its ancestors' properties.
  TPlainCtl plain(nullptr);
  SetPropValue(&plain, "Width", Variant(3));
  EXPECT_EQ(plain.Width, 3);
}

TEST(PublishedProps, UnknownReadOnlyAndObjectProperties) {
  TLabelCtl label(nullptr);
  TBaseCtl target(nullptr);
  EXPECT_TRUE(IsPublishedProp(&label, "focuscontrol"));
  EXPECT_FALSE(IsPublishedProp(&target, "FocusControl"));
  EXPECT_FALSE(IsPublishedProp(&label, "Color"));
  EXPECT_TRUE(IsPublishedProp(TLabelCtl::StaticClassInfo(), "Tag"));
  EXPECT_EQ(PropType(&label, "FocusControl"), tkClass);

  try {
    // A try block is used because the message is checked as well as the type; FAIL() is reached
    // only when nothing was thrown.
    GetPropValue(&label, "Color");
    FAIL();
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message, "Property Color does not exist");
  }
  // A null value would be accepted by TLabelCtl, but this object is a plain TBaseCtl, which has no
  // such property.
  EXPECT_THROW(SetPropValue(&target, "FocusControl", Variant()), EPropertyError);
  EXPECT_THROW(SetPropValue(&label, "Fixed", Variant(1)), EPropertyError);
  EXPECT_EQ(GetOrdProp(&label, "Fixed"), 7);
  EXPECT_TRUE(GetPropInfo(&label, "Fixed")->IsReadOnly());

  SetObjectProp(&label, "FocusControl", &target);
  EXPECT_EQ(label.FocusControl, &target);
  EXPECT_EQ(GetObjectProp(&label, "FOCUSCONTROL"), &target);
  // Read as a plain value, an object property gives Null even while it is set; the pointer itself
  // comes from GetObjectProp.
  EXPECT_TRUE(VarIsNull(GetPropValue(&label, "FocusControl")));
  SetPropValue(&label, "FocusControl", Unassigned());  // only nil is accepted as a plain value
  EXPECT_EQ(label.FocusControl, nullptr);
  EXPECT_THROW(SetPropValue(&label, "FocusControl", Variant(1)), EPropertyError);
  EXPECT_THROW(GetObjectProp(&label, "Width"), EPropertyError);
  // A failed conversion leaves the property unchanged and says why.
  EXPECT_THROW(SetPropValue(&label, "Width", Variant("wide")), EVariantTypeCastError);
  // Width starts at 0, so checking it alone would not reveal a setter that had written 0; the
  // count does.
  EXPECT_EQ(label.WidthWrites, 0);
}

TEST(PublishedProps, PropListInAncestorOrderWithOverridesInPlace) {
  std::vector<std::string> names;
  for (const TPropInfo* p : GetPropList(TLabelCtl::StaticClassInfo())) names.push_back(p->Name);
  // The override keeps the ancestor's third place but shows its own spelling, and is not listed
  // again among TLabelCtl's additions.
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "caption", "Enabled", "Width", "FocusControl",
                                             "Ratio", "Fixed"}));
  EXPECT_EQ(GetPropInfo(TLabelCtl::StaticClassInfo(), "Caption")->DeclaringClass, TLabelCtl::StaticClassInfo());
}

TEST(ClassRegistry, FindsByNameAndCreatesWithOwner) {
  const TRegisteredClass* cls = GetClass("tlabelctl");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->Info, TLabelCtl::StaticClassInfo());
  TComponent owner(nullptr);
  TObject* made = cls->Create(&owner);
  ASSERT_NE(dynamic_cast<TLabelCtl*>(made), nullptr);
  EXPECT_EQ(static_cast<TComponent*>(dynamic_cast<TLabelCtl*>(made))->Owner(), &owner);
  EXPECT_EQ(owner.ComponentCount(), 1);

  // This class is not a component and is created without an owner, so the test deletes it itself.
  TObject* font = FindClass("TFontLike").Create(nullptr);
  EXPECT_TRUE(font->ClassNameIs("TFontLike"));
  delete font;

  EXPECT_EQ(GetClass("TPlainCtl"), nullptr);
  try {
    FindClass("TPlainCtl");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message, "Class TPlainCtl not found");
  }
  // Registering again is harmless.
  RegisterClass<TLabelCtl>();
  // The entry keeps its address, so a pointer obtained before the second registration still refers
  // to the current one.
  EXPECT_EQ(GetClass("TLabelCtl"), cls);
}

// Event properties travel type-erased: read back as the handler's own type, cleared by an empty
// value, and refused when the handler has another type.
class TEventCtl : public TComponent {
  FW_CLASS(TEventCtl, TComponent)
 public:
  using TEvent = std::function<void(TObject*, std::string&)>;
  explicit TEventCtl(TComponent* AOwner) : TComponent(AOwner) {}
  TEvent OnCheck;
  TNotifyEvent OnReadOnly;
};

// OnReadOnly is described by hand with just a getter, and the absent setter is what makes
// IsReadOnly() true.
const bool kEventCtlPublished = [] {
  TPublisher<TEventCtl>().Event("OnCheck", &TEventCtl::OnCheck);
  TPropInfo readOnly;
  readOnly.Name = "OnReadOnly";
  readOnly.Kind = tkMethod;
  // The cast is valid because the property is registered for TEventCtl, so lookup finds it on that
  // class or a descendant. The std::any holds a copy of the handler.
  readOnly.GetMethod = [](TObject* o) { return std::any(static_cast<TEventCtl*>(o)->OnReadOnly); };
  RegisterPublishedProp(TEventCtl::StaticClassInfo(), std::move(readOnly));
  return true;
}();

TEST(PublishedEvents, ReadAndWrittenByNameAsTheirOwnType) {
  TEventCtl c(nullptr);
  EXPECT_EQ(PropType(&c, "oncheck"), tkMethod);
  EXPECT_FALSE(GetEventProp<TEventCtl::TEvent>(&c, "OnCheck"));
  // The lambda must be wrapped in TEvent: a bare one would put its own closure type into the
  // std::any, which would not match the property's type.
  SetMethodProp(&c, "OnCheck", TEventCtl::TEvent([](TObject*, std::string& s) { s = "seen"; }));
  ASSERT_TRUE(c.OnCheck);
  auto handler = GetEventProp<TEventCtl::TEvent>(&c, "OnCheck");
  std::string text;
  handler(nullptr, text);
  EXPECT_EQ(text, "seen");
  // Another type is refused and leaves the handler; a missing or differently typed read is empty.
  EXPECT_THROW(SetMethodProp(&c, "OnCheck", TNotifyEvent([](TObject*) {})), EPropertyError);
  EXPECT_TRUE(c.OnCheck);
  EXPECT_FALSE(GetEventProp<TNotifyEvent>(&c, "OnCheck"));
  EXPECT_FALSE(GetEventProp<TNotifyEvent>(&c, "OnMissing"));
  EXPECT_FALSE(GetEventProp<TNotifyEvent>(nullptr, "OnCheck"));
  SetMethodProp(&c, "OnCheck", std::any());
  EXPECT_FALSE(c.OnCheck);
  EXPECT_TRUE(GetPropInfo(&c, "OnReadOnly")->IsReadOnly());
  // Even an empty value, which clears OnCheck above, is refused here.
  EXPECT_THROW(SetMethodProp(&c, "OnReadOnly", std::any()), EPropertyError);
  // GetMethodProp throws for a property that is not an event or does not exist, where GetEventProp
  // returns an empty handler.
  EXPECT_THROW(GetMethodProp(&c, "Name"), EPropertyError);
  EXPECT_THROW(GetMethodProp(&c, "Missing"), EPropertyError);
}

}  // namespace
