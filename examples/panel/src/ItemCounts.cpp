/*
 * Counts how many of the given objects are accepted by at least one element under an item. Objects
 * are grouped by class, so that an element able to answer by class is asked about classes and not
 * about each object; only the others are run over the objects. Of leads through ElementsUnder to
 * OfElements, which groups the classes when needed and takes each element's answer from AnswerOf.
 * Class groups, answers and counts are kept until Invalidate drops them together, and m_generation
 * tells a running count that this has happened.
 */
#include <panel/ItemCounts.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <utility>

namespace panel {

using KVR::SEL::Change;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterItem;
using KVR::SEL::PickView;

namespace {

// Marks an object without a class in m_classOf; test for it before using the entry as an index.
constexpr std::uint32_t kNoClass = std::numeric_limits<std::uint32_t>::max();

// The class the pick check tests `tag` by, or -1 for none.
int TestedClass(ObjectTag tag) {
  // An occurrence is judged by the class of its prototype.
  if (OCC_is_occurrence(tag)) tag = OCC_ask_prototype_of_occ(tag);
  if (tag == 0) return -1;
  const auto* record = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  return record == nullptr ? -1 : record->objectClass;
}

}  // namespace

void ItemCounts::SetObjects(std::vector<ObjectTag> tags) {
  m_tags = std::move(tags);
  Invalidate();
}

void ItemCounts::Invalidate() {
  // Of and OfElements compare this number to notice that host code they called has made their data
  // stale.
  ++m_generation;
  m_classesCounted = false;
  m_elements.clear();
  m_items.clear();
}

void ItemCounts::Follow(const Change& change) {
  // The one kind of change that keeps the caches, so switching filters on and off costs no
  // recount.
  if (change.kind != Change::Kind::EnabledChanged) Invalidate();
}

void ItemCounts::CountClasses() {
  m_classesCounted = true;
  std::vector<int> classOf(m_tags.size());
  std::set<int> classes;
  for (std::size_t i = 0; i < m_tags.size(); ++i) {
    classOf[i] = TestedClass(m_tags[i]);
    if (classOf[i] >= 0) classes.insert(classOf[i]);
  }
  // The set hands the classes over sorted and unique, as lower_bound below needs. Objects of
  // classes 70, 12, 70 give m_classes {12, 70}, m_perClass {1, 2} and m_classOf {1, 0, 1}.
  m_classes.assign(classes.begin(), classes.end());
  m_perClass.assign(m_classes.size(), 0);
  m_classOf.assign(m_tags.size(), kNoClass);
  for (std::size_t i = 0; i < m_tags.size(); ++i) {
    if (classOf[i] < 0) continue;
    const auto at = std::lower_bound(m_classes.begin(), m_classes.end(), classOf[i]) - m_classes.begin();
    m_classOf[i] = static_cast<std::uint32_t>(at);
    ++m_perClass[static_cast<std::size_t>(at)];
  }
}

// The reference points into m_elements, so it must not be used after Invalidate.
const ItemCounts::ElementAnswer& ItemCounts::AnswerOf(const std::string& elementId) {
  if (const auto kept = m_elements.find(elementId); kept != m_elements.end()) return kept->second;
  ElementAnswer answer;
  // The trailing () starts all flags as false, and the extra slot keeps the array from having zero
  // length when there are no classes.
  std::unique_ptr<bool[]> accepts(new bool[m_classes.size() + 1]());
  answer.perObject = PickView::AcceptedClasses(elementId.c_str(), m_classes.data(), m_classes.size(), accepts.get()) ==
                     PickView::ClassAnswer::PerObject;
  answer.accepts.assign(m_classes.size(), 0);
  if (!answer.perObject) {
    for (std::size_t i = 0; i < m_classes.size(); ++i) answer.accepts[i] = accepts[i] ? 1 : 0;
  }
  return m_elements.emplace(elementId, std::move(answer)).first->second;
}

std::vector<std::string> ItemCounts::ElementsUnder(const std::string& itemId) const {
  std::set<std::string> elements;
  std::set<std::string> seen{itemId};
  std::vector<std::string> walk{itemId};
  while (!walk.empty()) {
    const std::string id = std::move(walk.back());
    walk.pop_back();
    FilterItem* item = FilterItem::GetRegisteredItem(id.c_str());
    if (item == nullptr) continue;
    if (item->HasChildren()) {
      for (const KVR::UString& child : *item->GetChildItemList()) {
        if (FilterItem::IsItemRegistered(child.utf8_str()) && seen.insert(child.utf8_str()).second)
          walk.emplace_back(child.utf8_str());
      }
      continue;
    }
    for (const KVR::UString& element : item->GetFilterList().ToUStringSet()) elements.insert(element.utf8_str());
  }
  return {elements.begin(), elements.end()};
}

ItemCounts::Count ItemCounts::Of(const std::string& itemId) {
  if (const auto kept = m_items.find(itemId); kept != m_items.end()) return kept->second;
  const std::uint64_t generation = m_generation;
  // An unregistered item counts as zero, and that answer is kept like any other.
  const Count count = FilterItem::IsItemRegistered(itemId.c_str()) ? OfElements(ElementsUnder(itemId)) : Count{};
  // Not kept when a host's element changed the library (or the objects)
  // while it was asked: the next question counts again.
  if (generation == m_generation) m_items[itemId] = count;
  return count;
}

ItemCounts::Count ItemCounts::OfElements(const std::vector<std::string>& elementIds) {
  if (!m_classesCounted) CountClasses();
  // Flags are merged before counting, so an object accepted by two elements counts once. With
  // m_perClass {1, 2}, answers {1, 0} and {1, 1} merge to {1, 1}: three objects, not four.
  std::vector<char> byClass(m_classes.size(), 0);
  std::vector<std::string> perObject;
  for (const std::string& id : elementIds) {
    const ElementAnswer& answer = AnswerOf(id);
    if (answer.perObject) {
      perObject.push_back(id);
      continue;
    }
    for (std::size_t i = 0; i < byClass.size(); ++i) byClass[i] = static_cast<char>(byClass[i] | answer.accepts[i]);
  }
  Count count;
  for (std::size_t i = 0; i < byClass.size(); ++i) count.objects += byClass[i] != 0 ? m_perClass[i] : 0;
  if (perObject.empty()) return count;
  // The objects that no element answered by class lets through, asked of the
  // host's elements one by one; each element looked up again for every
  // object, as host code may have destroyed it.
  count.perObject = true;
  const std::uint64_t generation = m_generation;
  // A changed generation ends the loop, as the tags and classes may have been replaced; the count
  // returned is then partial, and Of does not keep it.
  for (std::size_t i = 0; i < m_tags.size() && generation == m_generation; ++i) {
    // Objects without a class are not asked about, and those let through by class are already
    // counted.
    if (m_classOf[i] == kNoClass || byClass[m_classOf[i]] != 0) continue;
    for (const std::string& id : perObject) {
      if (generation != m_generation) break;  // what was counted over is gone
      if (!FilterElement::IsFilterRegistered(id.c_str())) continue;
      if (FilterElement::GetRegisteredFilter(id.c_str())->IsObjectSupported(m_tags[i])) {
        ++count.objects;
        break;
      }
    }
  }
  return count;
}

}  // namespace panel
