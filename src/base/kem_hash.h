/* kem_hash.h: the well-mixed hashes behind every tuple index. Each value hashes by its
 * canonical content, so values equal under their type's equality hash alike. */
#ifndef KEM_HASH_H
#define KEM_HASH_H

#include <cstddef>
#include <cstdint>

namespace kem {

/* The finaliser of splitmix64, folded to 32 bits: every input bit reaches every output bit. */
inline unsigned mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<unsigned>(x ^ (x >> 32));
}

/* FNV-1a over the bytes, then mixed. */
inline unsigned hashBytes(const void *data, size_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < length; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ULL;
  }
  return mix64(h);
}

}  // namespace kem

#endif
