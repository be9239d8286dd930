// Shared by the samples of platforms whose tree a test can define: a small
// class table (each class with its superclasses) and the answers IsSubClass
// must give over it, worked out from the table alone.
#ifndef VARNOK_CONFORMANCE_TREESAMPLE_H
#define VARNOK_CONFORMANCE_TREESAMPLE_H

#include <varnok/conformance/Sample.h>

#include <algorithm>
#include <vector>

namespace varnok::conformance {

struct DeclaredClass {
  int objectClass;
  std::vector<int> superClasses;  // empty: a root
};

// Whether `c` lies strictly below `ancestor` in `table`.
inline bool Below(const std::vector<DeclaredClass>& table, int c, int ancestor) {
  const auto it = std::find_if(table.begin(), table.end(), [c](const DeclaredClass& d) { return d.objectClass == c; });
  if (it == table.end()) return false;
  return std::any_of(it->superClasses.begin(), it->superClasses.end(),
                     [&](int s) { return s == ancestor || Below(table, s, ancestor); });
}

// Every ordered pair of the table's classes, with its answer.
inline std::vector<ClassPair> AllPairs(const std::vector<DeclaredClass>& table) {
  std::vector<ClassPair> pairs;
  for (const DeclaredClass& a : table) {
    for (const DeclaredClass& b : table)
      pairs.push_back({a.objectClass, b.objectClass, Below(table, a.objectClass, b.objectClass)});
  }
  return pairs;
}

}  // namespace varnok::conformance

#endif  // VARNOK_CONFORMANCE_TREESAMPLE_H
