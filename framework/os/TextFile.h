// A buffered 8-bit text file of the runtime: the file the script's text-file functions open.
//
// Lines are written with CR LF; on reading, CR LF, LF and a lone CR all end a line. The buffer
// holds 32,767 bytes. Results are I/O result codes: 0 for success, else a Windows error code (the
// reason in errno mapped by ErrnoToWinError, or this layer's own code for an unknown name).
//
// Besides disk files a text file can be the console: standard input when opened for reading,
// standard output when opened for writing. The name "CON" (any letter case) opens the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/os/Files.h"
#include "framework/rtl/Types.h"

// The process's standard input and output, unbuffered: bytes read (0 at the end, -1 on a failure)
// and whether everything was written; the reason of a failure in GetLastError().
Integer StdInRead(char* data, std::size_t count);
bool StdOutWrite(const char* data, std::size_t count);

class TTextFile {
 public:
  static constexpr Integer BufferSize = 32767;

  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Opens for reading; the file must exist.
  DWORD Reset(const std::string& name);
  // Creates the file, or empties an existing one, for writing.
  DWORD Rewrite(const std::string& name);
  // Opens an existing file for writing after its last byte.
  DWORD Append(const std::string& name);
  // Binds the file to the process's standard input (reading) or standard output (writing).
  void OpenConsoleInput();
  void OpenConsoleOutput();

  bool IsOpen() const { return mode_ != TMode::Closed; }

  // Appends up to count characters to text; fewer at the end of the input. Line ends are read as
  // characters.
  DWORD ReadChars(std::string& text, Integer count);
  // Appends the characters up to the next line end to text and consumes the line end.
  DWORD ReadLine(std::string& text);
  // True when no character is left to read (also for a file not open for reading).
  bool Eof();

  DWORD Write(std::string_view text);
  // The text, then CR LF.
  DWORD WriteLn(std::string_view text);
  // Hands the buffered characters to the system.
  DWORD Flush();
  // Flushes a file open for writing and closes it; the console stays open underneath.
  DWORD Close();

 private:
  enum class TMode { Closed, Input, Output };
  // Fills the buffer when it is used up; false at the end of the input or on a failure (error_).
  bool Fill();
  DWORD OpenFile(const std::string& name, TMode mode, bool truncate, bool append);

  TMode mode_ = TMode::Closed;
  THandle handle_ = INVALID_HANDLE_VALUE;
  bool console_ = false;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;  // next character to read
  std::size_t end_ = 0;  // characters in the buffer (reading) or waiting to be written
  DWORD error_ = 0;
};
