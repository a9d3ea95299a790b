/*
 * Carries script text out, and environment values and request bytes in, through three function
 * pointers that start as the process's own console and environment. Those output and environment
 * hooks work with zero-terminated strings, so the writers cut and copy their text before the call,
 * and CgiGetEnv reads into a fixed stack buffer that it closes itself. Parameter lookups walk a
 * process-wide binary tree in CollateText order. FreeCgiParams empties that tree without recursion
 * and then drops the named text blocks.
 */
#include "engine/language/VmxCgi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/language/VmxRamFiles.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/System.h"
#include "framework/os/TextFile.h"

namespace {

constexpr Integer EnvBufferSize = 256;  // 255 characters and the closing zero

struct CGIRec {
  std::string Name;
  std::string Value;
  std::unique_ptr<CGIRec> Left;
  std::unique_ptr<CGIRec> Right;
};

// The holder is allocated once and not deleted, so a call made during static destruction still
// finds a valid root.
std::unique_ptr<CGIRec>& ParamRoot() {
  static auto* Root = new std::unique_ptr<CGIRec>();
  return *Root;
}

// Frees a subtree bottom-up without recursing on the call stack: a degenerate tree can be deep.
void FreeTree(std::unique_ptr<CGIRec>& Root) {
  std::vector<std::unique_ptr<CGIRec>> Pending;
  if (Root) Pending.push_back(std::move(Root));
  while (!Pending.empty()) {
    std::unique_ptr<CGIRec> R = std::move(Pending.back());
    Pending.pop_back();
    // Children move out before R is destroyed; its destructor then meets two null pointers and
    // cannot recurse.
    if (R->Left) Pending.push_back(std::move(R->Left));
    if (R->Right) Pending.push_back(std::move(R->Right));
  }
}

}  // namespace

void ConsoleWrite(const char* Text) { StdOutWrite(Text, std::strlen(Text)); }

Integer EnvironmentLookup(const char* Name, char* Buffer, Integer /*Size*/) {
  bool Found = false;
  const std::string V = GetEnvironmentVariable(Name, &Found);
  if (!Found) {
    Buffer[0] = '\0';
    return 0;
  }
  // The value is copied to at most 255 bytes whatever size the caller names.
  const std::size_t N = std::min<std::size_t>(V.size(), EnvBufferSize - 1);
  std::memcpy(Buffer, V.data(), N);
  Buffer[N] = '\0';
  return static_cast<Integer>(N);
}

void ConsoleRead(char* Buffer, SmallInt Count) {
  if (Count <= 0) return;
  std::size_t Done = 0;
  while (Done < static_cast<std::size_t>(Count)) {
    const Integer N = StdInRead(Buffer + Done, static_cast<std::size_t>(Count) - Done);
    if (N <= 0) break;
    Done += static_cast<std::size_t>(N);
  }
}

TCgiOutputHook CgiOutputHook = ConsoleWrite;
TCgiEnvHook CgiEnvHook = EnvironmentLookup;
TCgiInputHook CgiInputHook = ConsoleRead;

std::string CgiGetEnv(const std::string& Name) {
  char Buffer[EnvBufferSize] = {};
  const Integer N = CgiEnvHook(Name.c_str(), Buffer, EnvBufferSize - 1);
  if (N <= 0) return {};
  // A replaced hook that claims more than it may have written is held to the buffer.
  Buffer[EnvBufferSize - 1] = '\0';
  return std::string(Buffer, std::min<std::size_t>(static_cast<std::size_t>(N), std::strlen(Buffer)));
}

void GetCgiParam(const std::string& Name, std::string& Value) {
  Value.clear();
  const CGIRec* R = ParamRoot().get();
  while (R != nullptr) {
    const Integer C = CollateText(Name, R->Name);
    if (C == 0) {
      Value = R->Value;
      break;
    }
    R = C < 0 ? R->Left.get() : R->Right.get();
  }
  // This runs whether or not a record was found.
  if (MatchWildcards(Name, "TEXT*", false)) SelectNamedText(Name);
}

void CgiWriteText(std::string_view Text) {
  // The copy supplies the closing zero that a string_view lacks; a zero inside the text ends it
  // early for the hook.
  const std::string S(Text.substr(0, ShortStrMaxLen));
  CgiOutputHook(S.c_str());
}

void CgiWriteLine(std::string_view Text) {
  CgiWriteText(Text);
  CgiOutputHook("\r\n");
}

void CgiWriteHtml(std::string_view Text) {
  for (const char Ch : Text.substr(0, ShortStrMaxLen)) CgiOutputHook(CharToHtmlEntity(Ch).c_str());
}

void FreeCgiParams() {
  FreeTree(ParamRoot());
  FreeNamedTexts();
}
