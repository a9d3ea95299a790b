// What a write set lets another connection of the process work out without reading the file:
// bytes it knew before, replayed through the writes in order, are known afterwards only where
// every write that touched them kept its bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/VmxWriteLog.h"

namespace {

TVmxWrite Kept(Int64 At, const std::string& Bytes) {
  TVmxWrite w;
  w.At = At;
  w.Count = Int64(Bytes.size());
  w.Bytes.assign(Bytes.begin(), Bytes.end());
  return w;
}

TVmxWrite Opaque(Int64 At, Int64 Count) {
  TVmxWrite w;
  w.At = At;
  w.Count = Count;
  return w;
}

TEST(WriteLogReplay, KnownOnlyWhereEveryTouchingWriteKeptItsBytes) {
  struct Case {
    const char* Name;
    std::vector<TVmxWrite> Log;
    bool Known;              // the reader knew the 4 bytes at 10 before the writes ("abcd")
    bool Expected;
    const char* After;       // the bytes then, when known
  };
  const Case cases[] = {
      {"no write touches them", {Kept(0, "xx"), Kept(14, "yy")}, true, true, "abcd"},
      {"nothing known, nothing written", {}, false, false, ""},
      {"partly overwritten", {Kept(8, "WXYZ")}, true, true, "YZcd"},
      {"written whole while unknown", {Kept(9, "123456")}, false, true, "2345"},
      {"written in two pieces while unknown", {Kept(10, "12"), Kept(12, "34")}, false, true, "1234"},
      {"half written while unknown", {Kept(10, "12")}, false, false, ""},
      {"an opaque write among them", {Kept(10, "1234"), Opaque(11, 1)}, true, false, ""},
      {"an opaque write, then kept bytes over it", {Opaque(0, 100), Kept(10, "wxyz")}, true, true, "wxyz"},
      {"later writes win", {Kept(10, "1111"), Kept(11, "22")}, false, true, "1221"},
  };
  for (const Case& c : cases) {
    Byte image[4];
    std::memcpy(image, "abcd", 4);
    const bool known = ReplayWrites(c.Log, 10, image, 4, c.Known);
    EXPECT_EQ(known, c.Expected) << c.Name;
    if (known && c.Expected) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 4), c.After) << c.Name;
    }
  }
}

TEST(WriteLogReplay, SetsKeepSmallWritesAndStopVouchingBeyondWhatTheyHold) {
  TVmxWriteLog log;
  const int f = log.FileIndex("data");
  const std::string small = "head";
  const std::vector<Byte> large(std::size_t(TVmxWriteLog::MaxKeptBytes) + 1, 7);
  log.Add(f, 0, Int64(small.size()), small.data());
  log.Add(f, 1000, Int64(large.size()), large.data());
  auto set = log.Take();
  ASSERT_EQ(set->Files.size(), 1u);
  const TVmxFileWrites& w = set->Files[0];
  ASSERT_TRUE(w.LogComplete);
  ASSERT_EQ(w.Log.size(), 2u);
  EXPECT_EQ(std::string(w.Log[0].Bytes.begin(), w.Log[0].Bytes.end()), small);
  EXPECT_TRUE(w.Log[1].Bytes.empty()) << "a large write is logged without its bytes";

  // More writes than a set logs, or a file made anew: the log no longer covers every write.
  for (std::size_t i = 0; i <= TVmxWriteLog::MaxLogged; ++i) log.Add(f, Int64(i) * 8, 4, small.data());
  EXPECT_FALSE(log.Take()->Files[0].LogComplete);
  log.Add(f, 0, 4, small.data());
  log.AddWhole(f);
  EXPECT_FALSE(log.Take()->Files[0].LogComplete);
  // Taking a set starts the next one afresh.
  log.Add(f, 0, 4, small.data());
  EXPECT_TRUE(log.Take()->Files[0].LogComplete);
}

}  // namespace
