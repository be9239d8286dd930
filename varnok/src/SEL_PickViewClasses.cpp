// PickView::AcceptedClasses: which classes one element accepts, by class
// number, for hosts that count what a switch would let through without
// asking every object.
#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_ObjectClassFE.h>
#include <varnok/SEL_PickView.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <typeinfo>

#include "SEL_PickViewResolve.h"
#include "SEL_Read.h"

namespace KVR::SEL {

using detail::Node;
using detail::Read;

namespace {

// One answer per asked class, 0 or 1 (a vector of bool has no references).
using Answers = KVR::vector<char>;
// A node not reached.
constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();

// Sets the answers of the asked classes that are one of the classes
// [begin, end) or descend from one, as ObjectClassFE decides.
void AnswerClasses(const int* classes, std::size_t count, const int* begin, const int* end, char* answers) {
  for (const int* held = begin; held != end; ++held) {
    for (std::size_t i = 0; i < count; ++i) {
      if (answers[i] == 0 && (classes[i] == *held || OM::IsSubClass(classes[i], *held))) answers[i] = 1;
    }
  }
}

// The answers of the node `root` of a resolution that has no host leaf:
// the nodes it reaches are evaluated over the asked classes, operands
// before their node. The resolution is a copy, so the class tree (host
// code) is asked while nothing of the library is held.
Answers AnswerNode(const detail::Resolution& r, std::uint32_t root, const int* classes, std::size_t count) {
  const KVR::vector<Node>& nodes = r.nodes;
  KVR::vector<std::uint32_t> row(std::size_t{root} + 1, kNoRow);  // a reached node's row in `values`
  row[root] = 0;
  std::uint32_t rows = 1;
  for (std::uint32_t n = root + 1; n-- > 0;) {
    if (row[n] == kNoRow) continue;
    const Node& node = nodes[n];
    const bool binary = node.op == Node::Op::And || node.op == Node::Op::Or;
    if (node.op == Node::Op::Not || binary) {
      if (row[node.a] == kNoRow) row[node.a] = rows++;
      if (binary && row[node.b] == kNoRow) row[node.b] = rows++;
    }
  }
  Answers values(std::size_t{rows} * count, 0);
  const auto at = [&](std::uint32_t n) { return values.data() + std::size_t{row[n]} * count; };
  for (std::uint32_t n = 0; n <= root; ++n) {
    if (row[n] == kNoRow) continue;
    const Node& node = nodes[n];
    char* out = at(n);
    switch (node.op) {
      case Node::Op::False:
      case Node::Op::Host:  // not met: the caller asks per object first
        break;
      case Node::Op::True:
        std::fill_n(out, count, char{1});
        break;
      case Node::Op::Classes:
        AnswerClasses(classes, count, r.classes.data() + node.classesBegin, r.classes.data() + node.classesEnd, out);
        break;
      case Node::Op::Not:
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>(at(node.a)[i] == 0);
        break;
      case Node::Op::And:
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>(at(node.a)[i] & at(node.b)[i]);
        break;
      case Node::Op::Or:
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>(at(node.a)[i] | at(node.b)[i]);
        break;
    }
  }
  values.resize(count);  // row 0, the root's
  return values;
}

}  // namespace

// Resolved as the pick view resolves it when it is built (the same
// Resolver), each expression once per call; any host leaf it meets makes
// the answer PerObject, also one that a constant decides away.
PickView::ClassAnswer PickView::AcceptedClasses(const char* elementId, const int* classes, std::size_t count,
                                                bool* accepts) {
  FilterElement* element = elementId == nullptr ? nullptr : Read::FindElement(UString(elementId));
  Answers answers(count, 0);
  if (element != nullptr) {
    // The element itself as the view takes it: by its exact class.
    const std::type_info& type = typeid(*element);
    detail::Resolution r;
    if (type == typeid(ObjectClassFE)) {
      const std::size_t begin = r.AddClasses(*element);
      AnswerClasses(classes, count, r.classes.data() + begin, r.classes.data() + r.classes.size(), answers.data());
    } else if (type == typeid(ExpressionFE)) {
      detail::Resolver resolver(r);
      const std::uint32_t root = resolver.Resolve(static_cast<const ExpressionFE&>(*element));
      if (std::any_of(r.nodes.begin(), r.nodes.end(), [](const Node& n) { return n.op == Node::Op::Host; }))
        return ClassAnswer::PerObject;
      answers = AnswerNode(r, root, classes, count);
    } else if (type != typeid(FilterElement) && type != typeid(FilterGroup)) {
      return ClassAnswer::PerObject;
    }
  }
  for (std::size_t i = 0; i < count; ++i) accepts[i] = answers[i] != 0;
  return ClassAnswer::ByClass;
}

}  // namespace KVR::SEL
