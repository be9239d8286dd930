// The texts the library writes and reports, as the tests, the benchmarks and
// the fuzzer's reference model expect them: one place, so a test states
// which message it means rather than spelling it again.
#ifndef VARNOK_TESTS_MESSAGES_H
#define VARNOK_TESTS_MESSAGES_H

#include <string>

namespace varnok_test::messages {

// The first line of the duplicate-registration annotation.
inline constexpr const char* kMarker = "## ## ## ## ## GIT_DBG_ANOTE ## ## ## ## ##";
// The report line of a validation that found nothing.
inline constexpr const char* kSuccess = "Success = ValidateItems: No errors were found";
// The assertion of the validation that ends the enabling operations.
inline constexpr const char* kHookAssertion = "FilterItem::ValidateItems()";
// The assertions of a lookup of an id without an item registry entry, and
// of validation finding no item.
inline constexpr const char* kMissingItemEntry = "iter != m_itemRegistry.end()";
inline constexpr const char* kNoItem = "item != NULL";

// The annotation of an element id registered already.
inline std::string DuplicateElement(const std::string& id) {
  return "FilterElement::RegisterFilter => Filter Id [" + id + "] is already registered.";
}
// The annotation of an item id registered already.
inline std::string DuplicateItem(const std::string& id) {
  return "FilterItem::RegisterItem => FilterItem Id [" + id + "] is already registered.";
}
// The validation's report lines.
inline std::string ElementLine(const std::string& item, const std::string& element) {
  return "Error = ValidateElements: [" + item + "] has element [" + element + "] used by another active filter item";
}
inline std::string ParentLine(const std::string& item) {
  return "Error = ValidateParents: [" + item + "] has more than 1 parent item set active";
}
inline std::string UnregisteredLine(const std::string& id) {
  return "Error = ValidateItems: [" + id + "] is not a registered filter item";
}

}  // namespace varnok_test::messages

#endif  // VARNOK_TESTS_MESSAGES_H
