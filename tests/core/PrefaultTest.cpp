// Readying the pages of room for writing: their contents stay as they
// are, and the pages from the first one not yet there are made ready.
#include "internal/Prefault.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

const std::size_t Page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Which pages of [at, at + pages * Page) are there.
std::vector<bool> pagesThere(char* at, std::size_t pages) {
  std::vector<unsigned char> there(pages);
  EXPECT_EQ(::mincore(at, pages * Page, there.data()), 0);
  std::vector<bool> result;
  for (const unsigned char t : there) result.push_back(t & 1);
  return result;
}

// Whether this system readies pages on request (the portable build never does).
bool SystemReadies() {
#if defined(MADV_POPULATE_WRITE) && !defined(KVALTO_PORTABLE)
  void* probe = ::mmap(nullptr, Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool ok = ::madvise(probe, Page, MADV_POPULATE_WRITE) == 0;
  ::munmap(probe, Page);
  return ok;
#else
  return false;
#endif
}

TEST(PrefaultTest, ContentsStayAndEveryPageIsMadeReady) {
  // Over 4,096 pages, the most asked about in one call, so that a second
  // block of them is asked about too.
  constexpr std::size_t Pages = 4096 + 3;
  const struct {
    std::string what;
    std::vector<std::size_t> written;  // pages written before
  } cases[] = {
      {"none written", {}},
      {"all but the last", [] {
         std::vector<std::size_t> pages;
         for (std::size_t p = 0; p + 1 < Pages; ++p) pages.push_back(p);
         return pages;
       }()},
      {"the first only", {0}},
      {"the first whole one only", {1}},
      {"every other among the first ten", {0, 2, 4, 6, 8}},
      {"the last only", {Pages - 1}},
  };
  const bool readies = SystemReadies();
  for (const auto& c : cases) {
    char* const room = static_cast<char*>(::mmap(nullptr, Pages * Page, PROT_READ | PROT_WRITE,
                                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(room, MAP_FAILED);
    for (const std::size_t p : c.written) room[p * Page + 7] = static_cast<char>(p % 251 + 1);
    // From inside the first page to inside the last: only whole pages are readied.
    kvalto::internal::PrefaultForWriting(room + 1, Pages * Page - 2);
    std::vector<char> expected(Pages, 0);
    for (const std::size_t p : c.written) expected[p] = static_cast<char>(p % 251 + 1);
    if (readies) {
      const std::vector<bool> there = pagesThere(room, Pages);
      for (std::size_t p = 1; p + 1 < Pages; ++p) EXPECT_TRUE(there[p]) << c.what << ", page " << p;
    }
    for (std::size_t p = 0; p < Pages; ++p) ASSERT_EQ(room[p * Page + 7], expected[p]) << c.what << ", page " << p;
    ::munmap(room, Pages * Page);
  }
}

}  // namespace
