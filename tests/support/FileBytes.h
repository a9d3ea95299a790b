// Whole-file reads and writes for tests that prepare or inspect files byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "framework/os/Files.h"

// The bytes of a file; empty when it cannot be read. Read in large pieces: tests that check a
// file after every step read it thousands of times, and a character-wise copy of it cost them
// most of their time in the unoptimised sanitizer build.
inline std::vector<Byte> ReadFileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::vector<Byte> Bytes;
  char Piece[65536];
  while (In.read(Piece, sizeof Piece) || In.gcount() > 0) Bytes.insert(Bytes.end(), Piece, Piece + In.gcount());
  return Bytes;
}

// Replaces the file's contents by Data.
inline void WriteFileBytes(const std::string& Path, const std::vector<Byte>& Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

// The same through the framework's file functions, with the bytes in a string; a file that cannot be
// created, opened or written whole fails the test.
inline void WriteFileText(const std::string& Name, const std::string& Bytes) {
  THandle H = FileCreate(Name);
  ASSERT_NE(H, INVALID_HANDLE_VALUE) << Name;
  if (!Bytes.empty()) {
    EXPECT_EQ(FileWrite(H, Bytes.data(), static_cast<Cardinal>(Bytes.size())), static_cast<Integer>(Bytes.size()))
        << Name;
  }
  FileClose(H);
}

inline std::string ReadFileText(const std::string& Name) {
  THandle H = FileOpen(Name, fmOpenRead);
  EXPECT_NE(H, INVALID_HANDLE_VALUE) << Name;
  if (H == INVALID_HANDLE_VALUE) return "";
  std::string S(static_cast<size_t>(FileSize64(H)), '\0');
  if (!S.empty()) FileRead(H, S.data(), static_cast<Cardinal>(S.size()));
  FileClose(H);
  return S;
}
