// A whole database in one file: the compound file container.
//
// The container is a sequence of 8192-byte pages. A page table (a virtual file whose chain starts at
// page 0) holds the header and the next-page link of every page; the root directory (chain from page
// 1) holds 109-byte entries naming the files and subdirectories, each with its first page and size.
// Layout of the page table file (all integers little-endian, signed 32-bit):
//   0 magic 0x39E47581, 4 version (at most 1), 8 unused, 12 PageCount, 16 RootSize, 20 FreeHead
//   (negative = no free page), 24 ChangeCounter (raised at each write lock), 768..777 the lock bytes,
//   1024 NextPage[p] for every page p (-1 ends a chain, 0x80000000 a page cut from the end).
// Directory entry: 0 name (80 bytes, zero-terminated, empty = free), 80 attributes (bit 0 directory),
// 81 size (64-bit), 89 created and 97 modified (date-time doubles), 105 first page (-1 none).
//
// TqzCompoundFileIntf presents one container as a TqzFileSystem so the engine's streams work on it
// unchanged. All interfaces of the process on the same file share one open container (its pages
// cached once), and several processes share the file through byte-range locks on the ten lock
// bytes: a reader holds one of them, a writer all ten. Each process notices the others' writes by
// the change counter. Pages stay cached while the counter shows no other writer; what a write
// changed reaches the file when the write ends, page table, file pages and directories in an order
// that leaves the file readable at each step (a process killed between two writes leaves a sound
// container). A background thread gives the file lock back 50 ms after the last access, so bursts
// of accesses cost no lock calls.
//
// Everything read from the file is checked before it is used: page numbers against the page count,
// chains for loops and for pages of the container's own structures, entries for their sizes. A
// damaged container makes the operation fail (LastError 1392, "file or directory corrupted"); it
// never crashes and never writes outside the pages of the file being written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/qzFileSystem.h"
#include "framework/rtl/Exceptions.h"

// Internal inconsistencies of a container (a damaged file, a failed page write).
class EqzCompoundFileError : public Exception {
  FW_CLASS(EqzCompoundFileError, Exception)
 public:
  explicit EqzCompoundFileError(std::string Msg) : Exception(std::move(Msg)) {}
};

class TqzCompoundFileImpl;
class TqzVirtualFile;

class TqzCompoundFileIntf : public TqzFileSystem {
  FW_CLASS(TqzCompoundFileIntf, TqzFileSystem)
 public:
  static constexpr Integer PageSizeDefault = 8192;
  // LastError of an operation that found the container damaged.
  static constexpr Integer ErrorCorrupt = 1392;

  explicit TqzCompoundFileIntf(const std::string& FileName);
  ~TqzCompoundFileIntf() override;

  // Set before Connect.
  bool ReadOnly = false;
  bool Exclusive = false;
  // Attach to the container another interface of this process has open on the same file.
  bool Shared = true;

  const std::string& FileName() const { return FFileName; }
  Integer PageSize() const { return FPageSize; }
  bool Connected() const { return FImpl != nullptr; }
  // The text of a failure of the background thread (a file lock it could not take again), empty
  // while none happened. The thread goes on after one.
  std::string ThreadError() const;

  void GetBaseDir(std::string& Dir) override;
  void SetLastError(Integer Code) override;
  // Raises EInOutError when the file cannot be opened, locked or is no valid container.
  void Connect() override;
  void Disconnect() override;
  Integer GetLastError() override;
  Integer FileCreate(const std::string& Name) override;
  Integer FileOpen(const std::string& Name, Integer Mode) override;
  Integer FileRead(Integer Handle, void* Buffer, Integer Count, Int64 Position) override;
  Integer FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override;
  // -1 for an invalid handle or a damaged container.
  Int64 FileSize(Integer Handle) override;
  bool SetFileSize(Integer Handle, Int64 Size) override;
  bool AtEnd(Integer Handle, Int64 Position) override;
  void FileClose(Integer Handle) override;
  // The region is not looked at: read access (write access when Exclusive) is kept until
  // UnlockRegion. 0 when granted, -1 otherwise.
  Integer LockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) override;
  Integer UnlockRegion(Integer Handle, bool Exclusive, Int64 From, Int64 To) override;
  bool CreateDir(const std::string& Name) override;
  bool RemoveDir(const std::string& Name) override;
  bool FindFirst(const std::string& Path, Integer Attr, TqzFindFileRec& Rec) override;
  bool FindNext(TqzFindFileRec& Rec) override;
  void FindClose(TqzFindFileRec& Rec) override;
  bool DeleteFile(const std::string& Name) override;
  // Refused (LastError 183) when NewName is there already.
  bool RenameFile(const std::string& OldName, const std::string& NewName) override;
  void ExpandFileName(const std::string& Name, std::string& Full) override;

  // Writes every cached page of the container now (the thread does it before it gives the write
  // lock back). False when the container is not open for writing.
  bool Flush();

 private:
  void OpenTest();
  void WriteTest();
  TqzVirtualFile* FileOf(Integer Handle);
  Integer AddHandle(TqzVirtualFile* F);

  std::string FFileName;
  std::shared_ptr<TqzCompoundFileImpl> FImpl;
  Integer FClient = 0;
  std::vector<TqzVirtualFile*> FHandles;
  Integer FLastError = 0;
  Integer FPageSize = PageSizeDefault;
};

// Writes a new, empty container at FileName: the header page with its page table (PageCount 2),
// an empty root directory at page 1. False when the file cannot be written.
bool CreateCompoundFile(const std::string& FileName);
