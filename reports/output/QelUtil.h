// QelUtil: the report engine's name and text functions: class-prefix stripping, identifiers made
// from names, and giving components unique names ("svarPage", "svarPage1" ...).
#pragma once

#include <string>

#include "framework/rtl/Components.h"

std::string StripClassPrefix(const std::string& Name);
std::string MakeIdentifier(const std::string& Name, bool Strip);
// False when the name is blank, not an identifier, or refused by the component (EComponentError).
bool TrySetName(TComponent* Component, const std::string& Name);
bool SetUniqueName(TComponent* Component, const std::string& Name, bool Strip);
std::string TrimRightSpaces(const std::string& Text);
