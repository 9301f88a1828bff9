#include "model/document/ref_table.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_set>
#include <vector>

namespace mail {
namespace {

// The table against a plain set, with values kept beside it as the index
// keeps its entries: numbers stand for values[number]. Hashes that collide
// often make long runs, which wrap around the end of the table and close up
// when a member leaves.
TEST(RefTable, FindsWhatIsInAfterInsertsAndErasesAsASetWould) {
  struct Shape {
    const char* name;
    std::size_t distinct_hashes;  // 0: the value itself
    std::size_t values;
  };
  for (const Shape& shape :
       {Shape{"spread hashes", 0, 3000}, Shape{"seven hashes", 7, 400}, Shape{"one hash", 1, 60}}) {
    SCOPED_TRACE(shape.name);
    std::vector<std::uint64_t> values;
    std::mt19937_64 rng(91);
    for (std::size_t i = 0; i < shape.values; ++i) values.push_back(rng());
    auto hash_of_value = [&](std::uint64_t v) {
      return static_cast<std::size_t>(shape.distinct_hashes == 0 ? v : v % shape.distinct_hashes);
    };
    auto hash_of = [&](std::uint32_t ref) { return hash_of_value(values[ref]); };
    auto find = [&](const RefTable& t, std::uint64_t v) {
      return t.find(hash_of_value(v), [&](std::uint32_t ref) { return values[ref] == v; });
    };

    RefTable table;
    std::unordered_set<std::uint32_t> in;
    EXPECT_EQ(find(table, values[0]), RefTable::none) << "an empty table";
    auto pick = [&] {
      return static_cast<std::uint32_t>(
          std::uniform_int_distribution<std::size_t>(0, shape.values - 1)(rng));
    };
    for (int step = 0; step < 20000 && !HasFailure(); ++step) {
      const std::uint32_t ref = pick();
      if (in.contains(ref)) {
        table.erase(hash_of(ref), ref, hash_of);
        in.erase(ref);
      } else {
        table.insert(hash_of(ref), ref, hash_of);
        in.insert(ref);
      }
      ASSERT_EQ(table.size(), in.size());
      if (step % 97 != 0 && shape.values >= 100) continue;
      for (std::uint32_t r = 0; r < shape.values; ++r) {
        ASSERT_EQ(find(table, values[r]), in.contains(r) ? r : RefTable::none)
            << "value " << r << " at step " << step;
      }
    }
    table.erase(hash_of_value(12345), static_cast<std::uint32_t>(shape.values), hash_of);
    EXPECT_EQ(table.size(), in.size()) << "erasing a number not there changes nothing";
  }
}

}  // namespace
}  // namespace mail
