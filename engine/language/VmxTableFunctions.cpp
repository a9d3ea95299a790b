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
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/CodePage.h"

namespace {

void SetNumber(TVmxVariant& R, Double X) { VmxVarSetReal(R, X); }
void SetWide(TVmxVariant& R, const std::string& S) { VmxVarSetWideStr(R, Cp1252ToUtf16(S)); }

// The type letter of a column type; types without a letter of their own get the closest one.
char TypeLetter(int Type) {
  static const char Letters[] = "CSIFBJDMANLPRZ";
  if (Type >= 0 && Type < 14) return Letters[Type];
  switch (Type) {
    case vftInteger: return 'I';
    case vftWideString: return 'W';
    case vftWideMemo: return 'M';
    default: return 'F';
  }
}

}  // namespace

void TVmxCoreSolver::TableFn(TVmxVariant& R) {
  Byte Sub = 0;
  if (!ReadU8(Sub)) return;
  TVmxVariant A;
  VmxVarSetReal(A, 0);
  if (!Expect(opOpen) || !Argument(vtVmxReal, A)) return;
  const Byte Slot = static_cast<Byte>(std::lround(A.AsReal()));
  TVmxTableAccess* Acc = Tables();
  const TRelationHandle H = Acc ? Acc->HandleOfSlot(Slot) : TRelationHandle(0);
  TVmxRelation* Rel = Acc && Acc->IsValidSlot(Slot) ? RelationList->GetRelation(H) : nullptr;
  const bool Exec = Executing();
  if (Exec && Rel == nullptr) {
    Error = 58;
    SetEngineErrorArgument(std::to_string(Slot));
    return;
  }
  const bool Present = Exec ? true : Mode == ModeFull && Rel != nullptr;
  SetNumber(R, 0);
  bool Closed = false;  // the function read its own closing bracket
  TVmxVariant B, C;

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
        const Integer N = Sub <= 3 ? Rel->FirstLastRecNo(Sub == 2, St) : Rel->NextPriorRecNo(Sub == 4, St);
        SetNumber(R, St == 0 ? N : 0);
      }
      break;
    case 6: {
      if (!CommaArg(vtVmxWideString, B)) return;
      VmxVarSetWideStr(C, u"");
      OptArg(vtVmxWideString, C);
      TVmxVariant Exact;
      VmxVarSetReal(Exact, 0);
      OptArg(vtVmxReal, Exact);
      if (!Exec || Error >= 1) break;
      Integer Index = Rel->CurrentIndex;
      if (!C.Text.empty()) {
        // The index whose name (its file name without folder and extension) collates equal.
        const std::string Want = Utf16ToCp1252(C.Text);
        Index = -1;
        for (int I = Rel->FirstIndex(); I <= Rel->IndexCount && Index < 0; ++I) {
          if (Rel->Indexes[std::size_t(I)] == nullptr) continue;
          std::string N = Rel->Indexes[std::size_t(I)]->FileName;
          const std::size_t Slash = N.find_last_of("/\\");
          if (Slash != std::string::npos) N.erase(0, Slash + 1);
          const std::size_t Dot = N.rfind('.');
          if (Dot != std::string::npos) N.resize(Dot);
          if (CollateText(N, Want) == 0) Index = I;
        }
        if (Index < 0) {
          Error = 36;
          SetEngineErrorArgument(Utf16ToCp1252(C.Text));
          break;
        }
      }
      if (!Rel->IndexReady(Index, false)) break;
      if (Rel->LockRead() != 0) {
        Error = 103;
        break;
      }
      Rel->ParseKeyText(Index, B.Text, Rel->KeyBuffer, ',', 0);
      const TVmxKeyBuffer Wanted = Rel->KeyBuffer;
      if (Rel->GetRecordCount() > 0) {
        const SmallInt F = Rel->Indexes[std::size_t(Index)]->FindKey(Rel->KeyBuffer);
        if (F > 1) Error = F;
        // Not found past the last key: no record.
        if (F != 0) Rel->KeyBuffer.SetRecNo(0);
      }
      Rel->UnlockRead();
      const TVmxKeyDesc& D = Rel->Indexes[std::size_t(Index)]->Description.KeyDesc;
      if (Exact.AsReal() == 0 || Rel->KeysEqual(Rel->KeyBuffer, Wanted, D)) SetNumber(R, Rel->KeyBuffer.RecNo());
      break;
    }
    case 7:
    case 8:
    case 9: {
      SmallInt Locked = 0;
      if (Exec) {
        Locked = Sub == 7 ? Rel->LockRead() : Rel->LockWrite();
        if (Locked != 0) Error = static_cast<SmallInt>(-Locked);
      }
      VmxVarSetReal(C, 1);
      if (!CommaArg(vtVmxReal, B)) break;
      if (Sub != 7) OptArg(vtVmxReal, C);
      Closed = true;
      if (!CloseArgs()) {
        if (Exec && Locked == 0) Sub == 7 ? Rel->UnlockRead() : Rel->UnlockWrite();
        return;
      }
      if (Exec && Locked == 0) {
        const Integer RecNo = static_cast<Integer>(std::lround(B.AsReal()));
        const bool Flag = C.AsReal() != 0;
        const Integer Count = Rel->GetRecordCount();
        const Word Need = Sub == 9 ? 4 : Sub == 8 ? (RecNo > Count ? 1 : 2) : 0;
        if ((Rel->Rights & Need) != Need) {
          VmxVarSetNull(R);
        } else if (RecNo == 0 && Sub != 7) {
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
            Rel->DrawAutoIncValue();
            Res = Rel->AppendRecord(Flag, 0);
          } else {
            // The buffer is written over the stored record: its old image comes from the file.
            std::vector<Byte> Buffer(Rel->RecordBuffer(), Rel->RecordBuffer() + Rel->DataFile->RecordSize);
            Res = Rel->GoToRecord(RecNo);
            if (Res == 0) {
              std::vector<Byte> Old(Rel->RecordBuffer(), Rel->RecordBuffer() + Rel->DataFile->RecordSize);
              std::copy(Buffer.begin(), Buffer.end(), Rel->RecordBuffer());
              bool KeyChanged = false;
              Res = Rel->PostRecord(Old.data(), KeyChanged, 0, true, true, true);
            } else {
              std::copy(Buffer.begin(), Buffer.end(), Rel->RecordBuffer());
            }
          }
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
        SetNumber(R, Exec ? (RelationIsMarked(H, RecNo) ? 1 : 0) : RecNo);
      } else {
        SetNumber(R, RecNo);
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
      const bool HasC = OptArg(vtVmxReal, C);
      if (!Exec) break;
      const Integer Col = static_cast<Integer>(std::lround(B.AsReal()));
      if (!column(Col)) break;
      const int F = Rel->FieldNoOfColumn(Col);
      std::string S;
      if (Sub == 17) {
        Rel->DataFile->GetFieldNameOf(F, HasC && C.AsReal() == 1, S);
      } else if (Sub == 42) {
        Rel->DataFile->GetFieldText(Rel->RecordBuffer(), F, 255, S);
      } else {
        const TVmxFieldDesc& D = Rel->DataFile->Desc(F);
        S = std::string(1, TypeLetter(D.FieldType));
        if (D.FieldType == vftString) {
          std::string N = std::to_string(D.Size);
          while (N.size() < 3) N.insert(N.begin(), ' ');
          S += N;
        }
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
        Rel->SetAccessOrderByName(Utf16ToCp1252(B.Text));
        SetNumber(R, Rel->GetAccessIndex());
      }
      break;
    case 23:
      if (Exec) SetNumber(R, Rel->RebuildIndexes());
      break;
    case 25:
      if (Rel != nullptr) SetNumber(R, Rel->CurrentRecNo());
      break;
    case 27: {
      if (!CommaArg(vtVmxReal, B)) return;
      OptArg(vtVmxReal, C);
      if (!Exec) break;
      const Integer I = static_cast<Integer>(std::lround(B.AsReal()));
      std::string S;
      if (I >= 0 && I <= Rel->IndexCount && Rel->Indexes[std::size_t(I)] != nullptr) S = Rel->Indexes[std::size_t(I)]->FileName;
      SetWide(R, S);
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
      if (!CloseArgs()) return;
      if (Exec) SetNumber(R, Rel->CreateIndex(Utf16ToCp1252(B.Text), Utf16ToCp1252(C.Text), Unique.AsReal() > 0));
      break;
    }
    case 35:
      if (!CommaArg(vtVmxWideString, B)) return;
      if (Exec) {
        const SmallInt E = Rel->SortRecordList(Utf16ToCp1252(B.Text), Rel->Marks);
        Error = E;
        SetNumber(R, E == 0 ? 1 : 0);
      }
      break;
    case 45: {
      if (!CommaArg(vtVmxReal, B)) return;
      Closed = true;
      if (!CloseArgs()) return;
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
      const bool Try = std::lround(C.AsReal()) == 1;
      bool Ok = false;
      if (Try) Ok = Write ? Rel->TryLockWrite() : Rel->TryLockRead();
      else Ok = (Write ? Rel->LockWrite() : Rel->LockRead()) == 0;
      SetNumber(R, Ok ? 1 : 0);
      break;
    }
    case 40:
      VmxVarSetReal(B, 0);
      OptArg(vtVmxReal, B);
      if (Exec) SetNumber(R, (B.AsReal() != 0 ? Rel->UnlockWrite() : Rel->UnlockRead()) == 0 ? 1 : 0);
      break;
    case 43: {
      if (!CommaArg(vtVmxReal, B) || !CommaArg(vtVmxWideString, C)) return;
      if (!Exec) break;
      const Integer Col = static_cast<Integer>(std::lround(B.AsReal()));
      if (!column(Col)) break;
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
      if (Exec) Rel->SetRange(B.Text, C.Text);
      break;
    case 72:
      if (Present && Rel != nullptr) SetNumber(R, std::max<Integer>(Rel->DataFile->NextAutoInc - 1, 0));
      break;
    default:
      // Not available in this engine: the arguments are read and the value is 0.
      while (Error < 1 && !AtEnd() && Peek() == opComma) {
        ++Pos;
        Argument(0, B);
      }
      break;
  }
  MarkNonConstant();
  if (!Closed && Error < 1) Expect(opClose);
}
