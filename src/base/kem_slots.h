/* kem_slots.h: the mechanics shared by the tuple indexes: open-addressing tables with linear
 * probing, kept at most half full, whose slots carry the key's hash and an int field that is -1
 * in an empty slot. Deletion shifts the following slots back, so no slot is ever a tombstone.
 * The table is a pointer to its slots and a mask (capacity - 1, the capacity a power of two);
 * lookups, which compare keys, stay with each index. Not installed. */
#ifndef KEM_SLOTS_H
#define KEM_SLOTS_H

#include <cstdint>

#include "kem_alloc.h"

namespace kem {

template <typename Slot, int Slot::*Mark>
struct SlotTable {
  static bool empty(const Slot &slot) { return slot.*Mark < 0; }

  static unsigned capacity(const Slot *slots, unsigned mask) { return slots ? mask + 1 : 0; }

  /* Puts slot in the first free place from where its hash starts. */
  static void place(Slot *slots, unsigned mask, const Slot &slot) {
    unsigned i = slot.hash & mask;
    while (!empty(slots[i])) i = (i + 1) & mask;
    slots[i] = slot;
  }

  /* Makes room for count keys, moving the slots to a larger table when needed. */
  static void reserve(Slot *&slots, unsigned &mask, long count) {
    uint64_t needed = 16;
    while (needed < 2 * static_cast<uint64_t>(count)) needed *= 2;
    unsigned oldCapacity = capacity(slots, mask);
    if (oldCapacity >= needed) return;
    KEM_CHECK(needed <= (uint64_t{1} << 31), "SlotTable::reserve", "index too large");
    Slot *old = slots;
    slots = static_cast<Slot *>(kemAlloc(sizeof(Slot) * needed));
    mask = static_cast<unsigned>(needed - 1);
    for (uint64_t i = 0; i < needed; ++i) slots[i].*Mark = -1;
    for (unsigned k = 0; k < oldCapacity; ++k)
      if (!empty(old[k])) place(slots, mask, old[k]);
    kemFree(old);
  }

  /* Empties slot i, moving back each following slot that would otherwise be cut off from the
   * place its hash starts at. */
  static void remove(Slot *slots, unsigned mask, unsigned i) {
    for (unsigned j = (i + 1) & mask; !empty(slots[j]); j = (j + 1) & mask) {
      unsigned home = slots[j].hash & mask;
      bool reachable = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (reachable) continue;
      slots[i] = slots[j];
      i = j;
    }
    slots[i] = Slot{};
    slots[i].*Mark = -1;
  }

  /* Empties every slot that doomed picks, in two sweeps of the table: cheaper than removing
   * them one by one once they are a good part of it. doomed is asked about every slot, empty
   * ones included (it must refuse those), so that the first sweep need not branch on its
   * answer. The second starts after a slot that was empty before the first (a table at most
   * half full has one), so that every cluster of the table as it was is met from its start,
   * and moves each slot left to the first free place from its hash's start, which is never
   * past it. Returns the slots emptied. */
  template <typename Doomed>
  static long removeIf(Slot *slots, unsigned mask, Doomed doomed) {
    if (!slots) return 0;
    /* empty before the first sweep, so that no cluster of the table as it was runs across it */
    unsigned start = 0;
    while (!empty(slots[start])) ++start;
    long removed = 0;
    for (unsigned i = 0; i <= mask; ++i) {
      bool d = doomed(slots[i]);
      removed += d;
      slots[i].*Mark = d ? -1 : slots[i].*Mark;
    }
    for (unsigned k = 1; k <= mask; ++k) {
      unsigned i = (start + k) & mask;
      if (empty(slots[i])) continue;
      unsigned j = slots[i].hash & mask;
      if (j == i) continue;
      while (j != i && !empty(slots[j])) j = (j + 1) & mask;
      if (j == i) continue;
      slots[j] = slots[i];
      slots[i] = Slot{};
      slots[i].*Mark = -1;
    }
    return removed;
  }
};

}  // namespace kem

#endif
