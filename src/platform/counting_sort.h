// Ids in order of a small whole key, ids of one key kept in the order they came: counted into
// place, in time linear in the ids and the key's range, with no comparison (and so no order of
// ties of a library's own).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace inklayout {

// Reorders `ids` by key(id), which must lie in [0, range). `start` and `sorted` are scratch the
// caller may keep from call to call.
template <typename Key>
void OrderByKey(std::vector<int32_t>& ids, int32_t range, Key&& key, std::vector<int32_t>& start,
                std::vector<int32_t>& sorted) {
  start.assign(static_cast<size_t>(range) + 1, 0);
  for (int32_t id : ids) ++start[static_cast<size_t>(key(id)) + 1];
  for (int32_t k = 0; k < range; ++k) start[k + 1] += start[k];
  sorted.resize(ids.size());
  for (int32_t id : ids) sorted[start[key(id)]++] = id;
  ids.swap(sorted);
}

template <typename Key>
void OrderByKey(std::vector<int32_t>& ids, int32_t range, Key&& key) {
  std::vector<int32_t> start, sorted;
  OrderByKey(ids, range, key, start, sorted);
}

}  // namespace inklayout
