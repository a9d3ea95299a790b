// Singly linked lists of record numbers: the marks of a relation, the record lists of cursors and
// filters. Numbers stay in the order added unless the list is sorted. A plain record with free
// routines, so it can live inside other records; MarkListClear frees the nodes.
//
// The nodes the routines make are carved out of blocks the list owns (a filter over a million rows
// would otherwise ask the heap a million times): a removed node is kept for the next addition, and
// the blocks go back when the list is cleared or destroyed. A node appended from elsewhere
// (MarkListAppendNode) stays its owner's.
//
// A filter's list holds every row it lets through and is asked, for each row read, whether it holds
// a number, where, and what follows it. Those questions are answered from an index of positions
// (the nodes in order and the first position of each number) built at the first question and kept
// up to date by appends; other changes drop it, and the next question builds it again. Code that
// relinks nodes itself must do so through MarkListInit or the routines below, or leave Head, Tail
// and Count telling: the index is not used once they disagree with it.
#pragma once

#include <memory>

#include "framework/rtl/Types.h"

struct TVmxMarkNode {
  Integer RecNo;
  TVmxMarkNode* Next;
};

struct TVmxMarkIndex;
struct TVmxMarkIndexDelete {
  void operator()(TVmxMarkIndex* Index) const;
};

struct TVmxMarkArena;
struct TVmxMarkArenaDelete {
  void operator()(TVmxMarkArena* Arena) const;
};

struct TVmxMarkList {
  Integer Count = 0;
  TVmxMarkNode* Head = nullptr;
  TVmxMarkNode* Tail = nullptr;
  // The positions of the nodes, when built (see above).
  mutable std::unique_ptr<TVmxMarkIndex, TVmxMarkIndexDelete> Index;
  // The blocks holding the nodes this list made; made at the first addition.
  std::unique_ptr<TVmxMarkArena, TVmxMarkArenaDelete> Arena;
};

// Count 0, Head and Tail nil, without freeing the nodes (for a fresh record): they stay valid until
// the list is cleared or destroyed.
void MarkListInit(TVmxMarkList& L);
// The same.
void MarkListWipe(TVmxMarkList& L);
// Frees every node the list made, then as MarkListInit.
void MarkListClear(TVmxMarkList& L);
// Appends RecNo at the tail; result 0.
Integer MarkListAdd(TVmxMarkList& L, Integer RecNo);
// Removes the first node holding RecNo when there is one, else appends it; result 0.
SmallInt MarkListToggle(TVmxMarkList& L, Integer RecNo);
// Remove the first node holding RecNo; nothing when absent.
void MarkListDelete(TVmxMarkList& L, Integer RecNo);
void MarkListRemove(TVmxMarkList& L, Integer RecNo);
bool MarkListContains(const TVmxMarkList& L, Integer RecNo);
// 0-based position of the first RecNo, -1 when absent.
Integer MarkListIndexOf(const TVmxMarkList& L, Integer RecNo);
// Record number at a 0-based position, 0 when out of range.
Integer MarkListGet(const TVmxMarkList& L, Integer Index);
// Index 0: new Head; otherwise after the node at Index - 1; nothing when that is beyond the end.
void MarkListInsertAt(TVmxMarkList& L, Integer RecNo, Integer Index);
// The first node holding Old gets New; answers the node or nil.
TVmxMarkNode* MarkListReplace(TVmxMarkList& L, Integer Old, Integer New);
// Clears Dest, then appends Source's numbers in order.
void MarkListAssign(const TVmxMarkList& Source, TVmxMarkList& Dest);
// Head's / Tail's number with Status 0; an empty list gives 0 with Status -1.
Integer MarkListFirst(const TVmxMarkList& L, SmallInt& Status);
Integer MarkListLast(const TVmxMarkList& L, SmallInt& Status);
// The number after (before) the first node holding RecNo with Status 0; Status -1 (result 0) when
// that node is the last (first) or the list is empty; Status -2 when RecNo is not in the list.
Integer MarkListNext(const TVmxMarkList& L, Integer RecNo, SmallInt& Status);
Integer MarkListPrior(const TVmxMarkList& L, Integer RecNo, SmallInt& Status);
// Ascending by record number; stable merge sort.
void MarkListSort(TVmxMarkList& L);

// Node-level routines under the above.
TVmxMarkNode* MarkListFind(const TVmxMarkList& L, Integer RecNo);
// The node before the first node holding RecNo; nil when that node is first or absent.
TVmxMarkNode* MarkListFindPredecessor(const TVmxMarkList& L, Integer RecNo);
TVmxMarkNode* MarkListNodeAt(const TVmxMarkList& L, Integer Index);
// Appends an existing node (its Next is cleared) and counts it.
void MarkListAppendNode(TVmxMarkList& L, TVmxMarkNode* Node);
// Deals the nodes of Source alternately into A and B (first to A); Source ends empty.
void MarkListSplit(TVmxMarkList& Source, TVmxMarkList& A, TVmxMarkList& B);
// Merges two ascending chains into one; on equal numbers A's node comes first.
TVmxMarkNode* MarkListMerge(TVmxMarkNode* A, TVmxMarkNode* B);
