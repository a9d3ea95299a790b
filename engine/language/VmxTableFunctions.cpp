// The script's functions over the open tables of the session: navigation, records by number,
// marks, locks and transactions, indexes and column information.
//
// The first argument is the table's slot. The functions work on the relation stored under the
// slot's handle in the relation list.
#include <algorithm>
#include <cmath>

#include "engine/language/VmxCursorHooks.h"
#include "engine/language/VmxExpression.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxFullText.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"
#include "framework/rtl/Exceptions.h"

namespace {

void SetNumber(TVmxVariant& R, Double X) { VmxVarSetReal(R, X); }
// Text from the storage layer is a Windows-1252 byte string, while script variants hold UTF-16, so
// table text is converted here on its way out. Script arguments take the reverse path through
// Utf16ToCp1252.
void SetWide(TVmxVariant& R, const std::string& S) { VmxVarSetWideStr(R, Cp1252ToUtf16(S)); }

// The type letter of a column type; types without a letter of their own get the closest one.
char TypeLetter(int Type) {
  // Indexed directly by the type number: type 0 gives 'C', type 3 gives 'F'. The string holds 14
  // letters, so the bound in the next line must change together with it.
  static const char Letters[] = "CSIFBJDMANLPRZ";
  if (Type >= 0 && Type < 14) return Letters[Type];
  switch (Type) {
    case vftInteger: return 'I';
    case vftWideString: return 'W';
    case vftWideMemo: return 'M';
    default: return 'F';
  }
}

// The name of an index: its file name without folder and extension.
std::string IndexName(const TVmxRelation& Rel, int Index) {
  // IndexCount itself is a valid position, so the loops over Indexes also run up to and including
  // it. A position out of range or without an index gives an empty name.
  if (Index < 0 || Index > Rel.IndexCount || Rel.Indexes[std::size_t(Index)] == nullptr) return {};
  std::string N = Rel.Indexes[std::size_t(Index)]->FileName;
  // The folder is removed before the extension is looked for, otherwise a dot in a folder name
  // would count as the extension's. "my.data/cust.ind" becomes "cust.ind" and then "cust"; without
  // an extension, "my.data/cust" still gives "cust".
  const std::size_t Slash = N.find_last_of("/\\");
  if (Slash != std::string::npos) N.erase(0, Slash + 1);
  const std::size_t Dot = N.rfind('.');
  if (Dot != std::string::npos) N.resize(Dot);
  return N;
}


}  // namespace

// Reads the sub-code, the opening bracket and the slot, then lets the matching case read its own
// arguments. The cases also run when nothing is executed, so each must consume its arguments in
// either mode and keep its effects on the table behind Exec. Leaving a case with break leads to
// the common end, which reads the closing bracket unless Closed is set; return skips that and is
// used when reading the arguments has failed.
void TVmxCoreSolver::TableFn(TVmxVariant& R) {
  Byte Sub = 0;
  if (!ReadU8(Sub)) return;
  TVmxVariant A;
  VmxVarSetReal(A, 0);
  if (!Expect(opOpen) || !Argument(vtVmxReal, A)) return;
  const Byte Slot = static_cast<Byte>(std::lround(A.AsReal()));
  TVmxTableAccess* Acc = Tables();
  const TRelationHandle H = Acc ? Acc->HandleOfSlot(Slot) : TRelationHandle(0);
  // Rel is set only if Acc exists and the slot is valid. As the check below leaves with error 58
  // when executing without a relation, code behind Exec can use both Acc and Rel without testing
  // them again.
  TVmxRelation* Rel = Acc && Acc->IsValidSlot(Slot) ? RelationList->GetRelation(H) : nullptr;
  const bool Exec = Executing();
  if (Exec && Rel == nullptr) {
    Error = 58;
    SetEngineErrorArgument(std::to_string(Slot));
    return;
  }
  // True if a table can be read: while executing, and in ModeFull when the slot happens to hold a
  // table. Functions that only report something use it in place of Exec.
  const bool Present = Exec ? true : Mode == ModeFull && Rel != nullptr;
  // The default result. A case that breaks early without setting R therefore yields 0.
  SetNumber(R, 0);
  bool Closed = false;  // the function read its own closing bracket
  TVmxVariant B, C;

  TVmxVariables* Vr = Vars();
  // A V (array variable without index list) or P (plain variable) argument after a comma: its
  // number, mapped to the running frame; error 51 when neither follows.
  auto variableArg = [&](Word& No, bool& IsArray) -> bool {
    if (!Expect(opComma)) return false;
    if (AtEnd() || (Peek() != opArrayElem && Peek() != opVar)) {
      if (Error <= 0) Error = 51;
      return false;
    }
    // An array variable is coded as its opcode, a two-byte number and a dimension byte; a plain
    // variable has no dimension byte. Both parts must be consumed or the next argument would be
    // read from the wrong place.
    IsArray = Peek() == opArrayElem;
    ++Pos;
    Word W = 0;
    Byte Dim = 0;
    if (!ReadU16(W) || (IsArray && !ReadU8(Dim))) return false;
    No = Vr ? Vr->AbsoluteVarNo(W) : W;
    return true;
  };
  // Gives the element type of an array variable, or -1 if there are no variables or the entry is
  // not an array. Callers use it both as a type check and as proof that the entry really is an
  // array.
  auto arrayType = [&](Word No) -> SmallInt {
    auto* A = Vr ? dynamic_cast<TVmxArrayVariable*>(Vr->EntryObject(No)) : nullptr;
    return A ? A->DataType : SmallInt(-1);
  };

  // Checks a column number, which counts from 1 to ColumnCount. On failure it keeps an error that
  // is already set, otherwise sets 14, and makes the result an empty text; the caller then only
  // has to break.
  auto column = [&](Integer Col) -> bool {
    if (Rel == nullptr || Col < 1 || Col > Rel->ColumnCount()) {
      if (Error <= 0) Error = 14;
      SetEngineErrorArgument(std::to_string(Col));
      SetWide(R, "");
      return false;
    }
    return true;
  };

  switch (Sub) {
    case 2:
    case 3:
    case 4:
    case 5:
      if (Exec) {
        SmallInt St = 0;
        // Sub-codes 2 and 3 go to FirstLastRecNo, 4 and 5 to NextPriorRecNo; the even one of each
        // pair passes true. The number counts only with status 0, otherwise the script gets 0.
        const Integer N = Sub <= 3 ? Rel->FirstLastRecNo(Sub == 2, St) : Rel->NextPriorRecNo(Sub == 4, St);
        SetNumber(R, St == 0 ? N : 0);
      }
      break;
    // Searches a key text in an index and returns a record number or 0. The optional arguments are
    // the index name and a flag that asks for an exact match.
    case 6: {
      if (!CommaArg(vtVmxWideString, B)) return;
      VmxVarSetWideStr(C, u"");
      OptArg(vtVmxWideString, C);
      TVmxVariant Exact;
      VmxVarSetReal(Exact, 0);
      OptArg(vtVmxReal, Exact);
      if (!Exec || Error >= 1) break;
      // Without an index name the search uses the relation's current index. The access order
      // itself is not changed by a search.
      Integer Index = Rel->CurrentIndex;
      if (!C.Text.empty()) {
        // The index whose name (its file name without folder and extension) collates equal.
        const std::string Want = Utf16ToCp1252(C.Text);
        // -1 means not found yet and also ends the loop at the first match. If it is still
        // negative afterwards, the name is unknown and error 36 carries it.
        Index = -1;
        for (int I = Rel->FirstIndex(); I <= Rel->IndexCount && Index < 0; ++I)
          if (Rel->Indexes[std::size_t(I)] != nullptr && CollateText(IndexName(*Rel, I), Want) == 0) Index = I;
        if (Index < 0) {
          Error = 36;
          SetEngineErrorArgument(Utf16ToCp1252(C.Text));
          break;
        }
      }
      if (!Rel->IndexReady(Index, false)) break;
      // The read lock covers the parsing of the key, the record count and the search. Code added
      // before UnlockRead must not leave the case, or the lock would stay.
      if (Rel->LockRead() != 0) {
        Error = 103;
        break;
      }
      Rel->ParseKeyText(Index, B.Text, Rel->KeyBuffer, ',', 0);
      // FindKey works on the relation's own key buffer, from which the found record number is read
      // later. The wanted key is copied first so that the exact comparison below still has it.
      const TVmxKeyBuffer Wanted = Rel->KeyBuffer;
      if (Rel->GetRecordCount() > 0) {
        const SmallInt F = Rel->Indexes[std::size_t(Index)]->FindKey(Rel->KeyBuffer);
        // FindKey gives 0 for a hit, 1 for no key found, and larger values as error codes. For 1
        // and above the record number is cleared.
        if (F > 1) Error = F;
        // Not found past the last key: no record.
        if (F != 0) Rel->KeyBuffer.SetRecNo(0);
      }
      Rel->UnlockRead();
      const TVmxKeyDesc& D = Rel->Indexes[std::size_t(Index)]->Description.KeyDesc;
      // Without the exact flag the key that FindKey stopped at is accepted even if it differs from
      // the wanted one. With the flag, a differing key leaves the result at 0.
      if (Exact.AsReal() == 0 || Rel->KeysEqual(Wanted, Rel->KeyBuffer, D)) SetNumber(R, Rel->KeyBuffer.RecNo());
      break;
    }
    case 7:
    case 8:
    case 9: {
      SmallInt Locked = 0;
      if (Exec) {
        // The lock is taken before the arguments are read, so an argument that itself looks at the
        // table is evaluated under the lock. Sub-code 7 only moves and takes the read lock; 8 and
        // 9 change the table and take the write lock.
        Locked = Sub == 7 ? Rel->LockRead() : Rel->LockWrite();
        // Lock failures come as negative codes and Error holds positive ones: -5 would be reported
        // as 5.
        if (Locked != 0) Error = static_cast<SmallInt>(-Locked);
      }
      VmxVarSetReal(C, 1);
      if (!CommaArg(vtVmxReal, B)) break;
      if (Sub != 7) OptArg(vtVmxReal, C);
      // The closing bracket is read here, before the table is touched, so that a malformed call
      // changes nothing. Closed keeps the common end from expecting a second bracket.
      Closed = true;
      if (!CloseArgs()) {
        // The lock must be released in the kind it was taken, which depends on the sub-code alone.
        if (Exec && Locked == 0) Sub == 7 ? Rel->UnlockRead() : Rel->UnlockWrite();
        return;
      }
      if (Exec && Locked == 0) {
        const Integer RecNo = static_cast<Integer>(std::lround(B.AsReal()));
        const bool Flag = C.AsReal() != 0;
        const Integer Count = Rel->GetRecordCount();
        // The right needed depends on the operation: 4 to delete, 1 to append, 2 to overwrite,
        // none to move. With 10 records, writing record 11 needs 1 and writing record 10 needs 2.
        // A missing right gives a null result and no error.
        const Word Need = Sub == 9 ? 4 : Sub == 8 ? (RecNo > Count ? 1 : 2) : 0;
        if ((Rel->Rights & Need) != Need) {
          VmxVarSetNull(R);
        } else if (RecNo == 0 && Sub != 7) {
          // Record number 0 cannot be written or deleted; only the move of sub-code 7 passes it on
          // to the relation.
          Error = 49;
        } else {
          Integer Res = 0;
          if (Sub == 7) {
            Res = Rel->GoToRecord(RecNo);
          } else if (Sub == 9) {
            Rel->SetCurrentRecNo(RecNo);
            bool Moved = false;
            Res = Rel->DeleteRecord(true, Flag, Moved, 0);
          } else if (RecNo > Count) {
            // A number beyond the record count means append, however far beyond it is. The
            // auto-increment value is drawn first, as AppendRecord comes directly after it.
            Rel->DrawAutoIncValue();
            Res = Rel->AppendRecord(Flag, 0);
          } else {
            // PostRecordInPlace gets no record number, so the relation must be positioned on the
            // target first.
            Rel->SetCurrentRecNo(RecNo);
            Res = PostRecordInPlace(*Rel, true);
          }
          // Some of these calls report failures as negative and some as positive codes, so the
          // sign is dropped for Error. On success the script gets the record number the relation
          // stands on after the operation.
          if (Res != 0) Error = static_cast<SmallInt>(Res < 0 ? -Res : Res);
          else SetNumber(R, Rel->CurrentRecNo());
        }
      }
      if (Exec && Locked == 0) Sub == 7 ? Rel->UnlockRead() : Rel->UnlockWrite();
      break;
    }
    case 10:
      if (Exec) SetNumber(R, Rel->GetRecordCount());
      break;
    case 11:
    case 12:
    case 13: {
      if (!CommaArg(vtVmxReal, B)) return;
      const Integer RecNo = static_cast<Integer>(std::lround(B.AsReal()));
      if (Sub == 11) {
        // When not executing, the marks are not consulted and the record number stands in as the
        // result.
        SetNumber(R, Exec ? (RelationIsMarked(H, RecNo) ? 1 : 0) : RecNo);
      } else {
        SetNumber(R, RecNo);
        // A record already marked is not marked again, so setting a mark twice is harmless and
        // leaves Error alone. Sub-codes 12 and 13 return the record number they were given.
        if (Exec && Sub == 12 && !RelationIsMarked(H, RecNo)) Error = RelationSetMark(H, RecNo);
        if (Exec && Sub == 13) RelationDelMark(H, RecNo);
      }
      break;
    }
    case 14:
      if (Exec) {
        Rel->ClearMarks();
        SetNumber(R, 1);
      }
      break;
    case 15:
      VmxVarSetReal(B, 0);
      OptArg(vtVmxReal, B);
      if (Exec) {
        // With 0 or no argument the count comes from the relation's own marks. Any other value
        // asks the cursor hook, and if none is installed the result stays 0.
        if (B.AsReal() == 0) SetNumber(R, RelationMarkCount(H));
        else if (InterpreterCursorHooks.MarkedRecordCount) SetNumber(R, InterpreterCursorHooks.MarkedRecordCount(H));
      }
      break;
    case 16:
    case 48: {
      std::string S;
      if (Present && Rel != nullptr) {
        if (Sub == 16) GetTableFileName(*Rel, S);
        else Rel->TableDirectory(S);
      }
      SetWide(R, S);
      break;
    }
    case 17:
    case 36:
    case 42: {
      if (!CommaArg(vtVmxReal, B)) return;
      // Whether the third argument was given has to be remembered, because C gets no default here.
      const bool HasC = OptArg(vtVmxReal, C);
      if (!Exec) break;
      const Integer Col = static_cast<Integer>(std::lround(B.AsReal()));
      if (!column(Col)) break;
      const int F = Rel->FieldNoOfColumn(Col);
      std::string S;
      if (Sub == 17) {
        Rel->DataFile->GetFieldNameOf(F, HasC && C.AsReal() == 1, S);
      } else if (Sub == 42) {
        // The text comes from the record buffer, so it shows the current record including changes
        // not yet written. 255 is passed as the length limit.
        Rel->DataFile->GetFieldText(Rel->RecordBuffer(), F, 255, S);
      } else {
        const TVmxFieldDesc& D = Rel->DataFile->Desc(F);
        S = std::string(1, TypeLetter(D.FieldType));
        // Only string columns carry their size, right-aligned to three places: size 20 adds " 20"
        // after the letter and size 5 adds two blanks and the 5.
        if (D.FieldType == vftString) {
          std::string N = std::to_string(D.Size);
          while (N.size() < 3) N.insert(N.begin(), ' ');
          S += N;
        }
        // A positive width pads with blanks or cuts: for a string column, width 1 leaves just the
        // type letter and width 6 appends two blanks. Width 0 or no width keeps the natural
        // length.
        const Integer W = HasC ? static_cast<Integer>(std::lround(C.AsReal())) : 0;
        if (W > 0) S.resize(static_cast<std::size_t>(W), ' ');
      }
      SetWide(R, S);
      break;
    }
    case 18:
      if (Exec) SetNumber(R, Rel->StartTransaction());
      break;
    case 19:
      if (Exec) SetNumber(R, Rel->CommitTransaction());
      break;
    case 20:
      if (Exec) SetNumber(R, Rel->RollbackTransaction());
      break;
    case 22:
      if (!CommaArg(vtVmxWideString, B)) return;
      if (Exec) {
        // An index is named as IndName gives it (without the file's extension) or by its file
        // name; the relation knows the latter and the names of the other orders.
        std::string Name = Utf16ToCp1252(B.Text);
        for (int I = Rel->FirstIndex(); I <= Rel->IndexCount; ++I)
          if (Rel->Indexes[std::size_t(I)] != nullptr && CollateText(IndexName(*Rel, I), Name) == 0) {
            // A match is replaced by the full file name. Without a match the loop leaves Name as
            // the script gave it, which lets the relation resolve its other orders.
            Name = Rel->Indexes[std::size_t(I)]->FileName;
            break;
          }
        Rel->SetAccessOrderByName(Name);
        // The result is the access order in force after the call, so the script can tell from it
        // which order was really chosen.
        SetNumber(R, Rel->GetAccessIndex());
      }
      break;
    case 23:
      if (Exec) SetNumber(R, Rel->RebuildIndexes());
      break;
    case 25:
      // Tests only for a relation, not for execution, so the current record number is also given
      // when the expression is merely evaluated.
      if (Rel != nullptr) SetNumber(R, Rel->CurrentRecNo());
      break;
    case 27: {
      if (!CommaArg(vtVmxReal, B)) return;
      // The second argument is read only to move past it; the name does not depend on it.
      OptArg(vtVmxReal, C);
      if (!Exec) break;
      SetWide(R, IndexName(*Rel, static_cast<int>(std::lround(B.AsReal()))));
      break;
    }
    case 28: {
      if (!CommaArg(vtVmxReal, B)) return;
      VmxVarSetReal(C, 0);
      OptArg(vtVmxReal, C);
      if (!Exec) break;
      const Integer I = static_cast<Integer>(std::lround(B.AsReal()));
      const Integer Flags = static_cast<Integer>(std::lround(C.AsReal()));
      std::string S;
      // The range test must come first, since IndexReady gets the number unchecked. Bit 1 of the
      // flags is passed inverted and bit 2 as it is: flags 0 pass true and false, flags 3 pass
      // false and true. An unusable index gives an empty text.
      if (I >= 0 && I <= Rel->IndexCount && Rel->IndexReady(I, false))
        Rel->GetIndexSpecification(I, (Flags & 1) == 0, S, (Flags & 2) != 0, false);
      SetWide(R, S);
      break;
    }
    case 29: {
      TVmxVariant Unique;
      VmxVarSetReal(Unique, 0);
      if (!CommaArg(vtVmxWideString, B) || !CommaArg(vtVmxWideString, C)) return;
      OptArg(vtVmxReal, Unique);
      Closed = true;
      // The bracket is checked before the index is created, so an incomplete call creates no file.
      if (!CloseArgs()) return;
      if (Exec) SetNumber(R, Rel->CreateIndex(Utf16ToCp1252(B.Text), Utf16ToCp1252(C.Text), Unique.AsReal() > 0));
      break;
    }
    case 35:
      if (!CommaArg(vtVmxWideString, B)) return;
      if (Exec) {
        // Sorts on the basis of the relation's mark list. The status goes into Error, and the
        // script sees only 1 for success or 0.
        const SmallInt E = Rel->SortRecordList(Utf16ToCp1252(B.Text), Rel->Marks);
        Error = E;
        SetNumber(R, E == 0 ? 1 : 0);
      }
      break;
    case 45: {
      if (!CommaArg(vtVmxReal, B)) return;
      Closed = true;
      if (!CloseArgs()) return;
      // The counter is shared with other users, so it is read afresh, changed and written under
      // the shared lock. Argument 0 only queries it. A table without a counter, or a lock that is
      // not granted, gives 0.
      if (Exec && Rel->DataFile->HasAutoInc && Rel->LockSharedResource(1, true, false) == 0) {
        Rel->DataFile->ReadNextAutoInc();
        const Integer V = static_cast<Integer>(std::lround(B.AsReal()));
        if (V != 0) {
          Rel->DataFile->SetNextAutoInc(V);
          Rel->DataFile->WriteNextAutoInc();
        }
        SetNumber(R, Rel->DataFile->NextAutoInc);
        Rel->LockSharedResource(1, false, false);
      }
      break;
    }
    case 31:
      if (Exec) SetNumber(R, Rel->GetAccessIndex());
      break;
    case 37:
      if (!CommaArg(vtVmxWideString, B)) return;
      if (Exec) SetNumber(R, Rel->ColumnByName(Utf16ToCp1252(B.Text)));
      break;
    case 38:
      if (Exec) SetNumber(R, Rel->ColumnCount());
      break;
    case 39: {
      VmxVarSetReal(B, 0);
      VmxVarSetReal(C, 0);
      OptArg(vtVmxReal, B);
      OptArg(vtVmxReal, C);
      if (!Exec) break;
      const bool Write = B.AsReal() != 0;
      const long LockMode = std::lround(C.AsReal());
      Byte Outcome = 0;
      // Outcome is 0 for a lock that was taken and 1 for one that was not; the result for the
      // script turns this round. Mode 1 uses the Try variants, all other modes the ordinary lock
      // calls.
      if (LockMode == 1) Outcome = (Write ? Rel->TryLockWrite() : Rel->TryLockRead()) ? 0 : 1;
      else Outcome = (Write ? Rel->LockWrite() : Rel->LockRead()) == 0 ? 0 : 1;
      if (LockMode == 2) {
        // The session's pending result decides the outcome, but never so that the script and the
        // lock disagree: a lock that failed stays failed, and a lock taken that the session
        // reports as not taken is given back, as the script will not release it.
        const Byte Pending = Acc->TakePendingLockResult(Outcome);
        if (Outcome == 0 && Pending != 0) {
          if (Write) Rel->UnlockWrite();
          else Rel->UnlockRead();
          Outcome = Pending;
        }
      }
      SetNumber(R, Outcome == 0 ? 1 : 0);
      break;
    }
    case 21:  // PrimFile
      if (Exec) {
        Acc->SetCurrentSlot(H);
        SetNumber(R, Acc->CurrentHandle());
      }
      break;
    case 33:  // EditOn: while a cursor edits the table, the current record is locked for the script
      if (Exec) {
        // The record is locked only if the hook reports that another cursor holds the table.
        // Without a hook or such a cursor the result is 1 and no lock is taken.
        const bool Edited = InterpreterCursorHooks.HeldByOtherCursor && InterpreterCursorHooks.HeldByOtherCursor(0, H, 0);
        SetNumber(R, !Edited || Rel->LockRecord() == 0 ? 1 : 0);
      }
      break;
    case 34:  // EditOff
      if (Exec) {
        Rel->UnlockRecord();
        VmxVarClear(R);
      }
      break;
    case 41: {  // RegenInd
      if (!CommaArg(vtVmxReal, B)) return;
      OptArg(vtVmxReal, C);
      if (!Exec) break;
      const Integer I = static_cast<Integer>(std::lround(B.AsReal()));
      // A number outside the index range, or an index that is not ready, is passed over without an
      // error.
      if (I < Rel->FirstIndex() || I > Rel->IndexCount || !Rel->IndexReady(I, false)) break;
      const SmallInt Res = Rel->BuildIndex(I, true, 0, 0);
      // BuildIndex reports failures as negative codes, which are turned positive for Error. The
      // result stays 0 in either case, so success shows only in Error.
      if (Res != 0 && Error <= 0) Error = static_cast<SmallInt>(-Res);
      break;
    }
    case 44:  // NetUsers
      // Without a lock file nobody else can be counted, so the answer is the one user running the
      // script.
      if (Exec) SetNumber(R, Rel->LockFile ? Rel->LockFile->NetUsers() : 1);
      break;
    case 49:
    case 50:
    case 53:
    case 54: {  // PutMarks, GetMarks, AndMarks, NotMarks
      Word No = 0;
      bool IsArray = false;
      if (!variableArg(No, IsArray)) return;
      const SmallInt T = IsArray ? arrayType(No) : Vr ? Vr->VarType(No) : SmallInt(-1);
      // PutMarks and GetMarks take a Real array, a mark set or a plain record-list variable.
      // AndMarks and NotMarks need a Real array, because they look at single record numbers.
      const bool Fits = Sub == 49 || Sub == 50 ? (IsArray ? T == vtVarReal || T == vtVarMarkSet : T == vtVarRecordList)
                                               : IsArray && T == vtVarReal;
      if (!Fits) {
        // Here the codes 44 and 58 are the function's result and do not go into Error, so the
        // script continues and can test them.
        SetNumber(R, 44);
        break;
      }
      if (!Present || Rel == nullptr) {
        SetNumber(R, 58);  // no table in the slot
        break;
      }
      if (!Exec) break;
      if (Sub == 50) {
        Vr->MarksToArray(No, Rel->Marks);
        break;
      }
      // Null for a plain record-list variable, which only PutMarks lets through to this point.
      // Only the NotMarks branch uses the pointer, and the type check above guarantees an array
      // there.
      auto* A = dynamic_cast<TVmxArrayVariable*>(Vr->EntryObject(No));
      if (Sub == 53) {
        // Keeps only the marks that also occur in the array. The successor is fetched before the
        // removal, since the node may be gone after it.
        for (const TVmxMarkNode* N = Rel->Marks.Head; N != nullptr;) {
          const Integer RecNo = N->RecNo;
          N = N->Next;
          if (!Vr->ArrayContains(RecNo, No)) MarkListRemove(Rel->Marks, RecNo);
        }
        break;
      }
      if (Sub == 54) {
        // The list of record numbers ends at the first 0. Entries that are marked are overwritten
        // with -1, then all marks are dropped and the rest is marked: with 5 marked, the array 3,
        // 5, 8, 0 becomes 3, -1, 8, 0. The script's array stays changed.
        for (Integer I = 0; I < A->ElementCount(); ++I) {
          const Double X = A->RealAt(I);
          if (X == 0) break;
          if (RelationIsMarked(H, static_cast<Integer>(std::lround(X)))) A->SetRealAt(I, -1);
        }
        Rel->ClearMarks();
      }
      // A mark set replaces the existing marks. Real arrays and record lists are added to what is
      // marked already.
      if (T == vtVarMarkSet) Rel->ClearMarks();
      Vr->ArrayToMarks(No, Rel->Marks);
      break;
    }
    case 51:
    case 52: {  // GetRec, PutRec: the record buffer to or from a Real array's storage
      Word No = 0;
      bool IsArray = false;
      if (!variableArg(No, IsArray)) return;
      if (!IsArray) {
        if (Error <= 0) Error = 51;
        break;
      }
      if (arrayType(No) != vtVarReal) {
        if (Error <= 0) Error = 44;
        break;
      }
      // Reading the buffer needs the table; writing it is a side effect and waits for execution.
      if (Rel == nullptr || !(Sub == 51 ? Present : Exec)) break;
      // RecordSize is the byte count in both directions. GetRec copies the buffer into the array
      // and PutRec copies the array into the buffer; neither writes to the data file.
      if (Sub == 51) Vr->CopyArrayIn(No, Rel->RecordBuffer(), Rel->DataFile->RecordSize);
      else Vr->CopyArrayOut(No, Rel->RecordBuffer(), Rel->DataFile->RecordSize);
      break;
    }
    case 55: {  // NewTable
      if (!CommaArg(vtVmxWideString, B)) return;
      VmxVarSetReal(C, 1);
      TVmxVariant Level;
      VmxVarSetReal(Level, 0);
      // The script gives this argument before the level, while CreateTableLike takes the level
      // first. Left out, they default to 1 and 0.
      OptArg(vtVmxReal, C);
      OptArg(vtVmxReal, Level);
      if (Exec)
        SetNumber(R, Acc->CreateTableLike(Slot, Utf16ToCp1252(B.Text), static_cast<SmallInt>(std::lround(Level.AsReal())),
                                          static_cast<Integer>(std::lround(C.AsReal()))));
      break;
    }
    case 56: {  // SetRecord
      if (!CommaArg(vtVmxReal, B)) return;
      if (!Exec) break;
      const Byte Source = static_cast<Byte>(std::lround(B.AsReal()));
      // The order of the tests matters: the copy is tried only between two different slots once
      // the source is known to be valid. Each failure ends in error 58 with the source slot as its
      // argument.
      if (Source == Slot || !Acc->IsValidSlot(Source) || !Acc->CopyRecord(Slot, Source)) {
        if (Error <= 0) Error = 58;
        SetEngineErrorArgument(std::to_string(Source));
      }
      break;
    }
    case 70:  // the data file's language driver id
      if (Exec) SetWide(R, Rel->DataFile->DriverId);
      break;
    case 71:  // the data file's table level
      if (Exec) SetNumber(R, Rel->DataFile->Level);
      break;
    case 40:
      VmxVarSetReal(B, 0);
      OptArg(vtVmxReal, B);
      // The argument picks the lock to release, nonzero for write, and must match the one given to
      // sub-code 39.
      if (Exec) SetNumber(R, (B.AsReal() != 0 ? Rel->UnlockWrite() : Rel->UnlockRead()) == 0 ? 1 : 0);
      break;
    case 43: {
      if (!CommaArg(vtVmxReal, B) || !CommaArg(vtVmxWideString, C)) return;
      if (!Exec) break;
      const Integer Col = static_cast<Integer>(std::lround(B.AsReal()));
      if (!column(Col)) break;
      // Changes the record buffer only; the column number was checked before it is mapped to a
      // field. If the text does not fit the field, error 44 names it.
      if (Rel->DataFile->SetFieldText(Rel->RecordBuffer(), Rel->FieldNoOfColumn(Col), Utf16ToCp1252(C.Text)) != 0 &&
          Error <= 0) {
        Error = 44;
        SetEngineErrorArgument(Utf16ToCp1252(C.Text));
      }
      break;
    }
    case 47:
      if (Exec) SetNumber(R, Rel->EmptyTable());
      break;
    case 62:
      if (!CommaArg(vtVmxWideString, B)) return;
      VmxVarSetWideStr(C, u"");
      OptArg(vtVmxWideString, C);
      // The limits are passed on as UTF-16, unlike most text arguments here. A missing upper text
      // is passed as an empty one.
      if (Exec) Rel->SetRange(B.Text, C.Text);
      break;
    case 63: {  // DatToDbf: exports the table to a dBase file; a (progress) is read and not used
      if (!CommaArg(vtVmxWideString, B)) return;
      VmxVarSetReal(C, 0);
      TVmxVariant FieldCount;
      VmxVarSetReal(FieldCount, 0);
      OptArg(vtVmxReal, C);
      OptArg(vtVmxReal, FieldCount);
      if (Exec && Error <= 0) {
        const Integer Result = Acc->ExportToDBase(Slot, Utf16ToCp1252(B.Text), static_cast<Integer>(std::lround(FieldCount.AsReal())));
        if (Result != 0) Error = static_cast<SmallInt>(Result);
      }
      break;
    }
    case 72:
      // The counter holds the next value, so one less is the last one given out: 8 yields 7, and a
      // counter of 1 or 0 yields 0.
      if (Present && Rel != nullptr) SetNumber(R, std::max<Integer>(Rel->DataFile->CurrentNextAutoInc() - 1, 0));
      break;
    case 59:
    case 64: {
      // ScanRecs, ScanRec: the keyword and relation tables, the compiled list of the columns to
      // index, then word characters, the most records a word may be in, the stop-word file, the
      // options, the tag column and the memory limit; a last text is read and not used.
      TVmxVariant Fields, WordChars, MaxWords, ListFile, Flags, TagColumn, Memory, Unused;
      if (!CommaArg(vtVmxReal, B) || !CommaArg(vtVmxReal, C) || !Expect(opComma)) return;
      // The column list must be a compiled field list; an ordinary text in this place is error 44.
      if (AtEnd() || Peek() != opFields) {
        if (Error <= 0) Error = 44;
        return;
      }
      if (!Argument(0, Fields)) return;
      // Every optional argument gets its default first, because the chain below stops at the first
      // one missing and leaves the later ones untouched.
      VmxVarSetWideStr(WordChars, u"");
      VmxVarSetReal(MaxWords, 0);
      VmxVarSetWideStr(ListFile, u"");
      VmxVarSetReal(Flags, 0);
      VmxVarSetReal(TagColumn, 0);
      VmxVarSetReal(Memory, 0);
      VmxVarSetWideStr(Unused, u"");
      (void)(OptArg(vtVmxWideString, WordChars) && OptArg(vtVmxReal, MaxWords) && OptArg(vtVmxWideString, ListFile) &&
          OptArg(vtVmxReal, Flags) && OptArg(vtVmxReal, TagColumn) && OptArg(vtVmxReal, Memory) &&
          OptArg(vtVmxWideString, Unused));
      if (!Exec || Error > 0) break;
      const Byte KeywordSlot = static_cast<Byte>(std::lround(B.AsReal()));
      const Byte LinkSlot = static_cast<Byte>(std::lround(C.AsReal()));
      TVmxRelation* Links = Acc->IsValidSlot(LinkSlot) ? RelationList->GetRelation(Acc->HandleOfSlot(LinkSlot)) : nullptr;
      // The link slot must hold an open relation table, whereas for the keyword slot being valid
      // is enough.
      if (!Acc->IsValidSlot(KeywordSlot) || Links == nullptr || !Links->IsRelationTable) {
        Error = 58;
        break;
      }
      // StopWords owns the list and the scan gets only a bare pointer, so it has to live until the
      // scan has returned.
      const auto StopWords = LoadWordList(Utf16ToCp1252(ListFile.Text));
      const std::string List = Utf16ToCp1252(Fields.Text);
      const Integer Max = static_cast<Integer>(std::lround(MaxWords.AsReal()));
      const Integer Options = static_cast<Integer>(std::lround(Flags.AsReal()));
      const SmallInt Tag = static_cast<SmallInt>(std::lround(TagColumn.AsReal()));
      // A word limit below 1 is replaced by the largest 32-bit number, which amounts to no limit.
      // The memory limit is passed on only for sub-code 59.
      SetNumber(R, Sub == 59 ? FullTextScanRecords(H, List, Acc->HandleOfSlot(LinkSlot), nullptr, "",
                                                   static_cast<Integer>(std::lround(Memory.AsReal())), Options, 0,
                                                   StopWords.get(), Max < 1 ? 2147483647 : Max, Tag,
                                                   Utf16ToCp1252(WordChars.Text), Acc->HandleOfSlot(KeywordSlot))
                             : FullTextScanRecord(H, List, Acc->HandleOfSlot(LinkSlot), 0, 0, Options, 0,
                                                  StopWords.get(), Max < 1 ? 2147483647 : Max, Tag,
                                                  Utf16ToCp1252(WordChars.Text), Acc->HandleOfSlot(KeywordSlot)));
      break;
    }
    case 60:
    case 65: {
      // MarkTable (60) marks the matches in the table; 65 puts them into a mark-set variable.
      // Arguments: keyword-table slot, condition, [operators], [word characters], [tag], for 65 the
      // variable, then up to ten relation-table slots.
      TVmxVariant Cond, Operators, WordChars, Tag, Slot;
      if (!CommaArg(vtVmxReal, B) || !CommaArg(vtVmxWideString, Cond)) return;
      VmxVarSetWideStr(Operators, u"");
      VmxVarSetWideStr(WordChars, u"");
      VmxVarSetReal(Tag, 0);
      // An optional argument, unless the variable of sub-code 65 comes next.
      auto optional = [&](SmallInt T, TVmxVariant& A) {
        // Pos counts from 1, so while Peek sees the comma, Code[Pos] is the byte after it. Looking
        // ahead this way leaves the comma unread, and variableArg can then expect it itself.
        if (Sub == 65 && !AtEnd() && Peek() == opComma && Pos < static_cast<Integer>(Code.size()) &&
            (static_cast<Byte>(Code[static_cast<std::size_t>(Pos)]) == opArrayElem ||
             static_cast<Byte>(Code[static_cast<std::size_t>(Pos)]) == opVar))
          return false;
        return OptArg(T, A);
      };
      (void)(optional(vtVmxWideString, Operators) && optional(vtVmxWideString, WordChars) && optional(vtVmxReal, Tag));
      Word No = 0;
      bool IsArray = false;
      if (Sub == 65 && !variableArg(No, IsArray)) return;
      TFullTextRelations Tables{};
      std::size_t Count = 0;
      while (Error < 1 && !AtEnd() && Peek() == opComma) {
        VmxVarSetReal(Slot, 0);
        if (!OptArg(vtVmxReal, Slot)) return;
        // Slots beyond the capacity are still read, so that the closing bracket is found, but are
        // not stored. Slot 0 keeps its place with handle 0, so the following tables do not move
        // up.
        if (Count < Tables.size()) {
          const Byte S = static_cast<Byte>(std::lround(Slot.AsReal()));
          Tables[Count++] = S != 0 ? Acc->HandleOfSlot(S) : TRelationHandle(0);
        }
      }
      if (!Exec || Error > 0) break;
      const Byte KeywordSlot = static_cast<Byte>(std::lround(B.AsReal()));
      if (!Acc->IsValidSlot(KeywordSlot)) {
        Error = 58;
        break;
      }
      const TRelationHandle KH = Acc->HandleOfSlot(KeywordSlot);
      const SmallInt T = static_cast<SmallInt>(std::lround(Tag.AsReal()));
      try {
        if (Sub == 60) {
          SetNumber(R, FullTextMarkTable(H, KH, Cond.Text, T, Tables, Utf16ToCp1252(Operators.Text),
                                         Utf16ToCp1252(WordChars.Text)));
          break;
        }
        if (!IsArray || arrayType(No) != vtVarMarkSet || Vr == nullptr) {
          // A variable that is not a mark set is reported as the negative result -52, and Error
          // stays unset.
          SetNumber(R, -52);
          break;
        }
        // The bit array is laid over the variable's own storage, which is why nothing is copied
        // back after the search. The pointer frees only the wrapper object.
        std::unique_ptr<TVmxBitArray> Bits(TVmxBitArray::CreateOnBuffer(Vr->ArrayDataSize(No), Vr->ArrayData(No)));
        SetNumber(R, FullTextSearch(H, KH, Cond.Text, *Bits, T, Tables, Utf16ToCp1252(Operators.Text),
                                    Utf16ToCp1252(WordChars.Text)));
      } catch (const Exception& E) {
        // A relation table whose link index does not lead to the records.
        if (Error <= 0) Error = 128;
        SetEngineErrorArgument(E.Message);
      }
      break;
    }
    default:
      // Unknown sub-codes and the functions of the missing modules read their arguments and
      // yield 0; V arguments are skipped whole.
      while (Error < 1 && !AtEnd() && Peek() == opComma) {
        ++Pos;
        if (!AtEnd() && Peek() == opArrayElem) {
          // The V argument's four bytes; damaged code may end inside them.
          if (Pos + 3 > static_cast<Integer>(Code.size())) {
            Error = 41;
            Pos = static_cast<Integer>(Code.size()) + 1;
          } else {
            Pos += 4;
          }
        } else {
          Argument(0, B);
        }
      }
      break;
  }
  // The results depend on the state of the table, so the expression may not be treated as
  // constant, even if all its arguments are.
  MarkNonConstant();
  if (!Closed && Error < 1) Expect(opClose);
}
