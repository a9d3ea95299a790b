/*
 * Turns arbitrary names into valid identifiers and gives them to components, adding a number when
 * a name is refused.
 */
#include "reports/output/QelUtil.h"

#include "framework/rtl/SysUtils.h"
#include "reports/output/OlmUtil.h"

std::string StripClassPrefix(const std::string& Name) {
  // The size tests keep the result from being empty: "TQelPage" gives "Page", "TQEL" alone falls
  // through to give "QEL", and "T" stays.
  if (Name.size() > 4 && SameText(Name.substr(0, 4), "TQEL")) return Name.substr(4);
  if (Name.size() > 1 && (Name[0] == 'T' || Name[0] == 't')) return Name.substr(1);
  return Name;
}

std::string MakeIdentifier(const std::string& Name, bool Strip) {
  std::string S = Strip ? StripClassPrefix(Name) : Name;
  for (size_t I = 0; I < S.size(); ++I) {
    const char C = S[I];
    const bool Letter = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
    const bool Digit = C >= '0' && C <= '9';
    // A digit is replaced only in first place, so "1st Page2" becomes "_st_Page2".
    if (!(Letter || (I > 0 && Digit))) S[I] = '_';
  }
  return S;
}

bool TrySetName(TComponent* Component, const std::string& Name) {
  if (IsBlank(Name) || !IsValidIdent(Name)) return false;
  try {
    Component->SetName(Name);
  } catch (const EComponentError&) {
    return false;
  }
  return true;
}

bool SetUniqueName(TComponent* Component, const std::string& Name, bool Strip) {
  const std::string Ident = MakeIdentifier(Name, Strip);
  // An unusable name must be turned away here, since the loop below ends only when a name is
  // accepted.
  if (IsBlank(Ident) || !IsValidIdent(Ident)) return false;
  if (TrySetName(Component, Ident)) return true;
  for (Integer N = 1;; ++N)
    if (TrySetName(Component, Ident + std::to_string(N))) return true;
}

std::string TrimRightSpaces(const std::string& Text) { return TrimRightBlanks(Text); }
