/*
 * Tests a list that owns the objects added to it and is shared between threads. Tracked counts its
 * destructor calls in an int that belongs to the test, which shows what the list freed; the second
 * test checks that simultaneous adds lose nothing.
 */
#include "engine/storage/qzSynchronizedObjectList.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/rtl/Exceptions.h"

namespace {

class Tracked : public TObject {
 public:
  explicit Tracked(int* deaths) : FDeaths(deaths) {}
  ~Tracked() override { ++*FDeaths; }

 private:
  int* FDeaths;
};

TEST(SynchronizedObjectList, OwnsItsObjectsUnlessExtractedOrSwitchedOff) {
  int deaths = 0;
  Tracked* kept = new Tracked(&deaths);
  {
    TqzSynchronizedObjectList list;
    EXPECT_EQ(list.Add(new Tracked(&deaths)), 0);
    EXPECT_EQ(list.Add(kept), 1);
    EXPECT_EQ(list.Extract(kept), kept);
    EXPECT_EQ(list.Extract(kept), nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_THROW(list.GetItem(1), EListError);
    // The lock was left even though GetItem raised: another thread can still enter.
    std::thread t([&] { EXPECT_EQ(list.GetCount(), 1); });
    t.join();
  }
  // Only the unnamed object died with the list; the extracted one is the test's to delete.
  EXPECT_EQ(deaths, 1);
  delete kept;

  Tracked outside(&deaths);
  {
    TqzSynchronizedObjectList list;
    // Without this the list would delete a stack object when it goes out of scope.
    list.SetOwnsObjects(false);
    list.Add(&outside);
  }
  EXPECT_EQ(deaths, 2);  // only `kept`; `outside` is still alive
}

TEST(SynchronizedObjectList, ConcurrentAddsAreAllKept) {
  TqzSynchronizedObjectList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) list.Add(new TObject);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(list.GetCount(), 2000);
}

}  // namespace
