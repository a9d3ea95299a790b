/*
 * Answers class questions by walking the chain of static TClassInfo records from an object's own
 * class up to TObject, whose null Parent ends the walk; names match case-insensitively, TClassInfo
 * pointers by identity.
 */
#include "framework/rtl/Object.h"

#include <strings.h>

const TClassInfo* TObject::StaticClassInfo() {
  static const TClassInfo info{"TObject", nullptr};
  return &info;
}

bool TObject::ClassNameIs(const std::string& name) const {
  return strcasecmp(ClassInfo()->Name, name.c_str()) == 0;
}

bool TObject::InheritsFrom(const std::string& name) const {
  for (const TClassInfo* c = ClassInfo(); c; c = c->Parent)
    if (strcasecmp(c->Name, name.c_str()) == 0) return true;
  return false;
}

bool TObject::InheritsFrom(const TClassInfo* cls) const {
  for (const TClassInfo* c = ClassInfo(); c; c = c->Parent)
    if (c == cls) return true;
  return false;
}
