/*
 * Gives scripts numbered text files and routes each read, write, end test and close to the
 * console, a disk slot or the RAM text. Opening takes the lowest free slot and returns its index
 * plus one; closing empties the slot, so the same number may later stand for another file. Text is
 * UTF-16 on the script's side and Windows-1252 in the files, with the conversion done here.
 */
#include "engine/language/VmxUserText.h"

#include <array>
#include <memory>

#include "engine/language/VmxRamFiles.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/CodePage.h"
#include "framework/os/TextFile.h"

namespace {

constexpr Integer BadHandle = 37;
constexpr SmallInt NoFilePart = 26;

std::array<std::unique_ptr<TTextFile>, UserTextSlots>& Slots() {
  // Allocated once and never deleted, so program exit does not destroy the files: they are closed
  // through CloseUserText or CloseAllUserTexts.
  static auto* S = new std::array<std::unique_ptr<TTextFile>, UserTextSlots>();
  return *S;
}

// The console's two directions, opened on first use and never closed.
TTextFile& ConsoleIn() {
  static TTextFile* F = [] {
    auto* T = new TTextFile();
    T->OpenConsoleInput();
    return T;
  }();
  return *F;
}

TTextFile& ConsoleOut() {
  static TTextFile* F = [] {
    auto* T = new TTextFile();
    T->OpenConsoleOutput();
    return T;
  }();
  return *F;
}

// The open file of a disk slot, nullptr for an empty slot or a handle outside 1..3.
TTextFile* SlotFile(SmallInt Handle) {
  if (Handle < 1 || Handle > UserTextSlots) return nullptr;
  return Slots()[std::size_t(Handle - 1)].get();
}

std::string ShortText(std::u16string_view Text) {
  // The cut counts UTF-16 units and comes before the conversion.
  return Utf16ToCp1252(Text.substr(0, ShortStrMaxLen));
}

Integer WriteText(SmallInt Handle, std::u16string_view Text, bool Line) {
  const std::string S = ShortText(Text);
  if (Handle == UserTextRam) {
    if (Line) RamWriteLn(S);
    else RamWriteShort(S);
    return RamError;
  }
  TTextFile* F = Handle == UserTextConsole ? &ConsoleOut() : SlotFile(Handle);
  if (F == nullptr) return BadHandle;
  if (Line) {
    const DWORD E = F->WriteLn(S);
    // The console shows every line at once; a disk file keeps its buffer.
    return static_cast<Integer>(E != 0 || Handle != UserTextConsole ? E : F->Flush());
  }
  // A text without a line end is flushed for disk files too, unlike a whole line. A failed write
  // skips the flush and its error is returned.
  const DWORD E = F->Write(S);
  return static_cast<Integer>(E != 0 ? E : F->Flush());
}

}  // namespace

SmallInt OpenUserText(const std::string& FileName, Byte Mode, SmallInt& IoError) {
  const std::string Given = FileName.substr(0, ShortStrMaxLen);
  // The trimmed copy serves the name tests alone; a disk file is opened under the name as given.
  std::string Trimmed = Given;
  TrimBlanksShort(Trimmed);
  if (CollateText(Trimmed, RamTextName) == 0) {
    if (Mode == 1) RamReset();
    else RamRewrite();
    return UserTextRam;
  }
  std::string Dir, Base, Ext;
  SplitFileName(Trimmed, Dir, Base, Ext);
  if (Base.empty() && Ext.empty()) {
    IoError = NoFilePart;
    return 0;
  }
  auto& S = Slots();
  // The array size stands for "no free slot".
  std::size_t Free = S.size();
  for (std::size_t i = 0; i < S.size(); ++i) {
    if (!S[i]) {
      Free = i;
      break;
    }
  }
  if (Free == S.size()) return 0;
  auto F = std::make_unique<TTextFile>();
  const DWORD E = Mode == 1 ? F->Reset(Given) : Mode == 9 ? F->Append(Given) : F->Rewrite(Given);
  IoError = static_cast<SmallInt>(E);
  if (E != 0) {
    // A failed open reports no file and no error.
    IoError = 0;
    return 0;
  }
  // The slot is filled after a successful open, so a failed one destroys F and leaves the slot
  // free.
  S[Free] = std::move(F);
  return static_cast<SmallInt>(Free + 1);
}

Integer ReadUserText(SmallInt Handle, Byte Kind, std::u16string& Text, SmallInt Count) {
  std::string S;
  Integer Result = 0;
  if (Handle == UserTextRam) {
    if (Kind == 5) RamRead(S, Count);
    else RamGetLine(S);
    Result = RamError;
  } else {
    TTextFile* F = Handle == UserTextConsole ? &ConsoleIn() : SlotFile(Handle);
    if (F == nullptr) return BadHandle;
    const Integer N = Handle == UserTextConsole ? Count : std::min<Integer>(Count, ShortStrMaxLen);
    Result = static_cast<Integer>(Kind == 5 ? F->ReadChars(S, N) : F->ReadLine(S));
  }
  // Runs after a failed read as well, so characters that arrived before the error are kept.
  Text += Cp1252ToUtf16(S);
  return Result;
}

SmallInt EofUserText(SmallInt Handle) {
  if (Handle == UserTextRam) return RamEof() ? 1 : 0;
  TTextFile* F = Handle == UserTextConsole ? &ConsoleIn() : SlotFile(Handle);
  // Callers must compare with 1, since a bad handle also gives a non-zero result.
  if (F == nullptr) return BadHandle;
  return F->Eof() ? 1 : 0;
}

Integer CloseUserText(SmallInt Handle) {
  if (Handle == UserTextRam) {
    RamClose();
    return RamError;
  }
  if (Handle == UserTextConsole) return 0;
  TTextFile* F = SlotFile(Handle);
  if (F == nullptr) return BadHandle;
  const DWORD E = F->Close();
  // The slot is emptied even when closing fails, so the handle is gone either way and the error is
  // still returned.
  Slots()[std::size_t(Handle - 1)].reset();
  return static_cast<Integer>(E);
}

Integer WriteUserText(SmallInt Handle, std::u16string_view Text) { return WriteText(Handle, Text, false); }

Integer WriteLnUserText(SmallInt Handle, std::u16string_view Text) { return WriteText(Handle, Text, true); }

void CloseAllUserTexts() {
  for (SmallInt H = 1; H <= UserTextSlots; ++H) {
    if (SlotFile(H) != nullptr) CloseUserText(H);
  }
  ConsoleOut().Flush();
}
