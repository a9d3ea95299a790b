// Built-in functions over a memo or blob field of a table's current record and over n:m link
// tables: loading a text file into a memo, blob links to files, sounds, the host's memo-to-HTML
// conversion, marking the records linked to a record, building a link table's index, and the dBase
// import (which the session answers through its table access).
#include <cmath>
#include <cstring>

#include "engine/language/VmxCursorHooks.h"
#include "engine/language/VmxExpression.h"
#include "engine/language/VmxParse.h"
#include "engine/storage/VmxDateTime.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/VmxFullText.h"
#include "engine/storage/VmxIndexFile.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxRelationList.h"
#include "engine/storage/VmxTableFormat.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/CodePage.h"

namespace {

// The record number of the record whose auto-increment value is Id, found through the table's
// auto-increment index; 0 when there is none.
Integer RecordOfId(TVmxRelation& R, Integer Id) {
  if (Id <= 0 || !R.DataFile->HasAutoInc || !R.IndexReady(0, false)) return 0;
  TVmxKeyBuffer K;
  K.SetRecNo(0);
  LePutInteger(K.Key(), Id);
  if (R.Indexes[0]->FindKey(K) != 0 || LeGetInteger(K.Key()) != Id) return 0;
  return K.RecNo();
}

}  // namespace

Integer PostRecordInPlace(TVmxRelation& Rel, bool Option) {
  if ((Rel.Rights & 2) == 0) return 36;
  // The stored record gives the old image the post compares with; the buffer is written over it.
  const std::vector<Byte> Buffer(Rel.RecordBuffer(), Rel.RecordBuffer() + Rel.DataFile->RecordSize);
  const Integer Res = Rel.GoToRecord(Rel.CurrentRecNo());
  if (Res != 0) {
    std::memcpy(Rel.RecordBuffer(), Buffer.data(), Buffer.size());
    return Res;
  }
  const std::vector<Byte> Old(Rel.RecordBuffer(), Rel.RecordBuffer() + Rel.DataFile->RecordSize);
  std::memcpy(Rel.RecordBuffer(), Buffer.data(), Buffer.size());
  bool KeyChanged = false;
  return Rel.PostRecord(Old.data(), KeyChanged, 0, Option, true, true);
}

void TVmxCoreSolver::RecordFn(Byte Sub, TVmxVariant& R) {
  TVmxTableAccess* Acc = Tables();
  TVmxVariant A, B, C;
  VmxVarSetReal(R, 0);

  // The field argument F after the opening bracket: its slot, field number and column type (-1
  // when no field reference follows; then any argument is read in its place).
  Byte Slot = 0;
  SmallInt F = 0;
  SmallInt Type = -1;
  auto fieldArg = [&]() -> bool {
    if (!Expect(opOpen)) return false;
    if (NextIsField() == 1) {
      Type = static_cast<SmallInt>(NextFieldType());
      ReadFieldRef(Slot, F);
      return true;
    }
    return Argument(0, A);
  };
  // A memo function on a field that is not a memo is a type mismatch.
  auto needMemo = [&]() -> bool {
    if (Type == vftMemo) return true;
    if (Error <= 0) {
      Error = 44;
      std::string From, To;
      TypeName(Type, From);
      TypeName(vftMemo, To);
      SetEngineErrorArgument(From + "->" + To);
    }
    return false;
  };
  auto relationOf = [&](Byte S) -> TVmxRelation* {
    return Acc && Acc->IsValidSlot(S) ? RelationList->GetRelation(Acc->HandleOfSlot(S)) : nullptr;
  };

  switch (Sub) {
    case 3: {  // ReadMemo: a text file's lines into the memo of the current record
      if (!fieldArg()) return;
      if (!CommaArg(vtVmxWideString, B)) return;
      VmxVarSetReal(C, 0);
      TVmxVariant Flag;
      VmxVarSetReal(Flag, 0);
      OptArg(vtVmxReal, C);
      OptArg(vtVmxReal, Flag);
      if (!CloseArgs()) return;
      MarkNonConstant();
      if (!needMemo() || !Executing()) return;
      TVmxRelation* Rel = relationOf(Slot);
      if (Rel == nullptr) return;
      const int Col = Rel->DataFile->ColumnOfField(F);
      if (Rel->CurrentRecNo() <= 0) {
        VmxVarSetReal(R, 1);
        return;
      }
      // The record stays locked until it is posted; the post need not test the lock again (its
      // test would release the lock held here).
      Integer Res = Rel->LockRecord();
      if (Res == 0) {
        PTextLine Loaded = nullptr;
        const std::string Name = Utf16ToCp1252(B.Text);
        if (!Name.empty()) Res = LoadTextLines(Name, Loaded, RoundToInt32(Flag.AsReal()) != 0, 200);
        std::string Text;
        if (Res == 0 && RoundToInt32(C.AsReal()) == 0) {
          const Integer Read = Rel->ReadMemo(nullptr, Col, false, -1, Text);
          if (Read < 0) Res = -Read;
          // The loaded lines start on a line of their own.
          if (!Text.empty() && Text.back() != '\n') Text += "\r\n";
        }
        if (Res == 0) {
          std::string More;
          TextLinesToString(Loaded, More);
          Text += More;
          const Integer W = Rel->WriteMemo(nullptr, Col, Text);
          Res = W < 0 ? -W : PostRecordInPlace(*Rel, false);
          if (Res != 0) Rel->DiscardBlockWrites();
        }
        FreeTextLines(Loaded);
        if (Res == 0 && TableChangedHook) TableChangedHook(static_cast<Word>(SessionNo), Slot, 0);
        Rel->UnlockRecord();
      }
      VmxVarSetReal(R, Res < 0 ? -Res : Res);
      return;
    }
    case 37:
    case 66:
    case 80:
    case 38: {  // PlaySound, EmbedBlob, GetLinkedFile, LinkBlob
      if (!fieldArg()) return;
      if (Sub == 38 || Sub == 66) {
        if (!CommaArg(vtVmxWideString, B)) return;
        VmxVarSetReal(C, 0);
        OptArg(vtVmxReal, C);
      }
      if (!CloseArgs()) return;
      MarkNonConstant();
      if (Sub == 80) VmxVarSetWideStr(R, u"");
      TVmxRelation* Rel = Type == vftBlob ? relationOf(Slot) : nullptr;
      if (Rel == nullptr) return;  // not a blob: the function is skipped
      const int Col = Rel->DataFile->ColumnOfField(F);
      const TRelationHandle H = Acc->HandleOfSlot(Slot);
      if (Sub == 80) {
        if (Mode != ModeFull) return;
        std::string Data;
        if (Rel->ReadBlob(nullptr, Col, Data) < 0) return;
        // A link: the flag byte (odd), the byte 1 and the file name, as LinkBlob writes it.
        if (Data.size() < 2 || (static_cast<Byte>(Data[0]) & 1) == 0) return;
        std::string Dir, Full;
        Rel->TableDirectory(Dir);
        ExpandRelativePath(Dir, Data.substr(2), Full);
        VmxVarSetWideStr(R, Cp1252ToUtf16(Full));
        return;
      }
      if (!Executing()) return;
      if (Sub == 66) {
        const auto& Load = InterpreterCursorHooks.LoadBlobFromFile;
        VmxVarSetReal(R, Load ? Load(H, static_cast<SmallInt>(Col), Utf16ToCp1252(B.Text)) : 0);
        return;
      }
      if (Sub == 37) {
        const SmallInt Sound =
            InterpreterCursorHooks.OpenCursorOnRecord ? InterpreterCursorHooks.OpenCursorOnRecord(H) : SmallInt(0);
        if (Sound < 1) {
          if (Error <= 0) Error = 99;
          return;
        }
        std::string FieldName;
        Rel->DataFile->GetFieldNameOf(F, false, FieldName);
        VmxVarSetReal(R, VmxLanguageHooks.PlaySound ? VmxLanguageHooks.PlaySound(Sound, FieldName) : 0);
        if (InterpreterCursorHooks.CloseCursor) InterpreterCursorHooks.CloseCursor(Sound);
        return;
      }
      // LinkBlob: without a current record there is nothing to link.
      if (Rel->CurrentRecNo() <= 0) {
        VmxVarSetReal(R, 19);
        return;
      }
      Integer Res = Rel->LockRecord();
      if (Res == 0) {
        std::string Link;
        Link += static_cast<char>(RoundToInt32(C.AsReal()) & 0xFF);
        Link += '\x01';
        Link += Utf16ToCp1252(B.Text);
        // The new block number is the value; a failing post goes to Error.
        const Integer W = Rel->WriteBlob(nullptr, Col, Link);
        if (W < 0) {
          Res = -W;
        } else {
          Rel->DataFile->GetColumnLongInt(Rel->RecordBuffer(), Col, Res);
          const Integer P = PostRecordInPlace(*Rel, false);
          if (P != 0) {
            Rel->DiscardBlockWrites();
            if (Error <= 0) Error = static_cast<SmallInt>(P < 0 ? -P : P);
          }
        }
        Rel->UnlockRecord();
      }
      VmxVarSetReal(R, Res);
      return;
    }
    case 58:  // the memo's HTML as plain text, rewritten in place
    case 59: {  // Memo2Html
      if (!fieldArg()) return;
      std::string Texts[5];
      if (Sub == 59) {
        for (std::string& T : Texts) {
          if (!CommaArg(vtVmxWideString, B)) return;
          T = Utf16ToCp1252(B.Text);
        }
      }
      if (!CloseArgs()) return;
      MarkNonConstant();
      if (!needMemo() || !Executing()) return;
      if (Sub == 58) {
        TVmxRelation* Rel = relationOf(Slot);
        VmxVarSetReal(R, Rel != nullptr ? MemoHtmlToPlainText(Rel->Handle(), Rel->DataFile->ColumnOfField(F)) : 0);
        return;
      }
      for (int I = 0; I < 5; ++I) FormArgs[I] = Texts[I];
      VmxVarSetReal(R, VmxLanguageHooks.MemoToHtml ? VmxLanguageHooks.MemoToHtml(Acc ? Acc->HandleOfSlot(Slot) : 0, F, FormArgs)
                                                   : 0);
      for (std::string& T : FormArgs) T.clear();
      return;
    }
    case 47: {  // MarkRel
      TVmxVariant Mode_, Mask;
      VmxVarSetReal(Mode_, 0);
      VmxVarSetReal(Mask, 0);
      if (!OpenArg(vtVmxReal, A) || !CommaArg(vtVmxReal, B)) return;
      OptArg(vtVmxReal, Mode_);
      OptArg(vtVmxReal, Mask);
      if (!CloseArgs()) return;
      MarkNonConstant();
      if (!Executing()) return;
      const Byte SA = static_cast<Byte>(RoundToInt32(A.AsReal()) & 0xFF);
      const Byte SB = static_cast<Byte>(RoundToInt32(B.AsReal()) & 0xFF);
      TVmxRelation* RA = relationOf(SA);
      TVmxRelation* RB = relationOf(SB);
      // B's two link fields name the tables it joins; the side that is not A is marked.
      const Byte First = RB ? Acc->LinkTarget(SB, 1) : Byte(0);
      const Byte Second = RB ? Acc->LinkTarget(SB, 2) : Byte(0);
      const bool AFirst = First == SA;
      TVmxRelation* Other = relationOf(AFirst ? Second : First);
      if (RA == nullptr || RB == nullptr || !RB->IsRelationTable || (!AFirst && Second != SA) || Other == nullptr) {
        if (Error <= 0) Error = 58;
        return;
      }
      const Integer Id = RA->CurrentAutoIncValue();
      const Integer How = RoundToInt32(Mode_.AsReal());
      const Integer Bits = RoundToInt32(Mask.AsReal());
      const int OwnCol = RB->DataFile->ColumnOfField(AFirst ? 1 : 2);
      const int OtherCol = RB->DataFile->ColumnOfField(AFirst ? 2 : 1);
      // The role word of a link record, when the link table keeps one after its two links.
      const int RoleCol = RB->DataFile->FieldCount >= 3 ? RB->DataFile->ColumnOfField(3) : 0;
      TVmxMarkList Before;
      MarkListInit(Before);
      if (How != 0) {
        Integer Kept = 0;
        for (const TVmxMarkNode* N = Other->Marks.Head; N && Kept < 16001; N = N->Next, ++Kept) MarkListAdd(Before, N->RecNo);
        if (How == 1) Other->ClearMarks();
      }
      Integer Count = 0;
      if (RB->LockRead() == 0) {
        std::vector<Byte> Rec(static_cast<std::size_t>(RB->DataFile->RecordSize));
        // The link records: the table's records, or the keys of its record index when the table
        // keeps its records there only.
        const bool IndexOnly = RB->DataFile->RecordCount < 0;
        const int KeyIndex = RB->IsRelationTable ? 2 : 1;
        TIndexFile* Idx = IndexOnly && RB->IndexReady(KeyIndex, false) ? RB->Indexes[std::size_t(KeyIndex)] : nullptr;
        TVmxKeyBuffer Walk;
        SmallInt WalkStatus = Idx != nullptr ? Idx->FindFirst(Walk) : SmallInt(1);
        const Integer Total = IndexOnly ? 0 : RB->GetRecordCount();
        for (Integer N = 1; (IndexOnly ? WalkStatus == 0 : N <= Total) && Error < 1; ++N) {
          TVmxKeyBuffer K;
          if (IndexOnly) {
            K = Walk;
            const SmallInt Read = RB->ReadRecordEx(Walk.RecNo(), Rec.data(), K, static_cast<Byte>(KeyIndex), aoIndex);
            WalkStatus = Idx->FindNext(Walk);
            if (Read != 0) continue;
          } else if (RB->ReadRecordInto(N, Rec.data(), K, 0, aoRecordNumber) != 0) {
            continue;
          }
          Integer Own = 0, Linked = 0, Role = 0;
          RB->DataFile->GetColumnLongInt(Rec.data(), OwnCol, Own);
          if (Own != Id || Id <= 0) continue;
          if (Bits != 0) {
            if (RoleCol > 0) RB->DataFile->GetColumnLongInt(Rec.data(), RoleCol, Role);
            if ((Role & Bits) == 0) continue;
          }
          RB->DataFile->GetColumnLongInt(Rec.data(), OtherCol, Linked);
          const Integer Target = RecordOfId(*Other, Linked);
          if (Target <= 0) continue;
          const bool WasMarked = MarkListContains(Before, Target);
          if (How == 0) {
            if (!MarkListContains(Other->Marks, Target)) {
              MarkListAdd(Other->Marks, Target);
              ++Count;
            }
          } else if (How == 1) {
            if (WasMarked && !MarkListContains(Other->Marks, Target)) {
              MarkListAdd(Other->Marks, Target);
              ++Count;
            }
          } else if (How == 2 && WasMarked) {
            MarkListRemove(Other->Marks, Target);
          }
        }
        RB->UnlockRead();
      }
      MarkListClear(Before);
      VmxVarSetReal(R, Count);
      return;
    }
    case 48: {  // RelIndex: builds index 1 or 2 of an n:m link table
      if (!OpenArg(vtVmxReal, A) || !CommaArg(vtVmxReal, B)) return;
      VmxVarSetReal(C, 0);
      OptArg(vtVmxReal, C);
      if (!CloseArgs()) return;
      MarkNonConstant();
      if (!Executing()) return;
      TVmxRelation* Rel = relationOf(static_cast<Byte>(RoundToInt32(A.AsReal()) & 0xFF));
      if (Rel == nullptr || !Rel->IsRelationTable) return;
      VmxVarSetReal(R, Rel->BuildRelationIndex(RoundToInt32(B.AsReal()), RoundToInt32(C.AsReal())));
      return;
    }
    case 81: {  // DbfToDat: imports a dBase file into a new table
      if (!OpenArg(vtVmxWideString, A) || !CommaArg(vtVmxWideString, B) || !CloseArgs()) return;
      MarkNonConstant();
      if (!Executing()) return;
      const Integer Result = Acc ? Acc->ImportFromDBase(Utf16ToCp1252(A.Text), Utf16ToCp1252(B.Text)) : 20;
      if (Result != 0) Error = static_cast<SmallInt>(Result);
      return;
    }
    default:
      return;
  }
}
