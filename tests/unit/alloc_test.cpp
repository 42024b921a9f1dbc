/* alloc_test.cpp: the record pool: blocks keep their contents while others come and go, freed
 * blocks come back in address order, and blocks freed by another thread return to their
 * owner. */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "kem_alloc.h"
#include "kem_test.h"

namespace {

void fill(void *block, size_t size, unsigned seed) {
  auto *bytes = static_cast<unsigned char *>(block);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed * 31 + i);
}

bool holds(const void *block, size_t size, unsigned seed) {
  auto *bytes = static_cast<const unsigned char *>(block);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != static_cast<unsigned char>(seed * 31 + i)) return false;
  return true;
}

struct Live {
  void *block;
  unsigned seed;
};

TEST(Pool, BlocksKeepTheirContentsWhileOthersComeAndGo) {
  std::mt19937 random(7);
  for (size_t size : {1u, 8u, 20u, 48u, 100u, 256u, 257u}) {
    std::vector<Live> live;
    unsigned seed = 0;
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 3000; ++i) {
        void *b = kemPoolAlloc(size);
        fill(b, size, ++seed);
        live.push_back({b, seed});
      }
      std::shuffle(live.begin(), live.end(), random);
      for (size_t i = live.size() / 2; i < live.size(); ++i) kemPoolFree(live[i].block, size);
      live.resize(live.size() / 2);
      std::set<void *> distinct;
      for (const Live &l : live) {
        ASSERT_TRUE(holds(l.block, size, l.seed)) << "size " << size;
        distinct.insert(l.block);
      }
      ASSERT_EQ(distinct.size(), live.size()) << "size " << size;
    }
    for (const Live &l : live) kemPoolFree(l.block, size);
  }
}

#ifndef KEM_SYSTEM_MALLOC
/* Sizes that no other record of these tests has, so that their chunks hold only the test's
 * blocks; the chunk that was being filled may still give blocks of its own. */
constexpr size_t kChunkBlocks(size_t size) {
  return 64 * 1024 / size;
}

size_t notIn(const std::vector<void *> &blocks, const std::set<void *> &set) {
  size_t n = 0;
  for (void *b : blocks) n += set.count(b) == 0;
  return n;
}

TEST(Pool, FreedBlocksComeBackInAddressOrder) {
  constexpr size_t kSize = 232;
  constexpr int kCount = 20000;
  std::vector<void *> blocks;
  for (int i = 0; i < kCount; ++i) blocks.push_back(kemPoolAlloc(kSize));
  std::set<void *> before(blocks.begin(), blocks.end());
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(11));
  for (void *b : blocks) kemPoolFree(b, kSize);
  blocks.clear();
  int descents = 0;
  for (int i = 0; i < kCount; ++i) {
    blocks.push_back(kemPoolAlloc(kSize));
    if (i > 0 && blocks[i] < blocks[i - 1]) ++descents;
  }
  /* one descent at most per chunk, and the freed blocks taken back */
  EXPECT_LE(descents, static_cast<int>(kCount / kChunkBlocks(kSize)) + 2);
  EXPECT_LE(notIn(blocks, before), kChunkBlocks(kSize));
  for (void *b : blocks) kemPoolFree(b, kSize);
}

TEST(Pool, BlocksFreedByAnotherThreadReturnToTheirOwner) {
  constexpr size_t kSize = 216;
  std::vector<void *> blocks;
  for (int i = 0; i < 5000; ++i) blocks.push_back(kemPoolAlloc(kSize));
  std::set<void *> before(blocks.begin(), blocks.end());
  std::thread([&] {
    for (void *b : blocks) kemPoolFree(b, kSize);
    /* the other thread's own blocks stay its pool's */
    void *own = kemPoolAlloc(kSize);
    EXPECT_EQ(before.count(own), 0u);
    kemPoolFree(own, kSize);
  }).join();
  blocks.clear();
  for (int i = 0; i < 5000; ++i) blocks.push_back(kemPoolAlloc(kSize));
  EXPECT_LE(notIn(blocks, before), kChunkBlocks(kSize));
  for (void *b : blocks) kemPoolFree(b, kSize);
}
#endif

}  // namespace
