/*
 * Plays a scenario that has already been read: its commands run in order against the model and the
 * selection library, and each writes its effect as aligned text. The constructor prepares the
 * model and measures the columns over the whole scenario; Play then passes each command to Run,
 * which acts itself or calls the command's own method. Elements and items made on the way belong
 * to the player, and later commands find items by id in m_items. The cache functions print through
 * one process-wide stream pointer, set by the constructor and cleared by the destructor, so
 * players should not overlap.
 */
#include <scenario/Player.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <scenario/Console.h>
#include <scenario/Text.h>

namespace demo {

using KVR::SEL::ChangeListener;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterInspector;
using KVR::SEL::FilterItem;
using KVR::SEL::FilterList;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;
using KVR::SEL::UStringSet;

namespace {

// The cache-clearing functions. The library takes plain function pointers
// and calls them in ascending order of address, so the demo keeps a fixed
// pool and binds cache names to it in address order: the n-th name a
// scenario registers goes to the n-th lowest function, and a run reports the
// caches in the order they were registered, whatever the linker's layout.
std::ostream* g_cacheOut = nullptr;
// Indexed by pool index, not by address order. An empty string marks a free function, which works
// because the reader refuses empty cache names. Names stay bound after a player is gone.
std::array<std::string, kCachePoolSize> g_cacheNames;

template <int N>
void ClearCache() {
  // The library can call this with no player alive; the null pointer then makes it a no-op.
  if (g_cacheOut != nullptr) WriteLine(*g_cacheOut, "", "cleared the " + g_cacheNames[N] + " cache");
}

using ClearFn = void (*)();

// Expands the index sequence so that element n is &ClearCache<n>; the indexes in g_cacheNames and
// PoolByAddress rely on that.
template <int... N>
constexpr std::array<ClearFn, sizeof...(N)> MakePool(std::integer_sequence<int, N...>) {
  return {&ClearCache<N>...};
}

// The pool in ascending order of address, with the pool index of each.
const std::array<int, kCachePoolSize>& PoolByAddress() {
  // Worked out once, as function addresses do not change during a run. With functions 0, 1 and 2
  // at addresses 30, 10 and 20 the result is 1, 2, 0.
  static const std::array<int, kCachePoolSize> order = [] {
    const auto pool = MakePool(std::make_integer_sequence<int, kCachePoolSize>{});
    std::array<int, kCachePoolSize> indexes{};
    for (int i = 0; i < kCachePoolSize; ++i) indexes[static_cast<std::size_t>(i)] = i;
    // Compared as integers because < on pointers to unrelated functions has no specified result.
    std::sort(indexes.begin(), indexes.end(), [&pool](int a, int b) {
      return reinterpret_cast<std::uintptr_t>(pool[static_cast<std::size_t>(a)]) <
             reinterpret_cast<std::uintptr_t>(pool[static_cast<std::size_t>(b)]);
    });
    return indexes;
  }();
  return order;
}

// The function bound to `name`, binding the next free one; second is false
// when the name was bound already.
std::pair<ClearFn, bool> BindCache(const std::string& name) {
  static const auto pool = MakePool(std::make_integer_sequence<int, kCachePoolSize>{});
  // Names fill the functions from the lowest address up without gaps, so the first empty slot
  // proves that the name is not bound further on.
  for (int index : PoolByAddress()) {
    std::string& bound = g_cacheNames[static_cast<std::size_t>(index)];
    if (bound == name) return {pool[static_cast<std::size_t>(index)], false};
    if (bound.empty()) {
      bound = name;
      return {pool[static_cast<std::size_t>(index)], true};
    }
  }
  return {nullptr, false};  // the reader admits no more names than the pool holds
}

// How many objects got each verdict, written "accepted 3, no enabled item 1,
// ..." in a fixed order, zero counts included.
class VerdictTally {
 public:
  // Finds the verdict's place in kOrder and counts there; a verdict that kOrder lacks would go
  // uncounted.
  void Add(PickCheck::Verdict verdict) {
    for (std::size_t v = 0; v < kOrder.size(); ++v)
      if (kOrder[v] == verdict) ++m_counts[v];
  }
  std::string Line() const {
    std::string line;
    for (std::size_t v = 0; v < kOrder.size(); ++v)
      line += (line.empty() ? "" : ", ") + std::string(PickCheck::VerdictName(kOrder[v])) + " " +
              std::to_string(m_counts[v]);
    return line;
  }

 private:
  static constexpr std::array<PickCheck::Verdict, 4> kOrder = {
      PickCheck::Verdict::Accepted, PickCheck::Verdict::NoEnabledItem, PickCheck::Verdict::NoElement,
      PickCheck::Verdict::NoObject};
  // m_counts[v] belongs to kOrder[v], so both arrays must keep the same length and order.
  std::array<std::size_t, 4> m_counts{};
};

std::string Join(const std::vector<std::string>& words, const char* separator = " ") {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

std::string Join(const UStringSet& ids, const char* separator = " ") {
  std::string text;
  for (const KVR::UString& id : ids) text += (text.empty() ? "" : separator) + std::string(id.utf8_str());
  return text;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// The names of a command's list, as a set of ids.
UStringSet ToSet(const Scenario& scenario, Span list) {
  // Each name goes through a std::string because a view into the scenario's text has no
  // terminating zero for c_str() to rely on.
  UStringSet set;
  for (auto it = scenario.begin(list); it != scenario.end(list); ++it)
    set.insert(KVR::UString(std::string(scenario.Text(*it)).c_str()));
  return set;
}

// Shows only the two ends: 5 and 7 give "#5 .. #7", 5 and 5 give "#5".
std::string TagRange(ObjectTag first, ObjectTag last) {
  return first == last ? "#" + std::to_string(first) : "#" + std::to_string(first) + " .. #" + std::to_string(last);
}

const char* PanelBox(FilterInspector::PanelState state) {
  switch (state) {
    case FilterInspector::PanelState::All:
      return "[x]";
    case FilterInspector::PanelState::Some:
      return "[-]";
    // Leaves the switch for the shared return below, so a value outside the three states also gets
    // an empty box.
    case FilterInspector::PanelState::None:
      break;
  }
  return "[ ]";
}

}  // namespace

// The scenario and the stream are held by reference and must outlive the player.
Player::Player(const Scenario& scenario, Model& model, std::ostream& out, PickRows pickRows)
    : m_scenario(scenario), m_model(model), m_out(out), m_pickRows(pickRows), m_panelOrder(PanelOrder(scenario)) {
  // A model with classes and objects of its own is left alone, since the scenario picks from what
  // it already holds.
  if (m_model.TakesDeclarations()) m_model.Reset();
  ChangeListener::AnnounceChange();  // the library does not see the class tree
  g_cacheOut = &m_out;
  // Must come before the first output line, as the widths cover commands that have not run yet.
  MeasureColumns();
}

// Works only for lists whose refs are indexes into the scenario's texts. Lists of class numbers,
// object numbers or prototypes need their own lookup, as in MakeElement and MakeOccurrences.
std::string Player::JoinNames(Span list) const {
  std::string text;
  for (auto it = m_scenario.begin(list); it != m_scenario.end(list); ++it)
    (text += text.empty() ? "" : " ") += m_scenario.Text(*it);
  return text;
}

// A line's objects have consecutive numbers, so the first and last are enough: P.f1 to P.f3 gives
// "P.f1 .. f3". The span must not be empty, or the last index would fall before the first; the
// reader gives each object and occurrence line at least one.
std::string Player::NameRange(Span objects) const {
  std::string first(m_scenario.ObjectName(objects.first));
  if (objects.count == 1) return first;
  const std::string_view last = m_scenario.ObjectName(objects.first + objects.count - 1);
  const std::size_t dot = last.find('.');
  return first + " .. " + std::string(dot == std::string_view::npos ? last : last.substr(dot + 1));
}

// Goes through all commands ahead of playing so that a column keeps one width throughout the
// output. What is measured here must match what the commands write, or long texts would break the
// alignment.
void Player::MeasureColumns() {
  // The 2 is the gap to the next column. A width only grows, so its starting value acts as a
  // minimum.
  const auto fit = [](std::size_t& width, std::string_view text) { width = std::max(width, DisplayWidth(text) + 2); };
  std::map<int, std::size_t> depth;
  for (const Command& c : m_scenario.commands) {
    switch (c.op) {
      case Op::Class: {
        // Follows the first superclass only, as Run does when it indents. A class two levels down
        // with a name 5 columns wide needs 4 + 5 + 2 = 11.
        const std::size_t d = c.list.count == 0 ? 0 : depth[static_cast<int>(*m_scenario.begin(c.list))] + 1;
        depth[c.number] = d;
        fit(m_widths.className, std::string(2 * d, ' ') + Text(c.name));
        break;
      }
      case Op::Object:
        fit(m_widths.objects, NameRange(c.objects));
        fit(m_widths.objectClass, m_scenario.classNames.at(c.number));
        break;
      case Op::Occurrence:
        fit(m_widths.objects, NameRange(c.objects));
        // Measured with the count even for a single occurrence, whose line is the shorter "of
        // NAME" or "no prototype", so the column is always wide enough.
        fit(m_widths.of, "of " + Text(c.text) + ": " + std::to_string(c.objects.count) + " occurrences");
        break;
      case Op::Item:
      case Op::Leaf:
        fit(m_widths.text, Quote(Text(c.text)));
        // Items and leaves also print their id, in the same column as elements, groups and child
        // lines.
        [[fallthrough]];
      case Op::Element:
      case Op::Group:
      case Op::Expression:
      case Op::Child:
        fit(m_widths.id, m_scenario.Text(c.name));
        break;
      case Op::Lookup:
      case Op::Cache:
        // These two commands write one row per name, so each name in the list is measured, not the
        // command's own.
        for (auto it = m_scenario.begin(c.list); it != m_scenario.end(c.list); ++it)
          fit(m_widths.id, m_scenario.Text(*it));
        break;
      default:
        break;
    }
  }
}

Player::~Player() {
  // Children before parents where the scenario made them top-down; the
  // library withdraws a destroyed parent from its children either way.
  while (!m_ownedItems.empty()) m_ownedItems.pop_back();
  while (!m_ownedElements.empty()) m_ownedElements.pop_back();
  // Nothing here withdraws the cache functions from the library, so a later call to one must find
  // no stream instead of a dead one.
  g_cacheOut = nullptr;
}

void Player::Play() {
  for (const Command& c : m_scenario.commands) Run(c);
}

void Player::Run(const Command& c) {
  switch (c.op) {
    case Op::Say: {
      const std::string heading = "== " + Text(c.text) + " ";
      const std::size_t width = DisplayWidth(heading);
      // Fills the heading up to kWidth: "== Picking " takes 11 columns, leaving kWidth - 11 signs.
      // A heading that already reaches kWidth still gets two.
      m_out << '\n' << heading << std::string(width < kWidth ? kWidth - width : 2, '=') << '\n';
      break;
    }
    case Op::Checking:
      // A global of the library: the level holds until the next checking command, and the
      // destructor does not put the old one back.
      MACH__checking_level = c.number;
      WriteLine(m_out, "checking",
                "level " + std::to_string(c.number) +
                    (c.number > 0 ? ": checks on; switching items on validates the enabled items"
                                  : ": checks off; no validation, no reports"));
      break;
    case Op::Class: {
      // The class tree shows in the indentation of the names, under the first
      // superclass; further superclasses are named.
      const std::vector<int> parents(m_scenario.begin(c.list), m_scenario.end(c.list));
      // The model has to know the class before the change is announced below, or a view rebuilt on
      // the announcement could still miss it.
      m_model.DefineClass(c.number, parents);
      std::vector<std::string> further;
      for (std::size_t i = 1; i < parents.size(); ++i) further.push_back(m_scenario.classNames.at(parents[i]));
      // A view built before answers from the old tree until the host says
      // that the tree changed.
      ChangeListener::AnnounceChange();
      const int depth = parents.empty() ? 0 : m_classDepth.at(parents.front()) + 1;
      m_classDepth[c.number] = depth;
      std::string line = Pad(std::string(2 * static_cast<std::size_t>(depth), ' ') + Text(c.name), m_widths.className) +
                         std::to_string(c.number);
      if (!further.empty()) line += "  also under " + Join(further, ", ");
      WriteLine(m_out, "class", line);
      break;
    }
    case Op::Part:
      // Only a heading: the reader has already put the part's name into the names of its objects.
      WriteLine(m_out, "part", Text(c.name));
      break;
    case Op::Object:
      MakeObjects(c);
      break;
    case Op::Assembly:
      WriteLine(m_out, "assembly", Text(c.name));
      break;
    case Op::Occurrence:
      MakeOccurrences(c);
      break;
    case Op::Element:
      MakeElement(c);
      break;
    case Op::Group:
      MakeGroup(c);
      break;
    case Op::Expression:
      MakeExpression(c);
      break;
    case Op::Item:
    case Op::Leaf:
      MakeItem(c);
      break;
    case Op::Child: {
      WriteLine(m_out, "child", Pad(Text(c.name), m_widths.id) + "gets " + JoinNames(c.list));
      // Finds the first item made with the id. The reader accepts only ids declared on earlier
      // lines, so at() has an entry to return.
      FilterItem* parent = m_items.at(Text(c.name));
      for (auto it = m_scenario.begin(c.list); it != m_scenario.end(c.list); ++it)
        parent->AddChildItem(Text(*it).c_str());
      break;
    }
    case Op::Enable:
    case Op::Disable:
    case Op::DisableAll:
    case Op::SetEnabled:
      Switch(c);
      break;
    case Op::Pick:
      Pick(c);
      break;
    case Op::Box:
      Box();
      break;
    case Op::Lookup:
      Lookup(c);
      break;
    case Op::Validate: {
      WriteLine(m_out, "validate", "checking the enabled items");
      const bool passed = FilterItem::ValidateItems();
      WriteLine(m_out, "", passed ? "result: passed" : "result: failed");
      // Runs whatever the result above was and whatever the checking level is.
      WriteExpressionProblems();
      break;
    }
    case Op::Panel:
      Panel(c);
      break;
    case Op::Dump:
      Dump();
      break;
    case Op::Cache:
      RegisterCaches(c);
      break;
    case Op::ClearCaches:
      WriteLine(m_out, "clear-caches", "running every registered cache-clearing function");
      // The output under this heading comes from the ClearCache functions that the library calls
      // back.
      ObjectClassFE::ClearAllRepresentedPartCache();
      break;
  }
}

// Pick and MakeOccurrences use the scenario's object numbers as indexes into the model's
// Objects(). So there must be exactly one make call per declared object, in the order of
// declaration.
void Player::MakeObjects(const Command& c) {
  ObjectTag first = 0, last = 0;
  for (std::uint32_t i = 0; i < c.objects.count; ++i) {
    last = m_model.MakeObject(c.number);
    // 0 means that no tag has been noted yet, so `first` keeps the first tag that is not 0.
    if (first == 0) first = last;
  }
  WriteLine(m_out, "object",
            Pad(NameRange(c.objects), m_widths.objects) +
                Pad(m_scenario.classNames.at(c.number), m_widths.objectClass) + TagRange(first, last));
}

void Player::MakeOccurrences(const Command& c) {
  ObjectTag first = 0, last = 0;
  for (auto it = m_scenario.begin(c.list); it != m_scenario.end(c.list); ++it) {
    // The list holds one prototype per occurrence, as an object number; kNoObject becomes tag 0,
    // an occurrence of nothing. A part with three objects therefore gives three calls.
    last = m_model.MakeOccurrence(*it == kNoObject ? 0 : m_model.Objects().at(*it));
    if (first == 0) first = last;
  }
  // "none" is the reader's keyword for a missing prototype, and c.text keeps the word as written
  // on the line.
  std::string of = m_scenario.Text(c.text) == "none" ? "no prototype" : "of " + Text(c.text);
  if (c.objects.count > 1) of += ": " + std::to_string(c.objects.count) + " occurrences";
  WriteLine(m_out, "occurrence",
            Pad(NameRange(c.objects), m_widths.objects) + Pad(of, m_widths.of) + TagRange(first, last));
}

void Player::MakeElement(const Command& c) {
  std::vector<std::string> classNames;
  // The refs of an element are class numbers, so their names come from classNames and not from the
  // texts.
  for (auto it = m_scenario.begin(c.list); it != m_scenario.end(c.list); ++it)
    classNames.push_back(m_scenario.classNames.at(static_cast<int>(*it)));
  const std::string id = Text(c.name);
  WriteLine(m_out, "element", Pad(id, m_widths.id) + (classNames.empty() ? "no classes" : Join(classNames)));
  KVR::SEL::ObjectClassSet classes(m_scenario.begin(c.list), m_scenario.end(c.list));
  m_ownedElements.push_back(std::make_unique<ObjectClassFE>(id.c_str(), classes));
  // Getting a different pointer back shows that the id was taken. The new element stays in
  // m_ownedElements all the same, though a lookup by id does not reach it.
  if (FilterElement::GetRegisteredFilter(id.c_str()) != m_ownedElements.back().get())
    WriteLine(m_out, "", "not registered: another element has the id");
}

void Player::MakeGroup(const Command& c) {
  const std::string id = Text(c.name);
  m_ownedElements.push_back(std::make_unique<FilterGroup>(id.c_str(), ToSet(m_scenario, c.list)));
  // Built from the id only once the group exists, since the count is meant to include what the new
  // group stands for. That is why the line is written last here, unlike in MakeElement.
  const FilterList expanded(id.c_str());
  std::string members = c.list.count == 0 ? "no members" : JoinNames(c.list);
  members += "  (" + std::to_string(expanded.GetSize()) + (expanded.GetSize() == 1 ? " element)" : " elements)");
  WriteLine(m_out, "group", Pad(id, m_widths.id) + members);
}

void Player::MakeExpression(const Command& c) {
  const std::string id = Text(c.name);
  const std::string text = Text(c.text);
  WriteLine(m_out, "expression", Pad(id, m_widths.id) + text);
  // The reader parsed the text already; it parses the same again.
  m_ownedElements.push_back(std::make_unique<ExpressionFE>(id.c_str(), ExpressionFE::Parse(text.c_str())));
  if (FilterElement::GetRegisteredFilter(id.c_str()) != m_ownedElements.back().get())
    WriteLine(m_out, "", "not registered: another element has the id");
}

// What each expression made here finds wrong with its members now, in order
// of making; nothing for an expression without problems.
void Player::WriteExpressionProblems() {
  for (const std::unique_ptr<FilterElement>& element : m_ownedElements) {
    // m_ownedElements mixes plain elements, groups and expressions; only the last kind has
    // problems to report.
    const auto* expression = dynamic_cast<const ExpressionFE*>(element.get());
    if (expression == nullptr) continue;
    for (const ExpressionFE::Problem& problem : expression->Validate()) {
      const std::string id = expression->GetFilterId();
      std::string what = "member " + Quote(problem.member.utf8_str());
      switch (problem.kind) {
        case ExpressionFE::Problem::Kind::NotRegistered:
          what += " names no registered element";
          break;
        case ExpressionFE::Problem::Kind::Cycle:
          what += " is on a cycle of expressions";
          break;
        case ExpressionFE::Problem::Kind::TooDeep:
          what += " nests expressions " + std::to_string(ExpressionFE::kMaxChain) + " or more deep";
          break;
      }
      const std::string indent(kDetailColumn, ' ');
      std::string line = "expression ";
      // A missing member X of expression E reads: expression E: member "X" names no registered
      // element; it accepts nothing.
      line.append(id).append(": ").append(what).append("; it accepts nothing");
      WriteWrapped(m_out, indent, indent, line);
    }
  }
}

void Player::MakeItem(const Command& c) {
  const bool leaf = c.op == Op::Leaf;
  const std::string id = Text(c.name);
  // A leaf's list holds exactly one ref, the id of its element; a plain item has an empty list, so
  // begin() must not be read for it.
  const std::string element = leaf ? Text(*m_scenario.begin(c.list)) : std::string();
  std::string details = Pad(id, m_widths.id) + Pad(Quote(Text(c.text)), m_widths.text);
  if (leaf) details += element;
  WriteLine(m_out, leaf ? "leaf" : "item", details);
  // The player keeps the text itself, so the pointer handed over stays good even if the item does
  // not copy it. m_displayTexts must therefore not move or drop its strings while items live.
  const char* text = m_displayTexts.emplace_back(Text(c.text)).c_str();
  FilterItem* item = leaf ? FilterItem::Create(id.c_str(), text, element.c_str()) : new FilterItem(id.c_str(), text);
  // Takes ownership of both kinds of item, including one whose id was taken; m_items holds plain
  // pointers to the same objects.
  m_ownedItems.emplace_back(item);
  m_items.emplace(id, item);  // the first item of an id stays the one named
  if (!FilterItem::IsItemRegistered(id.c_str()) || FilterItem::GetRegisteredItem(id.c_str()) != item)
    WriteLine(m_out, "", "not registered: another item has the id (which is enabled all the same)");
  // PanelRows tells leaves from plain items by this map and shows the element as the leaf's note.
  if (leaf) m_leafElements.emplace(id, element);
}

void Player::Switch(const Command& c) {
  switch (c.op) {
    case Op::Enable:
      WriteLine(m_out, "enable", JoinNames(c.list));
      // One id goes through the single-item call; several go over as one set in one call, not item
      // by item.
      if (c.list.count == 1)
        FilterItem::AddEnabledItem(KVR::UString(Text(*m_scenario.begin(c.list)).c_str()));
      else
        FilterItem::AddEnabledItemList(ToSet(m_scenario, c.list));
      break;
    case Op::Disable:
      WriteLine(m_out, "disable", JoinNames(c.list));
      FilterItem::RemoveEnabledItemList(ToSet(m_scenario, c.list));
      break;
    case Op::DisableAll:
      WriteLine(m_out, "disable", "every item");
      FilterItem::DisableAllItems();
      break;
    // Stands for SetEnabled, the one other command Run sends here. An empty list passes an empty
    // set, which leaves no item enabled.
    default:
      WriteLine(m_out, "enabled", c.list.count == 0 ? "no item" : "exactly " + JoinNames(c.list));
      FilterItem::SetEnabledItemList(ToSet(m_scenario, c.list));
      break;
  }
  WriteEnabled();
}

void Player::WriteEnabled() {
  const UStringSet& enabled = *FilterItem::GetEnabledItemList();
  const std::string indent(kDetailColumn, ' ');
  // The second prefix is as wide as "on:  ", so wrapped ids line up under the first one.
  WriteWrapped(m_out, indent + "on:  ", indent + "     ", enabled.empty() ? "nothing" : Join(enabled));
}

std::string Player::TagText(ObjectTag tag) const { return "#" + std::to_string(tag); }

std::string Player::ClassOf(ObjectTag tag) const {
  // Without an object record there is no class to name, and "-" is shown. Otherwise the scenario's
  // name for the class wins, then the model's, then the bare number.
  const auto* record = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag));
  if (record == nullptr) return "-";
  if (const auto name = m_scenario.classNames.find(record->objectClass); name != m_scenario.classNames.end())
    return name->second;
  const std::string name = m_model.ClassName(record->objectClass);
  return name.empty() ? std::to_string(record->objectClass) : name;
}

std::string Player::ItemsStandingFor(const char* elementId) const {
  std::vector<std::string> ids;
  // Looks at the items whether enabled or not. Pick asks only after the verdict that no enabled
  // item fits, which is why it can call all of them off. An item whose id was taken is not in
  // m_items and is not listed.
  for (const auto& [id, item] : m_items)
    if (item->HasFilterElement(elementId)) ids.push_back(id);
  return Join(ids, ", ");
}

void Player::Pick(const Command& c) {
  WriteLine(m_out, "pick", c.list.count == 1 ? "1 object" : std::to_string(c.list.count) + " objects");
  struct Row {
    std::string name, tag, className, verdict, why;
  };
  std::vector<Row> rows;
  VerdictTally tally;
  for (auto object = m_scenario.begin(c.list); object != m_scenario.end(c.list); ++object) {
    // Over a model with its own objects the reader stored tags in the list; otherwise it stored
    // object numbers, to be turned into tags here.
    const ObjectTag tag = m_scenario.picksModelTags ? *object : m_model.Objects().at(*object);
    const PickCheck::Result result = PickCheck::Check(tag);
    tally.Add(result.verdict);
    // After the tally, so a summary still counts each object but skips the work for the rows.
    if (m_pickRows == PickRows::Summary) continue;
    std::string tagText = TagText(tag);
    // Shows when another tag was tested than the one picked: 9 tested as 4 gives "#9>#4", and 9
    // with nothing to test gives "#9>0".
    if (result.testedTag != tag) tagText += ">" + (result.testedTag ? TagText(result.testedTag) : "0");
    std::string why;
    switch (result.verdict) {
      case PickCheck::Verdict::Accepted:
        why = std::string(result.item->GetItemId()) + " / " + result.elementId;
        break;
      case PickCheck::Verdict::NoEnabledItem: {
        const std::string items = ItemsStandingFor(result.elementId);
        // Element E with items A and B standing for it gives "E (off: A, B)".
        why = std::string(result.elementId) + (items.empty() ? " (no item stands for it)" : " (off: " + items + ")");
        break;
      }
      case PickCheck::Verdict::NoElement:
        why = "no element takes class " + ClassOf(result.testedTag);
        break;
      case PickCheck::Verdict::NoObject:
        // The order matters: tag 0 is settled first, so the occurrence question is asked only for
        // a real tag.
        why = tag == 0                                          ? "no tag"
              : OCC_is_occurrence(tag) && result.testedTag == 0 ? "an occurrence without prototype"
                                                                : "no object record";
        break;
    }
    rows.push_back({m_scenario.picksModelTags ? m_model.ObjectName(tag) : std::string(m_scenario.ObjectName(*object)),
                    tagText, ClassOf(result.testedTag), PickCheck::VerdictName(result.verdict), why});
  }
  if (m_pickRows == PickRows::Summary) {
    WriteLine(m_out, "", tally.Line());
    return;
  }
  // Smallest widths, widened by this command's own rows. They are separate from m_widths because
  // tags and verdicts are known only now.
  std::size_t object = 16, tagWidth = 10, className = 18, verdict = 17;
  for (const Row& row : rows) {
    object = std::max(object, DisplayWidth(row.name) + 2);
    tagWidth = std::max(tagWidth, DisplayWidth(row.tag) + 2);
    className = std::max(className, DisplayWidth(row.className) + 2);
    verdict = std::max(verdict, DisplayWidth(row.verdict) + 2);
  }
  const std::string indent(4, ' ');
  m_out << indent << Pad("object", object) << Pad("tag", tagWidth) << Pad("class", className) << Pad("verdict", verdict)
        << "through item / element, or why not\n";
  for (const Row& row : rows) {
    const std::string line = indent + Pad(row.name, object) + Pad(row.tag, tagWidth) + Pad(row.className, className) +
                             Pad(row.verdict, verdict);
    // The reason is the last column; when it wraps, its further lines start under its own first
    // column.
    WriteWrapped(m_out, line, std::string(DisplayWidth(line), ' '), row.why);
  }
}

// A box selection over every object and occurrence of the model, answered in
// one batch by the current pick view and compared with PickCheck::Check
// object by object. The batch is repeated until the clock can see it.
void Player::Box() {
  const std::vector<ObjectTag>& tags = m_model.Objects();
  WriteLine(m_out, "box",
            (tags.size() == 1 ? std::string("1 object") : std::to_string(tags.size()) + " objects") +
                ", through the pick view");
  // Holding the pointer keeps this one view alive through all rounds, even if another becomes
  // current.
  const std::shared_ptr<const PickView> view = PickView::Current();
  // CheckBatch writes one answer per tag, so the array must be as long as the tags. It is
  // allocated before the clock starts.
  std::vector<PickView::Answer> answers(tags.size());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::duration spent{};
  std::size_t rounds = 0;
  // The batch runs at least once, so the answers are filled before they are compared. The round
  // limit ends the loop if the clock hardly moves.
  do {
    view->CheckBatch(tags.data(), tags.size(), answers.data());
    ++rounds;
    spent = Clock::now() - start;
  } while (spent < std::chrono::milliseconds(5) && rounds < 1000000);

  VerdictTally tally;
  std::size_t differ = 0;
  // Two null pointers are equal and a null differs from any string; strcmp is reached only with
  // two real strings.
  const auto same = [](const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); };
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const PickView::Answer& a = answers[i];
    tally.Add(a.verdict);
    const PickCheck::Result r = PickCheck::Check(tags[i]);
    // All four parts must agree: verdict, tested tag, element and item. The view gives the item as
    // an id, so the id of the checked item is taken for comparison, or null without an item.
    if (r.verdict != a.verdict || r.testedTag != a.testedTag || !same(r.elementId, a.elementId) ||
        !same(r.item ? r.item->GetItemId() : nullptr, a.itemId))
      ++differ;
  }
  WriteLine(m_out, "", tally.Line());
  WriteLine(m_out, "",
            differ == 0 ? std::string("the same answers as pick gives, object by object")
                        : std::to_string(differ) + " objects answered otherwise than by pick");
  // Without objects the division below would be by zero.
  if (tags.empty()) return;
  // 100 rounds over 1000 objects in 5 ms give 5,000,000 / 100,000 = 50 ns per object.
  const double nanoseconds = std::chrono::duration<double, std::nano>(spent).count() /
                             (static_cast<double>(rounds) * static_cast<double>(tags.size()));
  char time[64];
  std::snprintf(time, sizeof time, "%.1f ns per object", nanoseconds);
  WriteLine(m_out, "", time);
}

void Player::Lookup(const Command& c) {
  bool first = true;
  for (auto it = m_scenario.begin(c.list); it != m_scenario.end(c.list); ++it) {
    const std::string id = Text(*it);
    const FilterItem* item = FilterItem::GetLookupItem(id.c_str());
    // The command word stands only on the first row; further rows leave that column blank.
    WriteLine(m_out, first ? "lookup" : "",
              Pad(id, m_widths.id) + (item ? std::string(item->GetItemId()) + "  " + Quote(item->GetDisplayText())
                                           : "no enabled item stands for it"));
    first = false;
  }
}

void Player::Panel(const Command& c) {
  for (auto it = m_scenario.begin(c.list); it != m_scenario.end(c.list); ++it) {
    const std::string id = Text(*it);
    WriteLine(m_out, "panel", id);
    std::vector<std::string> path;
    std::vector<PanelLine> rows;
    // All rows are collected before the first is written, because the column widths depend on the
    // whole tree.
    PanelRows(id, 0, path, rows);
    std::size_t box = 44, idWidth = 14;
    for (const PanelLine& row : rows) {
      box = std::max(box, DisplayWidth(row.box) + 2);
      idWidth = std::max(idWidth, DisplayWidth(row.id) + 2);
    }
    for (const PanelLine& row : rows) {
      const std::string line = Pad(row.box, box) + Pad(row.id, idWidth) + row.note;
      // Cuts the padding that a row without a note would leave at its end.
      m_out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
    }
  }
}

// Adds the row of `id`, then those of its children, depth first. `path` holds the ids from the
// root down to the parent, so only a return to an ancestor counts as a cycle; an item under two
// parents appears under both. With A over B and B over A the rows are A, B and A again, where it
// stops.
void Player::PanelRows(const std::string& id, int depth, std::vector<std::string>& path, std::vector<PanelLine>& rows) {
  const auto found = m_items.find(id);
  // Four blanks for the root and four more per level, so depth 2 starts after 12.
  const std::string indent(4 + 4 * static_cast<std::size_t>(depth), ' ');
  if (found == m_items.end()) return;
  FilterItem* item = found->second;
  const bool cycle = std::find(path.begin(), path.end(), id) != path.end();
  PanelLine row{indent + PanelBox(FilterInspector::GetPanelState(id.c_str())) + " " + item->GetDisplayText(), id, ""};
  if (cycle) {
    // The cycle note goes before the others, as it explains why no children follow. A leaf shows
    // its element whether on or off; only plain items get "(item off)".
    row.note = "(again: a cycle in the child ids)";
  } else if (const auto leaf = m_leafElements.find(id); leaf != m_leafElements.end()) {
    row.note = leaf->second;
  } else if (!FilterItem::IsItemEnabled(id.c_str())) {
    row.note = "(item off)";
  }
  rows.push_back(std::move(row));
  // Leaves before the push, so `path` is unchanged for the caller.
  if (cycle) return;
  path.push_back(id);
  // The children in the scenario's panel order (PanelOrder), the others
  // after them by id.
  std::vector<std::string> children;
  for (const KVR::UString& child : *item->GetChildItemList()) children.emplace_back(child.utf8_str());
  const auto place = [this](const std::string& child) {
    const auto found = m_panelOrder.find(child);
    // The places in m_panelOrder run from 0 to size() - 1, so size() puts an unlisted child behind
    // all the listed ones.
    return found == m_panelOrder.end() ? m_panelOrder.size() : found->second;
  };
  // A stable sort, so children with equal places keep the order in which the item's list gave
  // them.
  std::stable_sort(children.begin(), children.end(),
                   [&place](const std::string& a, const std::string& b) { return place(a) < place(b); });
  for (const std::string& child : children) PanelRows(child, depth + 1, path, rows);
  // Undoes the push so that the next sibling is not taken for a descendant of this item.
  path.pop_back();
}

void Player::Dump() {
  WriteLine(m_out, "dump", "the library's state, as the inspector writes it");
  FilterInspector::DumpState(
      [](const char* line, void* context) {
        auto& out = *static_cast<std::ostream*>(context);
        const std::string_view text(line);
        // A line of blanks only has no first non-blank, and min turns that npos into the line's
        // length. A line with 2 leading blanks is indented by 6, and its wrapped rest by 10.
        const std::size_t lead = std::min(text.find_first_not_of(' '), text.size());
        const std::string indent(4 + lead, ' ');
        WriteWrapped(out, indent, indent + "    ", text.substr(lead));
      },
      &m_out);
}

void Player::RegisterCaches(const Command& c) {
  for (auto it = m_scenario.begin(c.list); it != m_scenario.end(c.list); ++it) {
    const std::string name = Text(*it);
    // A repeated name gets the same function back with `fresh` false. It is still passed to the
    // library, which shows how a second registration is handled.
    const auto [fn, fresh] = BindCache(name);
    ObjectClassFE::RegisterClearRepInPartCacheFn(fn);
    WriteLine(m_out, "cache",
              Pad(name, m_widths.id) +
                  (fresh ? "its clearing function is registered" : "registered again: the library keeps it once"));
  }
}

}  // namespace demo
