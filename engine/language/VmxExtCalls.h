// Calls into procedures of outside shared libraries from the script's byte code (factor 231).
//
// The registry names each procedure by a 1-based function number: its library, its exported name
// and its signature -- one result letter, then two characters per parameter: "V" (by reference) or
// a blank, and the parameter's type letter: "S" zero-terminated text, "R" 64-bit float, "I" 32-bit
// integer. Libraries are loaded when a procedure of theirs is first called and stay loaded until
// UnloadAll (at shutdown). No script construct declares a procedure, so in this system the
// registry stays empty and a call by number finds nothing; a host may declare procedures.
//
// The call is made with the platform's C calling convention through libffi (the standard calling
// convention of 32-bit Windows, with its stack slots, has no counterpart on this platform).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/language/Vmx02.h"
#include "framework/os/System.h"
#include "framework/rtl/Types.h"

struct TExtFunction {
  std::string ProcName;   // as exported by the library
  std::string Signature;  // result letter, then "V" or blank and a type letter per parameter
  Integer LibraryIndex = 0;  // index in TFunctionList::Libraries
  void* Address = nullptr;   // nil until bound
};

class TFunctionList {
 public:
  struct TLibraryItem {
    std::string Name;
    HMODULE Handle = nullptr;  // nil until every procedure of the library is bound
  };
  struct TNameItem {
    std::string Name;
    SmallInt Number = 0;
  };

  TFunctionList();
  virtual ~TFunctionList();

  Byte ClassId = 231;  // the byte-code number of outside calls
  std::vector<TLibraryItem> Libraries;  // sorted by name
  std::vector<TNameItem> Names;
  std::vector<std::unique_ptr<TExtFunction>> Functions;  // function number - 1

  // Declares a procedure (hosts and tests; no script construct does); its function number, 0 for a
  // signature that is not valid or a full registry.
  SmallInt Declare(const std::string& Library, const std::string& ProcName, const std::string& Signature);
  void ResetAddresses();
  void Clear();
  bool GetFunctionName(SmallInt Number, std::string& Name, Integer MaxLen) const;
};

class TExternalCalls {
 public:
  TExternalCalls();
  ~TExternalCalls();

  TFunctionList FunctionList;

  // 0 after the call returned, -1 when the procedure raised an exception, -2 when its address
  // could not be bound, -3 for a number that is not registered.
  Integer Call(SmallInt Number, const TEasyArgs& Block);
  bool IsExternal(SmallInt Number) const;
  bool GetFunctionName(SmallInt Number, std::string& Name) const;
  // Outside procedures have no member attributes: the record is left empty.
  void GetAttributes(SmallInt Number, TMemberAttributes& Attributes) const;
  bool BindLibrary(Integer Index);
  HMODULE LoadLibraryCached(const std::string& Name);
  void UnloadAll();
  Integer LoadedLibraryCount() const { return static_cast<Integer>(LoadedLibraries.size()); }

 private:
  struct TLoaded {
    std::string Name;
    HMODULE Handle = nullptr;
  };
  std::vector<TLoaded> LoadedLibraries;  // sorted by name, case-sensitive
};

// The process-wide object, from the first use until the program ends.
TExternalCalls& ExternalCalls();
