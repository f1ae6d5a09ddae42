// The triple buffer that hands the newest frame from the intro thread to the window's thread.
#include "host/handover/triple_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qex::host {
namespace {

TEST(TripleBufferTest, TheReaderTakesTheNewestValueAndEachOnlyOnce) {
  TripleBuffer<int> buffer;
  EXPECT_FALSE(buffer.TakeNewest());
  buffer.WriteSlot() = 1;
  buffer.Publish();
  buffer.WriteSlot() = 2;
  buffer.Publish();
  ASSERT_TRUE(buffer.TakeNewest());
  EXPECT_EQ(buffer.ReadSlot(), 2);  // 1 was never taken: skipped
  EXPECT_FALSE(buffer.TakeNewest());
  buffer.WriteSlot() = 3;
  buffer.Publish();
  ASSERT_TRUE(buffer.TakeNewest());
  EXPECT_EQ(buffer.ReadSlot(), 3);
}

TEST(TripleBufferTest, ConcurrentReaderNeverSeesAHalfWrittenValue) {
  struct Value {
    std::array<std::uint64_t, 64> words{};
  };
  TripleBuffer<Value> buffer;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint64_t n = 1; n <= 20'000; ++n) {
      buffer.WriteSlot().words.fill(n);
      buffer.Publish();
    }
    done = true;
  });
  std::uint64_t last = 0;
  bool torn = false, older = false;
  for (;;) {
    const bool finished = done.load();
    if (buffer.TakeNewest()) {
      const Value& v = buffer.ReadSlot();
      for (std::uint64_t w : v.words) torn |= w != v.words[0];
      older |= v.words[0] <= last;  // each take is newer than the one before
      last = v.words[0];
    } else if (finished) {
      break;
    }
  }
  writer.join();
  EXPECT_FALSE(torn);
  EXPECT_FALSE(older);
  EXPECT_EQ(last, 20'000u);  // the last value always arrives
}

}  // namespace
}  // namespace qex::host
