// kvaltoc's large blocks, cut from regions of whole huge pages.
#include "LargeRooms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using kvalto::cli::LargeRooms;

constexpr std::size_t Smallest = LargeRooms::Smallest;
constexpr std::size_t HugePage = LargeRooms::HugePage;

std::uintptr_t address(const void* at) { return reinterpret_cast<std::uintptr_t>(at); }

// The rooms of one test, given back to the system whatever it asserts.
struct Rooms : LargeRooms {
  ~Rooms() { release(); }
};

TEST(LargeRoomsTest, OnlyLargeBlocksAreTakenEachAlignedAndApart) {
  Rooms rooms;
  EXPECT_EQ(rooms.take(0), nullptr);
  EXPECT_EQ(rooms.take(Smallest - 1), nullptr);
  EXPECT_EQ(rooms.regions(), 0U);
  // Odd sizes one after another: each block starts aligned, past the end of
  // the one before, and can be written whole.
  const std::size_t sizes[] = {Smallest, Smallest + 1, Smallest + 63, 3 * Smallest + 5};
  std::vector<char*> blocks;
  for (const std::size_t size : sizes) {
    char* const block = static_cast<char*>(rooms.take(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(address(block) % LargeRooms::Alignment, 0U) << size;
    std::memset(block, 0x5A, size);
    if (!blocks.empty()) {
      EXPECT_GE(block, blocks.back() + sizes[blocks.size() - 1]) << size;
    }
    blocks.push_back(block);
  }
  // The first block of a region starts a huge page.
  EXPECT_EQ(address(blocks.front()) % HugePage, 0U);
  EXPECT_EQ(rooms.regions(), 1U);
  for (std::size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(blocks[i][sizes[i] - 1], 0x5A) << "a later block ran over block " << i;
}

TEST(LargeRoomsTest, ABlockTooLargeForTheRoomLeftTakesANewRegionAndASmallOneFillsTheFirst) {
  Rooms rooms;
  char* const first = static_cast<char*>(rooms.take(HugePage - 2 * Smallest));
  char* const large = static_cast<char*>(rooms.take(HugePage + 1));  // two huge pages of its own
  ASSERT_NE(first, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(rooms.regions(), 2U);
  EXPECT_EQ(address(large) % HugePage, 0U);
  large[HugePage] = 1;
  // The room left at the end of the first region.
  char* const small = static_cast<char*>(rooms.take(2 * Smallest));
  EXPECT_EQ(small, first + HugePage - 2 * Smallest);
  EXPECT_EQ(rooms.regions(), 2U);
  // More than is left anywhere (the large block's region has a huge page
  // less a few bytes): a third region.
  EXPECT_NE(rooms.take(HugePage), nullptr);
  EXPECT_EQ(rooms.regions(), 3U);
}

TEST(LargeRoomsTest, ARegionGoesBackWithItsLastBlockButTheNewestIsKeptForReuse) {
  Rooms rooms;
  void* const a = rooms.take(HugePage / 2);
  void* const b = rooms.take(HugePage / 2);
  void* const c = rooms.take(HugePage);  // the newest region
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(rooms.regions(), 2U);
  EXPECT_TRUE(rooms.give(a));
  EXPECT_EQ(rooms.regions(), 2U) << "b is still in the first region";
  EXPECT_TRUE(rooms.give(b));
  EXPECT_EQ(rooms.regions(), 1U);
  // The newest, emptied, is kept and cut again from its start.
  EXPECT_TRUE(rooms.give(c));
  EXPECT_EQ(rooms.regions(), 1U);
  void* const again = rooms.take(Smallest);
  EXPECT_EQ(again, c);
  EXPECT_TRUE(rooms.give(again));
  // An emptied newest region that cannot take a block is not held empty.
  EXPECT_NE(rooms.take(2 * HugePage), nullptr);
  EXPECT_EQ(rooms.regions(), 1U);
}

TEST(LargeRoomsTest, TheRoomOfTheBlockCutLastIsTakenAgainWhenItComesBack) {
  Rooms rooms;
  char* const kept = static_cast<char*>(rooms.take(Smallest));
  char* const first = static_cast<char*>(rooms.take(Smallest));
  char* const last = static_cast<char*>(rooms.take(Smallest));
  ASSERT_TRUE(kept && first && last);
  // A block given back before the last is not cut again.
  EXPECT_TRUE(rooms.give(first));
  char* const next = static_cast<char*>(rooms.take(Smallest));
  EXPECT_EQ(next, last + Smallest);
  // The last one's room is, once.
  EXPECT_TRUE(rooms.give(next));
  EXPECT_EQ(rooms.take(2 * Smallest), next);
  EXPECT_TRUE(rooms.give(last));
  EXPECT_EQ(rooms.take(Smallest), next + 2 * Smallest);
  EXPECT_EQ(rooms.regions(), 1U);
}

TEST(LargeRoomsTest, AnAddressNotTakenHereIsNotGivenBack) {
  Rooms rooms;
  char* const block = static_cast<char*>(rooms.take(Smallest));
  ASSERT_NE(block, nullptr);
  void* const elsewhere = std::malloc(Smallest);
  int onStack = 0;
  // Past the block's end, within its region: room no block was cut from.
  void* const others[] = {elsewhere, &onStack, block + Smallest, nullptr};
  for (void* other : others)
    EXPECT_FALSE(rooms.give(other));
  EXPECT_EQ(rooms.regions(), 1U);
  EXPECT_TRUE(rooms.give(block));
  std::free(elsewhere);
}

}  // namespace
