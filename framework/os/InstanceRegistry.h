// The per-user registry of open top-level windows that single-instance checks search by window class
// and caption ("is the board already running on this desktop?"), and the local socket over which a
// second instance asks the first to bring its window to the front.
//
// Folder: $XDG_RUNTIME_DIR/<namespace>/ (or $TMPDIR/<namespace>-<uid>/ without XDG_RUNTIME_DIR),
// created with mode 0700. The namespace is "InOutBoard" unless SetInstanceNamespace changes it (tests
// use their own so that they never see the user's running programs).
//
// One file per registered window, "<random>.win", holding:
//   "INOUTWIN1\n" then four fields, each "<decimal byte count>:<bytes>\n": class name, caption
//   (Windows-1252, exactly as set, blanks included), process id, endpoint (socket path).
// The owning process keeps the file open with an open-file-description write lock on its first byte
// for as long as the window is registered. A file nobody holds locked belongs to a process that was
// killed or crashed: lookups ignore it and remove it (and its endpoint). Files are written under a
// ".tmp-" name, locked, and only then renamed to a fresh name without replacing anything, so a lookup
// never sees a half-written or unlocked entry of a live process. A caption change registers the new
// entry before the old one is removed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/rtl/Types.h"

struct TInstanceEntry {
  std::string ClassName;
  std::string Caption;
  DWORD ProcessId = 0;
  std::string Endpoint;
};

// Namespace of the registry folder; an empty name restores the default.
void SetInstanceNamespace(const std::string& Name);
// The registry folder with a trailing "/" (not created by this call).
std::string InstanceRegistryFolder();

// Live entries (their owners hold them), in no particular order; stale entries are removed on the way.
std::vector<TInstanceEntry> ListInstances();
// The first live entry with exactly this class name (compared without regard to case, as window
// classes are) and exactly this caption; an empty class or caption matches any. False when none.
bool FindInstance(const std::string& ClassName, const std::string& Caption, TInstanceEntry& Found);

// One registered window of this process. Destroying it removes the entry.
class TInstanceRegistration {
 public:
  TInstanceRegistration();
  ~TInstanceRegistration();
  TInstanceRegistration(const TInstanceRegistration&) = delete;
  TInstanceRegistration& operator=(const TInstanceRegistration&) = delete;

  // Registers (or re-registers with new values); false when the folder cannot be written, in which
  // case the window is simply not findable.
  bool Register(const TInstanceEntry& Entry);
  void Unregister();
  bool Registered() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// The listening socket of this process in the registry folder (made on first use). Requests are short
// byte strings; the owner reads them when the socket's descriptor is readable.
class TInstanceEndpoint {
 public:
  TInstanceEndpoint();
  ~TInstanceEndpoint();
  TInstanceEndpoint(const TInstanceEndpoint&) = delete;
  TInstanceEndpoint& operator=(const TInstanceEndpoint&) = delete;

  bool Open();
  void Close();
  // -1 when not open.
  int Descriptor() const { return FFd; }
  const std::string& Path() const { return FPath; }
  // Accepts one pending connection and reads its request (at most 4096 bytes, waiting at most a
  // second for the sender to finish). False when nothing was pending or the request was unreadable.
  bool ReadRequest(std::string& Request);

 private:
  int FFd = -1;
  std::string FPath;
};

// Sends a request to another process's endpoint; false when it cannot be reached.
bool SendInstanceRequest(const std::string& Endpoint, const std::string& Request);
