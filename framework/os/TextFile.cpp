/*
 * Moves text between callers and a disk file or the console through one buffer, used for reading
 * or writing according to mode_. When reading, Fill loads the buffer and the read methods consume
 * it from pos_ to end_; when writing, Write collects characters up to end_ and Flush hands them
 * on. A file must be opened first, and opening closes whatever was open before. Close has to run
 * for the last buffered output to arrive, and the destructor calls it but drops its result.
 */
#include "framework/os/TextFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <strings.h>

namespace {

// The whole name must match, so "CON.txt" is an ordinary disk file.
bool IsConsoleName(const std::string& name) { return strcasecmp(name.c_str(), "CON") == 0; }

}  // namespace

Integer StdInRead(char* data, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, data, count);
    if (n >= 0) return static_cast<Integer>(n);
    if (errno != EINTR) {
      SetLastError(ErrnoToWinError(errno));
      return -1;
    }
  }
}

bool StdOutWrite(const char* data, std::size_t count) {
  while (count > 0) {
    // write may take only part of the data, so the loop goes on with the rest. A signal that
    // arrives before anything is written just repeats the call.
    const ssize_t n = ::write(STDOUT_FILENO, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrnoToWinError(errno));
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

TTextFile::~TTextFile() { Close(); }

DWORD TTextFile::OpenFile(const std::string& name, TMode mode, bool truncate, bool append) {
  Close();
  error_ = 0;
  if (IsConsoleName(name)) {
    if (mode == TMode::Input) OpenConsoleInput();
    else OpenConsoleOutput();
    return 0;
  }
  THandle h = INVALID_HANDLE_VALUE;
  if (mode == TMode::Input) h = FileOpen(name, fmOpenRead | fmShareDenyNone);
  else if (truncate) h = FileCreate(name, fmShareDenyWrite);
  else h = FileOpen(name, fmOpenWrite | fmShareDenyWrite);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  if (append && FileSeek(h, 0, soFromEnd) < 0) {
    // The error is saved first because FileClose may replace it. The members are set only after
    // opening and seeking have both succeeded, so a failure leaves the object closed.
    const DWORD e = GetLastError();
    FileClose(h);
    return e;
  }
  handle_ = h;
  console_ = false;
  mode_ = mode;
  buffer_.assign(BufferSize, '\0');
  pos_ = end_ = 0;
  return 0;
}

DWORD TTextFile::Reset(const std::string& name) { return OpenFile(name, TMode::Input, false, false); }
DWORD TTextFile::Rewrite(const std::string& name) { return OpenFile(name, TMode::Output, true, false); }
DWORD TTextFile::Append(const std::string& name) { return OpenFile(name, TMode::Output, false, true); }

void TTextFile::OpenConsoleInput() {
  Close();
  mode_ = TMode::Input;
  console_ = true;
  buffer_.assign(BufferSize, '\0');
  pos_ = end_ = 0;
  error_ = 0;
}

void TTextFile::OpenConsoleOutput() {
  Close();
  mode_ = TMode::Output;
  console_ = true;
  buffer_.assign(BufferSize, '\0');
  pos_ = end_ = 0;
  error_ = 0;
}

bool TTextFile::Fill() {
  if (mode_ != TMode::Input) return false;
  // Unread characters are never overwritten: a new read happens only once pos_ has reached end_.
  // This lets Eof call Fill without losing input.
  if (pos_ < end_) return true;
  pos_ = end_ = 0;
  if (console_) {
    const Integer n = StdInRead(buffer_.data(), buffer_.size());
    if (n < 0) {
      error_ = GetLastError();
      return false;
    }
    end_ = static_cast<std::size_t>(n);
  } else {
    const Integer n = FileRead(handle_, buffer_.data(), static_cast<Cardinal>(buffer_.size()));
    if (n < 0) {
      error_ = GetLastError();
      return false;
    }
    end_ = static_cast<std::size_t>(n);
  }
  return end_ > 0;
}

DWORD TTextFile::ReadChars(std::string& text, Integer count) {
  if (mode_ != TMode::Input) return ERROR_ACCESS_DENIED;
  error_ = 0;
  // A count of zero or less reads nothing. A larger one may span several buffers, each round
  // taking what is left in the current one.
  while (count > 0 && Fill()) {
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count), end_ - pos_);
    text.append(buffer_.data() + pos_, take);
    pos_ += take;
    count -= static_cast<Integer>(take);
  }
  return error_;
}

DWORD TTextFile::ReadLine(std::string& text) {
  if (mode_ != TMode::Input) return ERROR_ACCESS_DENIED;
  error_ = 0;
  // A last line without a line end is returned as well. An empty line and the end of input both
  // add nothing to text, so callers need Eof to tell them apart.
  while (Fill()) {
    const char c = buffer_[pos_++];
    if (c == '\n') break;
    if (c == '\r') {
      // CR LF is one line end, even when the LF arrives with the next buffer.
      if (Fill() && buffer_[pos_] == '\n') ++pos_;
      break;
    }
    text.push_back(c);
  }
  return error_;
}

bool TTextFile::Eof() { return mode_ != TMode::Input || !Fill(); }

DWORD TTextFile::Write(std::string_view text) {
  if (mode_ != TMode::Output) return ERROR_ACCESS_DENIED;
  while (!text.empty()) {
    // A full buffer is flushed only when more text follows. Writing 40,000 characters into an
    // empty buffer stores 32,767, flushes them and leaves 7,233 waiting.
    if (end_ == buffer_.size()) {
      const DWORD e = Flush();
      if (e != 0) return e;
    }
    const std::size_t take = std::min(text.size(), buffer_.size() - end_);
    text.copy(buffer_.data() + end_, take);
    end_ += take;
    text.remove_prefix(take);
  }
  return 0;
}

DWORD TTextFile::WriteLn(std::string_view text) {
  const DWORD e = Write(text);
  return e != 0 ? e : Write("\r\n");
}

DWORD TTextFile::Flush() {
  if (mode_ != TMode::Output) return 0;
  const std::size_t count = end_;
  // The buffer counts as empty before the write is tried, so a batch that failed is not sent again
  // by a later Flush or Close.
  end_ = 0;
  if (count == 0) return 0;
  if (console_) return StdOutWrite(buffer_.data(), count) ? 0 : GetLastError();
  const Integer n = FileWrite(handle_, buffer_.data(), static_cast<Cardinal>(count));
  if (n < 0) return GetLastError();
  // Fewer bytes written than asked, without an error, is reported as a full disk.
  return static_cast<std::size_t>(n) == count ? 0 : ERROR_DISK_FULL;
}

DWORD TTextFile::Close() {
  if (mode_ == TMode::Closed) return 0;
  // Flush must run while mode_ is still Output, since it does nothing in other modes. Its error is
  // returned only after the handle has been closed and the state reset.
  const DWORD e = Flush();
  if (!console_ && handle_ != INVALID_HANDLE_VALUE) FileClose(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  console_ = false;
  mode_ = TMode::Closed;
  buffer_.clear();
  buffer_.shrink_to_fit();
  pos_ = end_ = 0;
  return e;
}
