#pragma once
// A hash set of 32-bit numbers that stand for values kept elsewhere (the
// entries of a vector, say): the table holds only the numbers, four bytes a
// slot, and asks the caller for the hash of a number and whether a number
// holds the value looked for. Open addressing with linear probing; erasing
// shifts the run back, so there are no tombstones.
//
//   find ...... find(hash, matches): the number whose value matches, or none
//   change .... insert(hash, ref, hash_of), erase(hash, ref, hash_of),
//               renumber(new_ref)
//   size ...... size(), clear()

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mail {

class RefTable {
 public:
  static constexpr std::uint32_t none = UINT32_MAX;

  [[nodiscard]] std::size_t size() const { return size_; }
  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    size_ = 0;
  }

  // Room for `count` numbers without growing again.
  template <typename HashOf>
  void reserve(std::size_t count, HashOf hash_of) {
    if (count * 4 > slots_.size() * 3) rehash(capacity_for(count), hash_of);
  }

  template <typename Matches>
  [[nodiscard]] std::uint32_t find(std::size_t hash, Matches matches) const {
    if (slots_.empty()) return none;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(hash); slots_[i] != none; i = (i + 1) & mask)
      if (matches(slots_[i])) return slots_[i];
    return none;
  }

  // `ref` must not be in the table yet.
  template <typename HashOf>
  void insert(std::size_t hash, std::uint32_t ref, HashOf hash_of) {
    if ((size_ + 1) * 4 > slots_.size() * 3) rehash(capacity_for(size_ + 1), hash_of);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(hash);
    while (slots_[i] != none) i = (i + 1) & mask;
    slots_[i] = ref;
    ++size_;
  }

  // Every number in the table replaced by new_ref(number), where each still
  // stands for the value it stood for (entries moved along in their vector).
  template <typename NewRef>
  void renumber(NewRef new_ref) {
    for (std::uint32_t& ref : slots_)
      if (ref != none) ref = new_ref(ref);
  }

  // Removes `ref`, whose hash is `hash`; nothing when it is not there.
  template <typename HashOf>
  void erase(std::size_t hash, std::uint32_t ref, HashOf hash_of) {
    if (slots_.empty()) return;
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = home(hash);
    while (slots_[hole] != ref) {
      if (slots_[hole] == none) return;
      hole = (hole + 1) & mask;
    }
    // Later members of the run move back into the hole unless that would
    // put them before their home slot.
    for (std::size_t i = (hole + 1) & mask; slots_[i] != none; i = (i + 1) & mask) {
      const std::size_t want = home(hash_of(slots_[i]));
      if (((i - want) & mask) >= ((i - hole) & mask)) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole] = none;
    --size_;
  }

 private:
  [[nodiscard]] std::size_t home(std::size_t hash) const {
    // Fibonacci hashing spreads hashes whose low bits are alike.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - bits_));
  }

  static std::size_t capacity_for(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity * 3 < count * 4) capacity *= 2;
    return capacity;
  }

  template <typename HashOf>
  void rehash(std::size_t capacity, HashOf hash_of) {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(capacity, none);
    bits_ = 0;
    while ((std::size_t{1} << bits_) < capacity) ++bits_;
    const std::size_t mask = capacity - 1;
    for (std::uint32_t ref : old) {
      if (ref == none) continue;
      std::size_t i = home(hash_of(ref));
      while (slots_[i] != none) i = (i + 1) & mask;
      slots_[i] = ref;
    }
  }

  std::vector<std::uint32_t> slots_;  // a power of two in size, or empty
  unsigned bits_ = 0;
  std::size_t size_ = 0;
};

}  // namespace mail
