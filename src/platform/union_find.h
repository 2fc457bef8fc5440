// The root of a disjoint-set forest, with path halving: each step points a node at its
// grandparent. `parentOf(i)` gives a reference to node i's parent, wherever the caller keeps it
// (a vector of its own, or a field of the records being grouped), so that one look-up serves
// every grouping of the library. Which node becomes the root when two sets join is the caller's
// rule; the root found does not depend on how far paths were halved.
#pragma once

#include <cstdint>

namespace inklayout {

template <typename ParentOf>
int32_t FindRoot(ParentOf&& parentOf, int32_t node) {
  while (parentOf(node) != node) {
    int32_t& parent = parentOf(node);
    parent = parentOf(parent);
    node = parent;
  }
  return node;
}

}  // namespace inklayout
