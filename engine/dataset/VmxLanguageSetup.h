// Gives the engine its native language: the relations' expressions, cursor conditions (filters and
// locates) and the SQL statements of a session are compiled and evaluated by it. A program calls
// InstallEngineLanguage once and InstallSessionLanguage for every session it opens (a database
// component's AfterConnect is the usual place).
#pragma once

#include <string>
#include <vector>

#include "framework/rtl/Types.h"

// Installs the language for the process. Every condition text compiled afterwards is appended to
// *Compiled when Compiled is not nil (tests watch what the components hand the engine).
void InstallEngineLanguage(std::vector<std::string>* Compiled = nullptr);
// Gives an open engine session its language and its session tables; nothing for an unknown number.
void InstallSessionLanguage(SmallInt Session);
