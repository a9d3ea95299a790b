/*
 * Carries calls from compiled expressions to registered objects. Values lie as packed byte cells
 * on a TStack; BuildArgs describes the cells of one call without copying them, so an object reads
 * and writes its arguments in place through the EasyArg functions. Classes are entered in one
 * shared registry, where TVmxCoder turns names into numbers and TVmxSolver turns those numbers
 * back into calls on its own instances. Classes must be registered before a solver is built, since
 * its constructor creates the instances of the unnamed classes, the function libraries.
 */
#include "engine/language/Vmx02.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/VmxServices.h"
#include "framework/rtl/SysUtils.h"

namespace {

const char* const OverflowText = "Divo Stack Overflow";
const char* const UnderflowText = "Divo Stack Underflow";
const char* const UnknownText = "Unknown Error in Divo Stack";

// Puts the number together byte by byte, lowest first, so neither the alignment of P nor the byte
// order of the machine matters. The bytes 2C 01 00 00 give 300.
Integer ReadI32(const Byte* P) {
  Cardinal V = static_cast<Cardinal>(P[0]) | (static_cast<Cardinal>(P[1]) << 8) |
               (static_cast<Cardinal>(P[2]) << 16) | (static_cast<Cardinal>(P[3]) << 24);
  return static_cast<Integer>(V);
}

void WriteI32(Byte* P, Integer Value) {
  const Cardinal V = static_cast<Cardinal>(Value);
  P[0] = static_cast<Byte>(V);
  P[1] = static_cast<Byte>(V >> 8);
  P[2] = static_cast<Byte>(V >> 16);
  P[3] = static_cast<Byte>(V >> 24);
}

}  // namespace

// ---- TStack ----------------------------------------------------------------------------------------

TStack::TStack() : FBase(new Byte[EasyStackCapacity]()), FTop(FBase) {}

TStack::~TStack() { delete[] FBase; }

// Called before anything is written, so an overflow leaves the stack as it was. One byte always
// stays free, which keeps FTop inside the buffer; SetTop has the same upper limit.
void TStack::Need(Integer Size) {
  // At most Capacity - 1 bytes are ever in use.
  if (Size < 0 || Used() + Size >= Capacity) throw EEasyStackOverflow(OverflowText);
}

void TStack::Have(Integer Size) const {
  if (Size < 0 || Used() < Size) throw EEasyStackUnderflow(UnderflowText);
}

void TStack::PushBytes(const void* P, Integer Size) {
  Need(Size);
  std::memcpy(FTop, P, static_cast<std::size_t>(Size));
  FTop += Size;
}

// Lowers the top first and copies from there. The bytes stay in the buffer until a later push
// overwrites them.
void TStack::PopBytes(void* P, Integer Size) {
  Have(Size);
  FTop -= Size;
  std::memcpy(P, FTop, static_cast<std::size_t>(Size));
}

// The low half goes first and the high half lies above it, which makes the cell one 64-bit number
// with its lowest byte first. PopInt64 and PushReal depend on this order.
void TStack::PushInt64(Integer Lo, Integer Hi) {
  Byte B[8];
  WriteI32(B, Lo);
  WriteI32(B + 4, Hi);
  PushBytes(B, 8);
}

void TStack::PushWord(SmallInt Value) {
  const Word V = static_cast<Word>(Value);
  const Byte B[2] = {static_cast<Byte>(V), static_cast<Byte>(V >> 8)};
  PushBytes(B, 2);
}

void TStack::PushInt(Integer Value) {
  Byte B[4];
  WriteI32(B, Value);
  PushBytes(B, 4);
}

// Moves the bit pattern and not a converted value, so PopReal gives back exactly the same number.
void TStack::PushReal(Double Value) {
  UInt64 Bits;
  std::memcpy(&Bits, &Value, 8);
  PushInt64(static_cast<Integer>(static_cast<Cardinal>(Bits)),
            static_cast<Integer>(static_cast<Cardinal>(Bits >> 32)));
}

// A text cell is, from bottom to top, a block of fixed size, the block size and the text length.
// "abc" takes a whole block, zero-filled after the 3 characters, with 3 in the top word.
void TStack::PushShortText(std::string_view S) {
  S = S.substr(0, ShortStrMaxLen);
  // Asks for the block and both size words together, so the two PushInt calls below cannot fail
  // with half a cell written.
  Need(EasyTextBlockSize + 8);
  std::memset(FTop, 0, EasyTextBlockSize);
  std::memcpy(FTop, S.data(), S.size());
  FTop += EasyTextBlockSize;
  PushInt(EasyTextBlockSize);
  PushInt(static_cast<Integer>(S.size()));
}

// Joins text lines into one text cell, which may be larger than the usual block. A hard break
// becomes CR LF, a soft one a space, and others add nothing: "ab" hard, "cd" soft, "ef" gives
// "ab\r\ncd ef", 9 characters and a zero.
void TStack::PushLines(const TTextLine* Lines) {
  // The cell needs its block (text, zero byte, padding to 256) and the two size words.
  const Integer Avail = Capacity - 1 - Used() - 8;
  if (Avail < EasyTextBlockSize) throw EEasyStackOverflow(OverflowText);
  Integer Len = 0;
  for (; Lines; Lines = Lines->Next) {
    const std::string T = TextLineText(Lines);
    const Integer EndLen = Lines->Break == TextBreakHard ? 2 : Lines->Break == TextBreakSoft ? 1 : 0;
    // The extra 1 keeps room for the closing zero. A line that does not fit whole ends the text
    // there; no line is cut in the middle.
    if (Len + static_cast<Integer>(T.size()) + EndLen + 1 > Avail) break;
    std::memcpy(FTop + Len, T.data(), T.size());
    Len += static_cast<Integer>(T.size());
    if (Lines->Break == TextBreakHard) {
      FTop[Len++] = '\r';
      FTop[Len++] = '\n';
    } else if (Lines->Break == TextBreakSoft) {
      FTop[Len++] = ' ';
    }
  }
  FTop[Len++] = 0;
  const Integer Size = std::max(Len, EasyTextBlockSize);
  if (Size > Len) std::memset(FTop + Len, 0, static_cast<std::size_t>(Size - Len));
  FTop += Size;
  PushInt(Size);
  // The length word repeats the block size and not the text length, so readers must look for the
  // zero byte to find the end.
  PushInt(Size);
}

void TStack::PopInt64(Int64& Value) {
  Byte B[8];
  PopBytes(B, 8);
  Value = static_cast<Int64>(static_cast<UInt64>(static_cast<Cardinal>(ReadI32(B))) |
                             (static_cast<UInt64>(static_cast<Cardinal>(ReadI32(B + 4))) << 32));
}

SmallInt TStack::PopWord(SmallInt& Value) {
  Byte B[2];
  PopBytes(B, 2);
  Value = static_cast<SmallInt>(static_cast<Word>(B[0] | (B[1] << 8)));
  return Value;
}

void TStack::PopInt(Integer& Value) {
  Byte B[4];
  PopBytes(B, 4);
  Value = ReadI32(B);
}

void TStack::PopReal(Double& Value) {
  Int64 Bits;
  PopInt64(Bits);
  std::memcpy(&Value, &Bits, 8);
}

// Reads the length from the top word and the block size from the one below. Both checks come
// before the top moves, so an error leaves the cell in place. The text ends at the first zero
// byte, at the stored length or at ShortStrMaxLen, whichever comes first.
void TStack::PopText(std::string& S) {
  Have(8);
  const Integer Length = ReadI32(FTop - 4);
  const Integer Size = ReadI32(FTop - 8);
  if (Size < 0 || Used() - 8 < Size) throw EEasyStackUnderflow(UnderflowText);
  FTop -= 8;
  FTop -= Size;
  const Integer N = std::clamp<Integer>(std::min(Length, Size), 0, ShortStrMaxLen);
  const void* Zero = std::memchr(FTop, 0, static_cast<std::size_t>(N));
  const Integer Cut = Zero ? static_cast<Integer>(static_cast<const Byte*>(Zero) - FTop) : N;
  S.assign(reinterpret_cast<const char*>(FTop), static_cast<std::size_t>(Cut));
}

// Moves the top without touching any bytes; a position outside the buffer is refused.
void TStack::SetTop(Byte* P) {
  if (P < FBase || P > FBase + Capacity - 1) throw EEasyStackError(UnknownText);
  FTop = P;
}

// Describes the cells of a call from the top downwards. Signature[0] is the result and the rest
// are parameters; in Args, item 0 is the result, item 1 the object and the parameters start at
// item 2. With two parameters the order from the top is item 3, 2, 1, 0. FTop does not move, and
// the pointers are good only until those cells are overwritten.
void TStack::BuildArgs(const TEasyMemberSignature& Signature, TEasyArgs& Args) {
  Args = TEasyArgs();
  const Integer ParamCount = Signature.empty() ? 0 : static_cast<Integer>(Signature.size()) - 1;
  // Two of the argument places belong to the result and the object.
  if (ParamCount > MaxEasyArgs - 2) throw EEasyStackError(UnknownText);
  Byte* P = FTop;
  // Steps down over one part of a cell and refuses to go below the base, which also covers a bad
  // block size read from the stack.
  auto Take = [&](Integer Size) -> Byte* {
    if (Size < 0 || P - FBase < Size) throw EEasyStackError(UnknownText);
    P -= Size;
    return P;
  };
  // Walk i = ParamCount .. 1 (parameters), 0 (result); the object lies between them.
  auto Describe = [&](const TEasySignatureEntry& E, TEasyArg& A) {
    const Integer T = E.ValueType;
    if (T >= FirstClassId || T == 16) {
      A.Kind = 'I';
      A.Value = Take(4);
    } else if (T == 3) {
      A.Kind = 'R';
      A.Value = Take(8);
    } else if (T == 18) {
      A.Kind = 'S';
      // The same order as in PopText: length, block size, block. The address of the length is kept
      // so that SetEasyArgText can change it in place.
      A.Length = Take(4);
      const Integer Size = ReadI32(Take(4));
      A.Value = Take(Size);
    } else if (T == 0) {
      A.Kind = ' ';
      A.Value = nullptr;
    } else {
      throw EEasyStackError(UnknownText);
    }
    A.Mode = ' ';
    // A by-reference cell has two more bytes under its value; they are passed over so that the
    // next cell starts in the right place.
    if (E.ByRef) {
      Take(2);
      A.Mode = 'V';
    }
  };
  for (Integer i = ParamCount; i >= 1; --i) Describe(Signature[static_cast<std::size_t>(i)], Args.Items[i + 1]);
  // The object is described as an ordinary four-byte cell, as for a value of a class type.
  Describe(TEasySignatureEntry{0, FirstClassId}, Args.Items[1]);
  if (!Signature.empty()) Describe(Signature[0], Args.Items[0]);
}

// ---- Argument cells ----------------------------------------------------------------------------------

Integer EasyArgInt(const TEasyArg& A) { return A.Value ? ReadI32(A.Value) : 0; }

void SetEasyArgInt(const TEasyArg& A, Integer Value) {
  if (A.Value) WriteI32(A.Value, Value);
}

Double EasyArgReal(const TEasyArg& A) {
  Double D = 0;
  if (A.Value) std::memcpy(&D, A.Value, 8);
  return D;
}

void SetEasyArgReal(const TEasyArg& A, Double Value) {
  if (A.Value) std::memcpy(A.Value, &Value, 8);
}

// Limited by the length word and by the first zero byte, because cells made by PushLines store
// their block size as the length.
std::string EasyArgText(const TEasyArg& A) {
  if (!A.Value || !A.Length) return {};
  const Integer N = std::clamp<Integer>(ReadI32(A.Length), 0, ShortStrMaxLen);
  const void* Zero = std::memchr(A.Value, 0, static_cast<std::size_t>(N));
  const Integer Cut = Zero ? static_cast<Integer>(static_cast<const Byte*>(Zero) - A.Value) : N;
  return std::string(reinterpret_cast<const char*>(A.Value), static_cast<std::size_t>(Cut));
}

// Writes into the caller's cell, cut to ShortStrMaxLen. The zero and the length word are both
// renewed, since readers use both.
void SetEasyArgText(const TEasyArg& A, std::string_view S) {
  if (!A.Value || !A.Length) return;
  S = S.substr(0, ShortStrMaxLen);
  std::memcpy(A.Value, S.data(), S.size());
  A.Value[S.size()] = 0;
  WriteI32(A.Length, static_cast<Integer>(S.size()));
}

// ---- Object classes ----------------------------------------------------------------------------------

void TEasyObjectClass::Member(Integer No, TMemberAttributes& Attr) const {
  if (No >= 1 && No <= MemberCount()) Attr = Members[static_cast<std::size_t>(No - 1)];
  else Attr = TMemberAttributes();
}

// The id follows from the place in the list: the third class registered gets FirstClassId + 2. Ids
// therefore depend on the order of registration.
Integer TEasyObjectClasses::RegisterClass(TEasyObjectClass* C) {
  FList.push_back(C);
  NameStateChanged();
  return FirstClassId + static_cast<Integer>(FList.size()) - 1;
}

// Compares without regard to case and returns the first match; 0 means that there is none.
Integer TEasyObjectClasses::FindClass(std::string_view Name) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (CompareText(FList[i]->Name, Name) == 0) return FirstClassId + static_cast<Integer>(i);
  return 0;
}

TEasyObjectClass* TEasyObjectClasses::ClassById(Integer Id) const {
  if (Id < FirstClassId || Id >= FirstClassId + ClassCount()) return nullptr;
  return FList[static_cast<std::size_t>(Id - FirstClassId)];
}

// Attr is reset on failure too, so callers that ignore the result, as TVmxCoder does, never see
// old values.
bool TEasyObjectClasses::GetMemberAttributes(Integer ClassId, Integer MemberNo,
                                             TMemberAttributes& Attr) const {
  TEasyObjectClass* C = ClassById(ClassId);
  if (!C || MemberNo < 1 || MemberNo > C->MemberCount()) {
    Attr = TMemberAttributes();
    return false;
  }
  C->Member(MemberNo, Attr);
  return true;
}

// Built on first use, so classes can register from static initializers in any order.
TEasyObjectClasses& ObjectClasses() {
  static TEasyObjectClasses Registry;
  return Registry;
}

// ---- TVmxCoder ---------------------------------------------------------------------------------------

void TVmxCoder::AppendOp3(std::string& Code, Byte Op, Word Value) {
  Code += static_cast<char>(Op);
  Code += static_cast<char>(Value & 0xFF);
  Code += static_cast<char>(Value >> 8);
}

// Replaces Code, where AppendOp3 adds to it. The length of the list counts, so a zero slot or
// field byte does not end the text.
void TVmxCoder::FieldRefCode(Byte Slot, SmallInt FieldNo, std::string& Code) {
  const Word F = static_cast<Word>(FieldNo);
  Code.assign({static_cast<char>(185), static_cast<char>(Slot), static_cast<char>(F & 0xFF),
               static_cast<char>(F >> 8)});
}

namespace {
bool MemberNamed(const TMemberAttributes& M, std::string_view Name) {
  // An empty alias is skipped, or an empty name would match each member that has none.
  return CompareText(M.Name, Name) == 0 || (!M.Alias.empty() && CompareText(M.Alias, Name) == 0);
}
}  // namespace

// Searches the unnamed classes only. The code is the class's place times 100 plus the member's
// place, both from 0: the fifth member of the third class gives 204. The loop counts all classes,
// named ones too, so the place matches the class id.
Word TVmxCoder::FindClassFunction(std::string_view Name) {
  const TEasyObjectClasses& R = ObjectClasses();
  for (Integer Id = FirstClassId; Id < FirstClassId + R.ClassCount(); ++Id) {
    const TEasyObjectClass* C = R.ClassById(Id);
    if (!C->Name.empty()) continue;
    // Members of a library are numbered below 100 by the encoding.
    const Integer Count = std::min<Integer>(C->MemberCount(), 100);
    for (Integer i = 0; i < Count; ++i)
      if (MemberNamed(C->Members[static_cast<std::size_t>(i)], Name))
        return static_cast<Word>((Id - FirstClassId) * 100 + i);
  }
  return 0;
}

// Unlike the function codes, member numbers start at 1, which leaves 0 to mean "not found".
Word TVmxCoder::FindMember(SmallInt ClassId, std::string_view Name) {
  const TEasyObjectClass* C = ObjectClasses().ClassById(ClassId);
  if (!C) return 0;
  for (Integer i = 0; i < C->MemberCount(); ++i)
    if (MemberNamed(C->Members[static_cast<std::size_t>(i)], Name)) return static_cast<Word>(i + 1);
  return 0;
}

void TVmxCoder::GetMemberAttributes(SmallInt ClassId, SmallInt MemberNo, TMemberAttributes& Attr) {
  ObjectClasses().GetMemberAttributes(ClassId, MemberNo, Attr);
}

bool TVmxCoder::IsValidMember(SmallInt ClassId, SmallInt MemberNo) {
  const TEasyObjectClass* C = ObjectClasses().ClassById(ClassId);
  return C && MemberNo >= 1 && MemberNo <= C->MemberCount();
}

// ---- TVmxSolver --------------------------------------------------------------------------------------

TVmxSolver::TVmxSolver(Word ASessionNo) : SessionNo(ASessionNo), Stack(new TStack) {
  const TEasyObjectClasses& R = ObjectClasses();
  // One instance for each unnamed class, since functions are called without an object of their
  // own; CallClassFunction finds it by its class.
  for (Integer Id = FirstClassId; Id < FirstClassId + R.ClassCount(); ++Id)
    if (R.ClassById(Id)->Name.empty()) CreateInstance(static_cast<SmallInt>(Id));
}

TVmxSolver::~TVmxSolver() {
  // The instances go first, while the stack still exists.
  FInstances.clear();
  delete Stack;
}

// The solver owns the new object. Its handle is its place in the list counted from 1, which is how
// CallInstance finds it again; 0 means that the class is unknown or gave no object.
Integer TVmxSolver::CreateInstance(SmallInt ClassId) {
  TEasyObjectClass* C = ObjectClasses().ClassById(ClassId);
  if (!C) return 0;
  std::unique_ptr<TEasyObject> Obj(C->NewInstance());
  if (!Obj) return 0;
  Obj->ClassId = ClassId;
  Obj->Handle = static_cast<SmallInt>(FInstances.size() + 1);
  FInstances.push_back(std::move(Obj));
  return static_cast<Integer>(FInstances.size());
}

SmallInt TVmxSolver::FindClass(std::string_view Name) const {
  return static_cast<SmallInt>(ObjectClasses().FindClass(Name));
}

// Returns the oldest instance of the class; for a library that is the one made by the constructor.
TEasyObject* TVmxSolver::InstanceOfClass(SmallInt ClassId) const {
  for (const auto& I : FInstances)
    if (I->ClassId == ClassId) return I.get();
  return nullptr;
}

SmallInt TVmxSolver::ClassOfInstance(Integer Handle) const {
  if (Handle < 1 || Handle > InstanceCount()) return 0;
  return FInstances[static_cast<std::size_t>(Handle - 1)]->ClassId;
}

// The common way into an object for calls and assignments. Handle and member number are checked
// before the object sees them, and a bad one gives 0 without a call. Assign is 0 for a call and 1
// for an assignment.
Integer TVmxSolver::CallInstance(Integer Handle, Integer MemberNo, Byte Flag, const TEasyArgs& Args,
                                 Byte Assign) {
  if (Handle < 1 || Handle > InstanceCount()) return 0;
  TEasyObject* Obj = FInstances[static_cast<std::size_t>(Handle - 1)].get();
  if (!TVmxCoder::IsValidMember(Obj->ClassId, static_cast<SmallInt>(MemberNo))) return 0;
  return Obj->Call(MemberNo, Args, Flag, Assign);
}

// Undoes the numbering of FindClassFunction: 204 / 100 is the third class, and 204 % 100 + 1 is
// member 5.
Integer TVmxSolver::CallClassFunction(SmallInt Code, TEasyArgs Args, Byte Flag) {
  TEasyObject* Lib = InstanceOfClass(static_cast<SmallInt>(Code / 100 + FirstClassId));
  if (!Lib) return 0;
  return CallInstance(Lib->Handle, Code % 100 + 1, Flag, Args, 0);
}

Integer TVmxSolver::CallMember(Integer Handle, Integer MemberNo, Byte Flag, TEasyArgs Args) {
  return CallInstance(Handle, MemberNo, Flag, Args, 0);
}

Integer TVmxSolver::AssignMember(Integer Handle, Integer MemberNo, Byte Flag, TEasyArgs Args) {
  return CallInstance(Handle, MemberNo, Flag, Args, 1);
}

void TVmxSolver::ClassFunctionAttributes(SmallInt Code, TMemberAttributes& Attr) const {
  ObjectClasses().GetMemberAttributes(Code / 100 + FirstClassId, Code % 100 + 1, Attr);
}

void TVmxSolver::MemberAttributes(SmallInt ClassId, SmallInt MemberNo, TMemberAttributes& Attr) const {
  ObjectClasses().GetMemberAttributes(ClassId, MemberNo, Attr);
}
