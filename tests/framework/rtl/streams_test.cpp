#include "framework/rtl/Streams.h"
#include "tests/support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// Each test writes its files into a folder of its own, removed after it.
using TFileStreamTest = testsupport::FolderTest;
using THandleStreamTest = testsupport::FolderTest;
using TMemoryStreamTest = testsupport::FolderTest;


std::string Bytes(TStream& s) {
  s.SetPosition(0);
  std::string out(static_cast<size_t>(s.Size()), '\0');
  if (!out.empty()) s.ReadBuffer(out.data(), static_cast<Integer>(out.size()));
  return out;
}

// The seek and read/write rules every stream shares, run against each kind.
struct StreamKind {
  const char* name;
  // Makes the stream; a file stream is made as the file Name.
  std::function<std::unique_ptr<TStream>(const std::string& Name)> make;
};

class StreamRulesTest : public testsupport::FolderTest, public testing::WithParamInterface<StreamKind> {};

TEST_P(StreamRulesTest, WriteSeekReadAndBufferErrors) {
  std::unique_ptr<TStream> s = GetParam().make(File("stream.bin"));
  s->WriteBuffer("hello world", 11);
  EXPECT_EQ(s->Size(), 11);
  EXPECT_EQ(s->Position(), 11);

  struct SeekCase {
    Int64 offset;
    Integer origin;
    Int64 expected;
  } seeks[] = {
      {0, soFromBeginning, 0}, {6, soFromBeginning, 6}, {-2, soFromCurrent, 4},
      {0, soFromEnd, 11},      {-5, soFromEnd, 6},      {1, soFromCurrent, 7},
  };
  for (auto& c : seeks) EXPECT_EQ(s->Seek(c.offset, c.origin), c.expected) << c.offset << "/" << c.origin;
  EXPECT_EQ(s->Seek(2, soBeginning), 2);
  EXPECT_EQ(s->Seek(1, soCurrent), 3);
  EXPECT_EQ(s->Seek(-1, soEnd), 10);

  char buf[16] = {};
  s->SetPosition(6);
  EXPECT_EQ(s->Read(buf, 16), 5);  // Read moves what there is
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(s->Read(buf, 4), 0);
  s->SetPosition(8);
  try {
    s->ReadBuffer(buf, 4);  // ReadBuffer insists on the full count
    ADD_FAILURE() << "no read error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Stream read error");
  }

  s->SetPosition(6);
  s->WriteBuffer("W", 1);  // overwrite in place
  s->Seek(0, soEnd);
  s->WriteBuffer("!", 1);
  EXPECT_EQ(Bytes(*s), "hello World!");
  s->SetSize(5);
  EXPECT_EQ(s->Size(), 5);
  EXPECT_EQ(Bytes(*s), "hello");
}

TEST_P(StreamRulesTest, CopyFromCountZeroCopiesWholeSource) {
  std::unique_ptr<TStream> dst = GetParam().make(File("stream.bin"));
  TStringStream src("abcdef");
  src.SetPosition(4);
  EXPECT_EQ(dst->CopyFrom(&src, 0), 6);
  EXPECT_EQ(Bytes(*dst), "abcdef");
  src.SetPosition(1);
  dst->SetSize(0);
  EXPECT_EQ(dst->CopyFrom(&src, 3), 3);
  EXPECT_EQ(Bytes(*dst), "bcd");
  src.SetPosition(4);
  EXPECT_THROW(dst->CopyFrom(&src, 3), EReadError);  // only 2 bytes left
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, StreamRulesTest,
    testing::Values(
        StreamKind{"Memory", [](const std::string&) { return std::unique_ptr<TStream>(new TMemoryStream); }},
        StreamKind{"String", [](const std::string&) { return std::unique_ptr<TStream>(new TStringStream); }},
        StreamKind{"File",
                   [](const std::string& Name) { return std::unique_ptr<TStream>(new TFileStream(Name, fmCreate)); }}),
    [](const testing::TestParamInfo<StreamKind>& info) { return std::string(info.param.name); });

TEST_F(TMemoryStreamTest, GrowthSetSizeAndSeekPastEnd) {
  TMemoryStream m;
  EXPECT_EQ(m.Memory(), nullptr);
  m.WriteBuffer("ab", 2);
  EXPECT_EQ(m.Capacity(), 0x2000);  // grows in 8 KB steps
  std::string big(0x2001, 'x');
  m.WriteBuffer(big.data(), static_cast<Integer>(big.size()));
  EXPECT_EQ(m.Capacity(), 0x4000);
  EXPECT_EQ(m.Size(), 0x2003);

  // Writing past the end fills the gap with zeros.
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Seek(4, soFromBeginning), 4);
  EXPECT_EQ(m.Size(), 0);
  m.WriteBuffer("z", 1);
  EXPECT_EQ(Bytes(m), std::string("\0\0\0\0z", 5));
  // Growing with SetSize adds zeros; shrinking pulls the position back.
  m.SetSize(8);
  EXPECT_EQ(Bytes(m), std::string("\0\0\0\0z\0\0\0", 8));
  m.SetPosition(8);
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  // A negative position reads and writes nothing.
  m.Seek(-10, soFromCurrent);
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);
  EXPECT_EQ(m.Write(&c, 1), 0);
  EXPECT_THROW(m.WriteBuffer(&c, 1), EWriteError);
  EXPECT_THROW(m.SetSize(-1), EStreamError);
  // A position far beyond what memory can hold refuses the write instead of overflowing.
  m.Seek(Int64(1) << 62, soBeginning);
  EXPECT_EQ(m.Write(&c, 1), 0);
}

TEST_F(TMemoryStreamTest, LoadAndSaveFiles) {
  std::string name = File("mem.bin");
  TMemoryStream m;
  std::string data("bin\0ary\xFF", 8);
  m.WriteBuffer(data.data(), 8);
  m.SaveToFile(name);
  TMemoryStream back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(std::string(static_cast<char*>(back.Memory()), 8), data);
  EXPECT_THROW(back.LoadFromFile(File("missing.bin")), EFOpenError);
}

TEST(TStringStreamTest, DataStringReadStringWriteString) {
  TStringStream s("abc");
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.ReadString(2), "ab");
  s.WriteString("XYZ");  // overwrites "c" and extends
  EXPECT_EQ(s.DataString(), "abXYZ");
  EXPECT_EQ(s.ReadString(10), "");
  s.SetPosition(1);
  EXPECT_EQ(s.ReadString(10), "bXYZ");
  // A string stream keeps its position inside the string.
  EXPECT_EQ(s.Seek(10, soFromEnd), 5);
  EXPECT_EQ(s.Seek(-10, soFromBeginning), 0);
}

TEST_F(TFileStreamTest, OpenModesAndErrors) {
  std::string name = File("modes.txt");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("12345", 5);
    EXPECT_EQ(f.FileName(), name);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(f.Size(), 5);
    char c;
    EXPECT_EQ(f.Write("x", 1), 0);  // a read-only stream writes nothing
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, '1');
  }
  {
    TFileStream f(name, fmOpenReadWrite);
    f.Seek(0, soFromEnd);
    f.WriteBuffer("6", 1);
  }
  {
    TFileStream f(name, fmOpenRead);
    EXPECT_EQ(Bytes(f), "123456");
    // The exclusive open above (compatibility mode) refuses a second open of the file.
    EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);
  }
  {
    TFileStream f(name, fmCreate);  // truncates
    EXPECT_EQ(f.Size(), 0);
  }

  std::string missing = File("no_such_folder/file.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message.rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << e.Message;
    EXPECT_GT(e.Message.size(), ("Cannot open file \"" + missing + "\". ").size());
  }
  try {
    TFileStream f(missing, fmCreate);
    ADD_FAILURE() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message.rfind("Cannot create file \"" + missing + "\". ", 0), 0u) << e.Message;
  }
}

TEST_F(THandleStreamTest, LeavesTheHandleOpen) {
  std::string name = File("handle.txt");
  THandle h = FileCreate(name);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  {
    THandleStream s(h);
    s.WriteBuffer("abc", 3);
    EXPECT_EQ(s.Handle(), h);
  }
  EXPECT_EQ(FileSeek(h, 0, soFromBeginning), 0);
  char buf[3];
  EXPECT_EQ(FileRead(h, buf, 3), 3);
  FileClose(h);
}

}  // namespace
