// The runner of the differential fuzzing harness (see harness.h): the
// operations an input encodes, run on the library and on the reference
// model, and the comparisons after each.
#include "harness.h"

#include <kvr/Platform.h>
#include <varnok/varnok.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PlainElement.h"
#include "Recorders.h"
#include "reference.h"

namespace varnok_fuzz {
namespace {

namespace sel = KVR::SEL;

using varnok_test::PlainElement;

// ObjectClassFE's default constructor is protected.
class BareObjectClassFE : public sel::ObjectClassFE {
 public:
  BareObjectClassFE() = default;
};

// Index 6 of each alphabet is the null id.
constexpr int kIds = 6;
inline const char* ElementId(int i) {
  static const char* const ids[kIds + 1] = {"", "a", "A", "b", "g", "%s", nullptr};
  return ids[i % (kIds + 1)];
}
inline const char* ItemId(int i) {
  static const char* const ids[kIds + 1] = {"", "p", "P", "q", "a", "%d%n", nullptr};
  return ids[i % (kIds + 1)];
}
inline const char* DisplayText(int i) {
  static const char* const texts[3] = {"Walls", "%s", nullptr};
  return texts[i % 3];
}

// The object model, built once per process: a small class tree, one object
// per class, and occurrences.
constexpr int kClasses = 8;
inline int ClassNumber(int i) {
  static const int classes[kClasses] = {10, 11, 12, 13, 20, 65535, 0, 7};  // 7 is never defined
  return classes[i % kClasses];
}
inline int ClassParent(int c) {
  switch (c) {
    case 11:
      return 10;
    case 12:
      return 11;
    case 13:
      return 10;
    case 65535:
      return 20;
    default:
      return -1;
  }
}
inline bool ClassDefined(int c) { return c != 7; }
// The classes an input moved (see EditClassTree), with their superclass now
// (-1: a root); every other class has its ClassParent. An input puts the
// tree back at its end.
inline std::map<int, int>& MovedClasses() {
  static std::map<int, int> moved;
  return moved;
}
inline int ParentNow(int c) {
  const auto it = MovedClasses().find(c);
  return it != MovedClasses().end() ? it->second : ClassParent(c);
}
inline bool RefIsSubClass(int objectClass, int superClass) {
  if (!ClassDefined(objectClass)) return false;
  for (int c = ParentNow(objectClass); c != -1; c = ParentNow(c)) {
    if (c == superClass) return true;
  }
  return false;
}

struct Tag {
  ObjectTag tag;
  bool occurrence;
  int prototype;  // index into the tag table, -1 for none
  int objectClass;
};

inline const std::vector<Tag>& Tags() {
  static const std::vector<Tag> tags = [] {
    for (int i = 0; i < kClasses; ++i) {
      const int c = ClassNumber(i);
      if (ClassDefined(c)) KVR::OM::DefineClass(c, ClassParent(c));
    }
    std::vector<Tag> t;
    for (int i = 0; i < kClasses; ++i) t.push_back({TAG_create_object(ClassNumber(i)), false, -1, ClassNumber(i)});
    t.push_back({OCC_create_occurrence(t[0].tag), true, 0, t[0].objectClass});  // 8: of class 10
    t.push_back({OCC_create_occurrence(t[2].tag), true, 2, t[2].objectClass});  // 9: of class 12
    t.push_back({OCC_create_occurrence(t[9].tag), true, 9, t[9].objectClass});  // 10: of an occurrence
    t.push_back({OCC_create_occurrence(0), true, -1, 0});                       // 11: without prototype
    t.push_back({0, false, -1, 0});                                             // 12: no object
    t.push_back({0xFFFFFFF0u, false, -1, -1});                                  // 13: unknown tag
    return t;
  }();
  return tags;
}

// Whether the tag, an occurrence replaced by its prototype, has an object
// record.
inline bool RefHasRecord(int tagIndex) {
  const std::vector<Tag>& tags = Tags();
  int at = tagIndex;
  if (tags[at].occurrence) at = tags[at].prototype;
  return at >= 0 && tags[at].tag != 0 && tags[at].objectClass >= 0;
}

inline bool RefSupports(const std::set<int>& classes, int tagIndex) {
  if (!RefHasRecord(tagIndex)) return false;
  const std::vector<Tag>& tags = Tags();
  const int at = tags[tagIndex].occurrence ? tags[tagIndex].prototype : tagIndex;
  const int objectClass = tags[at].objectClass;
  for (const int c : classes) {
    if (c == objectClass || RefIsSubClass(objectClass, c)) return true;
  }
  return false;
}

// Cache-clearing functions; the second registers the third when it runs.
// In the callback mode each also runs what the input says (CacheCallback).
inline std::vector<int>& CacheCalls() {
  static std::vector<int> calls;
  return calls;
}
inline std::function<void()>& CacheCallback() {
  static std::function<void()> callback;
  return callback;
}
inline void RunCacheCallback() {
  if (CacheCallback()) CacheCallback()();
}
inline void CacheFn0() {
  CacheCalls().push_back(0);
  RunCacheCallback();
}
inline void CacheFn2() {
  CacheCalls().push_back(2);
  RunCacheCallback();
}
inline void CacheFn1() {
  CacheCalls().push_back(1);
  sel::ObjectClassFE::RegisterClearRepInPartCacheFn(&CacheFn2);
  RunCacheCallback();
}
using CacheFn = void (*)();
inline CacheFn CacheFnAt(int i) {
  static const CacheFn fns[4] = {&CacheFn0, &CacheFn1, &CacheFn2, nullptr};
  return fns[i % 4];
}
inline std::uintptr_t Address(CacheFn fn) { return reinterpret_cast<std::uintptr_t>(fn); }

inline std::string Text(const KVR::UString& id) { return id.utf8_str(); }
inline const std::string& Text(const std::string& id) { return id; }

template <class Container>
std::string Show(const Container& ids) {
  std::string out = "{";
  for (const auto& id : ids) {
    if (out.size() > 1) out += ",";
    out += "\"" + Text(id) + "\"";
  }
  return out + "}";
}
inline std::string Show(const std::set<int>& values) {
  std::string out = "{";
  for (const int v : values) out += (out.size() > 1 ? "," : "") + std::to_string(v);
  return out + "}";
}
inline std::string Show(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += "\n    " + line;
  return out.empty() ? " (none)" : out;
}
inline std::string Show(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

// What the callbacks of the callback mode throw.
struct HostError {};

class Runner {
 public:
  static constexpr int kElementSlots = 6;
  static constexpr int kItemSlots = 6;
  static constexpr int kListSlots = 4;
  static constexpr int kMaxOps = 192;
  // How deep callbacks nest: a callback's operation may run callbacks in
  // turn, whose operations run none.
  static constexpr int kMaxCallbackDepth = 2;

  Runner(const std::uint8_t* data, std::size_t size, Mode mode = Mode::Exact)
      : m_data(data), m_size(size), m_mode(mode) {
    Tags();
    KVR::Memory::CppMemory::FailNthAllocation(0);
    MACH__checking_level = 0;
    KVR::System::SetILibRzui(nullptr);
    if (m_mode == Mode::Callbacks) {
      m_ui.onCall = [this](const std::string&) { Callback(); };
      m_handler = std::make_unique<varnok_test::ScopedAssertionHandler>(
          [this](const char* file, int line, const char* message) {
            m_asserts.reports.push_back({file ? file : "", line, message ? message : ""});
            Callback();
          });
      CacheCallback() = [this] { Callback(); };
    }
  }
  ~Runner() {
    CacheCallback() = nullptr;
    m_handler.reset();
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Runs the whole input; the first mismatch, or "" when there is none.
  std::string Run() {
    if (!sel::FilterElement::GetRegisteredIdList()->empty() || !sel::FilterItem::GetRegisteredItemList()->empty() ||
        !sel::FilterItem::GetEnabledItemList()->empty()) {
      return "registries not empty at the start of the input";
    }
    const std::size_t blocksBefore = KVR::Memory::CppMemory::LiveBlocks();
    const std::size_t processBefore = ProcessBlocks();
    const std::size_t answersBefore = AnswerBlocks();
    for (int op = 0; m_at < m_size && op < kMaxOps && m_mismatch.empty(); ++op) {
      if (m_mode == Mode::Exact) {
        Step(Next());
      } else {
        StepCatchingHostErrors();
      }
      if (m_trace) {
        std::fprintf(stderr, "op %d: %s; %zu UI calls, %zu assertion reports%s\n", m_ops, m_opName, m_ui.calls.size(),
                     m_asserts.reports.size(), m_failedQuietly ? "; allocation failed" : "");
      }
      if (m_mode == Mode::Callbacks) {
        ClearLogs();
        CheckConsistency();
        continue;
      }
      if (m_mismatch.empty()) CompareLogs();
      ClearLogs();
      if (m_mismatch.empty()) CompareState();
      ClearLogs();
    }
    // The exact mode compares the pick view after every operation; the
    // callback mode, whose interest is what callbacks do to the library, once
    // at the end of the input (a view build asks the class tree for every
    // class number and would dominate its run time).
    if (m_mode == Mode::Callbacks) ComparePickView();
    TearDown();
    sel::PickView::ReleaseCurrent();  // the view kept by Current holds blocks until then
    RestoreClassTree();
    // The reference's class registry is not the library's once callbacks
    // changed things it could not follow: leaks are the sanitizer's then.
    // The class answers that the library keeps for later views are not the
    // input's: what they grew or shrank by does not count.
    const long long grown = static_cast<long long>(KVR::Memory::CppMemory::LiveBlocks()) -
                            static_cast<long long>(blocksBefore) -
                            (static_cast<long long>(AnswerBlocks()) - static_cast<long long>(answersBefore));
    if (m_mode == Mode::Exact && m_mismatch.empty() && !m_classRegistryUncertain &&
        grown != static_cast<long long>(ProcessBlocks() - processBefore)) {
      Mismatch("leak", "CppMemory blocks grew by " + std::to_string(grown),
               "the process-wide registries grew by " + std::to_string(ProcessBlocks() - processBefore));
    }
    return m_mismatch;
  }

  int OperationCount() const { return m_ops; }
  int FailuresInjected() const { return m_failures; }

 private:
  // `pins` counts the running operations that use the slot (its object is
  // being built, runs an operation, or is passed to one): a callback does
  // not fill a pinned slot nor destroy its object.
  struct ElementSlot {
    sel::FilterElement* object = nullptr;
    ref::Kind kind = ref::Kind::Plain;
    int handle = -1;
    int pins = 0;
  };
  struct ItemSlot {
    sel::FilterItem* object = nullptr;
    int handle = -1;
    int pins = 0;
  };
  struct ListSlot {
    sel::FilterList* object = nullptr;
    ref::Ids ids;
    int pins = 0;
  };

  // Pins a slot (a null one: nothing) while it lives.
  class Pin {
   public:
    template <class Slot>
    explicit Pin(Slot* slot) : m_pins(slot != nullptr ? &slot->pins : nullptr) {
      if (m_pins != nullptr) ++*m_pins;
    }
    ~Pin() {
      if (m_pins != nullptr) --*m_pins;
    }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

   private:
    int* m_pins;
  };

  // ---- callbacks (the callback mode) ------------------------------------

  // One callback of the host: reads a byte and, as it says, does nothing,
  // runs one or two operations (whose own exceptions it swallows), and then
  // may throw.
  void Callback() {
    if (m_mode != Mode::Callbacks || m_callbackDepth >= kMaxCallbackDepth || m_quiet) return;
    const int what = Next() % 8;
    if (what < 3) return;
    if (what != 7) {
      ++m_callbackDepth;
      const char* outer = m_opName;
      for (int i = what == 5 ? 2 : 1; i > 0; --i) StepCatchingHostErrors();
      m_opName = outer;
      --m_callbackDepth;
    }
    if (what >= 6) throw HostError();
  }

  // One operation whose exceptions from the host's callbacks (and from the
  // allocation failures they arm) end it.
  void StepCatchingHostErrors() {
    try {
      Step(Next());
    } catch (const HostError&) {
    } catch (const std::bad_alloc&) {
    }
    if (m_callbackDepth == 0) KVR::Memory::CppMemory::FailNthAllocation(0);
  }

  // ---- input ------------------------------------------------------------

  int Next() { return m_at < m_size ? m_data[m_at++] : 0; }

  sel::UStringSet ElementSet(int mask) const {
    sel::UStringSet set;
    for (int i = 0; i < kIds; ++i) {
      if (mask & (1 << i)) set.insert(KVR::UString(ElementId(i)));
    }
    return set;
  }
  static ref::Ids RefElementSet(int mask) {
    ref::Ids set;
    for (int i = 0; i < kIds; ++i) {
      if (mask & (1 << i)) set.insert(ElementId(i));
    }
    return set;
  }
  sel::UStringSet ItemSet(int mask) const {
    sel::UStringSet set;
    for (int i = 0; i < kIds; ++i) {
      if (mask & (1 << i)) set.insert(KVR::UString(ItemId(i)));
    }
    return set;
  }
  static ref::Ids RefItemSet(int mask) {
    ref::Ids set;
    for (int i = 0; i < kIds; ++i) {
      if (mask & (1 << i)) set.insert(ItemId(i));
    }
    return set;
  }
  static sel::ObjectClassSet ClassSet(int mask) {
    sel::ObjectClassSet set;
    for (int i = 0; i < kClasses; ++i) {
      if (mask & (1 << i)) set.insert(ClassNumber(i));
    }
    return set;
  }
  static std::set<int> RefClassSet(int mask) {
    std::set<int> set;
    for (int i = 0; i < kClasses; ++i) {
      if (mask & (1 << i)) set.insert(ClassNumber(i));
    }
    return set;
  }

  // ---- running an operation on both sides ------------------------------

  // Runs `lib` on the library and then `model` on the reference. When a
  // failure was armed and the operation is one whose failure leaves no trace,
  // the n-th allocation fails; if it does, the reference is left as it was
  // and what the library reported on the way is not compared.
  // In the callback mode every such operation may be given a failure, and
  // the host's exceptions pass through.
  template <class Lib, class Model>
  void Both(bool armable, Lib&& lib, Model&& model) {
    const std::uint64_t fail = m_pendingFailure;
    m_pendingFailure = 0;
    if (!(armable || m_mode == Mode::Callbacks) || fail == 0) {
      lib();
      model();
      return;
    }
    bool failed = false;
    KVR::Memory::CppMemory::FailNthAllocation(fail);
    try {
      lib();
    } catch (const std::bad_alloc&) {
      failed = true;
    } catch (...) {
      KVR::Memory::CppMemory::FailNthAllocation(0);
      throw;
    }
    KVR::Memory::CppMemory::FailNthAllocation(0);
    if (!failed) {
      model();
      return;
    }
    ++m_failures;
    m_ui.Clear();
    m_asserts.Clear();
    m_failedQuietly = true;
  }

  // A disagreement with the reference; not counted in the callback mode.
  void Mismatch(const std::string& what, const std::string& library, const std::string& reference) {
    if (m_mode == Mode::Callbacks) return;
    Broken(what, library, reference);
  }

  // A broken rule that holds in every mode.
  void Broken(const std::string& what, const std::string& library, const std::string& reference) {
    if (!m_mismatch.empty()) return;
    std::ostringstream out;
    out << "mismatch after operation " << m_ops << " (" << m_opName << "): " << what << "\n  library:   " << library
        << "\n  reference: " << reference;
    m_mismatch = out.str();
  }

  // Destroys through `destroy` and checks that it allocated nothing.
  template <class F>
  void Destroy(const char* what, F&& destroy) {
    const std::uint64_t before = KVR::Memory::CppMemory::TotalAllocations();
    destroy();
    const std::uint64_t after = KVR::Memory::CppMemory::TotalAllocations();
    if (after != before) Broken(what, std::to_string(after - before) + " allocations", "none");
  }

  // ---- the operations --------------------------------------------------

  void Step(int code) {
    ++m_ops;
    m_failedQuietly = false;
    switch (code % 35) {
      case 0:
        return SetLevel();
      case 1:
        return SetUi();
      case 2:
        m_opName = "arm allocation failure";
        m_pendingFailure = 1 + Next() % 12;
        return;
      case 3:
        return NewPlain();
      case 4:
        return NewGroup();
      case 5:
        return NewObjectClass();
      case 6:
        return CopyElement();
      case 7:
        return AssignElement();
      case 8:
        return DestroyElement();
      case 9:
        return EditGroup();
      case 10:
        return EditClasses();
      case 11:
        return QueryObjectClass();
      case 12:
        return QueryNullElement();
      case 13:
        return NewList();
      case 14:
        return EditList();
      case 15:
        return QueryList();
      case 16:
        return ConvertObjectClass();
      case 17:
        return NewItem();
      case 18:
        return CreateItem();
      case 19:
        return CopyItem();
      case 20:
        return AssignItem();
      case 21:
        return DestroyItem();
      case 22:
        return AddChild();
      case 23:
        return SetChildren();
      case 24:
        return EditChildrenLive();
      case 25:
        return ItemAddFilter();
      case 26:
        return ItemSetFilterList();
      case 27:
        return EnableOp();
      case 28:
        return QueryItems();
      case 29:
        return Validate();
      case 30:
        return DestroyList();
      case 31:
        return CacheFns();
      case 32:
        return AddFilterToNewItem();
      case 33:
        if (m_mode == Mode::Callbacks) return DumpThroughSink();
        return NewExpression();
      case 34:
        return EditClassTree();
      default:
        return EnableOp();
    }
  }

  void SetLevel() {
    static const int levels[4] = {0, 1, 2, -1};
    m_opName = "set checking level";
    m_ref.level = levels[Next() % 4];
    MACH__checking_level = m_ref.level;
  }

  void SetUi() {
    const int b = Next();
    m_opName = "set UI interface";
    m_ref.ui.installed = b % 4 != 0;
    m_ref.ui.first = (b & 4) != 0;
    m_ref.ui.second = (b & 8) != 0;
    m_ref.ui.active = (b & 16) == 0;
    m_ui.firstAnswer = m_ref.ui.first;
    m_ui.secondAnswer = m_ref.ui.second;
    m_ui.outputActive = m_ref.ui.active;
    m_ui.descriptorWithStorage = (b & 32) == 0;
    KVR::System::SetILibRzui(m_ref.ui.installed ? &m_ui : nullptr);
  }

  // Puts a new element into a free slot (the slot's old element, if any,
  // stays alive until a destroy or the end).
  ElementSlot* FreeElementSlot(int b) {
    ElementSlot& slot = m_elements[b % kElementSlots];
    return slot.object == nullptr && slot.pins == 0 ? &slot : nullptr;
  }
  ElementSlot* LiveElement(int b) {
    ElementSlot& slot = m_elements[b % kElementSlots];
    return slot.object != nullptr ? &slot : nullptr;
  }

  void NewPlain() {
    const int s = Next(), form = Next(), id = Next();
    m_opName = "new plain element";
    ElementSlot* slot = FreeElementSlot(s);
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->kind = ref::Kind::Plain;
    if (form % 4 == 0) {
      Both(
          true, [&] { slot->object = new PlainElement(); },
          [&] { slot->handle = m_ref.DefaultElement(ref::Kind::Plain); });
    } else {
      Both(
          true, [&] { slot->object = new PlainElement(ElementId(id)); },
          [&] { slot->handle = m_ref.NewElement(ref::Kind::Plain, ElementId(id)); });
    }
  }

  void NewGroup() {
    const int s = Next(), form = Next() % 3, id = Next(), arg = Next();
    m_opName = "new group";
    ElementSlot* slot = FreeElementSlot(s);
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->kind = ref::Kind::Group;
    const char* gid = ElementId(id);
    // A failure after the element part was built unregisters the id (the
    // empty one for a null id), whoever holds it; for an id that is free that
    // leaves nothing behind.
    const bool armable = form == 0 || m_ref.registeredIds.count(gid != nullptr ? gid : "") == 0;
    if (form == 0) {
      Both(
          true, [&] { slot->object = new sel::FilterGroup(gid); },
          [&] { slot->handle = m_ref.NewElement(ref::Kind::Group, gid); });
    } else if (form == 1) {
      Both(
          armable, [&] { slot->object = new sel::FilterGroup(gid, ElementId(arg)); },
          [&] {
            slot->handle = m_ref.NewElement(ref::Kind::Group, gid);
            m_ref.AddMember(slot->handle, ElementId(arg));
          });
    } else {
      Both(
          armable, [&] { slot->object = new sel::FilterGroup(gid, ElementSet(arg)); },
          [&] {
            slot->handle = m_ref.NewElement(ref::Kind::Group, gid);
            m_ref.elements[slot->handle].members = RefElementSet(arg);
          });
    }
  }

  // An expression of one to three terms joined by |, each of one or two
  // factors joined by &, each an id of the alphabet, maybe negated; ids that
  // are not bare are quoted.
  void NewExpression() {
    const int s = Next(), id = Next(), shape = Next();
    m_opName = "new expression";
    ElementSlot* slot = FreeElementSlot(s);
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->kind = ref::Kind::Expression;
    std::vector<std::vector<ref::Factor>> anyOf(1 + shape % 3);
    std::string text;
    for (std::size_t t = 0; t < anyOf.size(); ++t) {
      if (t != 0) text += " | ";
      anyOf[t].resize(1 + (shape >> (2 + t)) % 2);
      for (std::size_t f = 0; f < anyOf[t].size(); ++f) {
        const int b = Next();
        ref::Factor& factor = anyOf[t][f];
        factor = {(b & 8) != 0, ElementId(b % kIds)};
        if (f != 0) text += "&";
        if (factor.negated) text += "!";
        const bool bare = !factor.id.empty() && factor.id.find('%') == std::string::npos;
        text += bare ? factor.id : "\"" + factor.id + "\"";
      }
    }
    const sel::ExpressionFE::Parsed parsed = sel::ExpressionFE::Parse(text.c_str());
    if (!parsed.IsOk()) return Mismatch("Parse(" + text + ")", parsed.GetError(), "parsed");
    const char* eid = ElementId(id);
    const bool armable = m_ref.registeredIds.count(eid != nullptr ? eid : "") == 0;
    Both(
        armable, [&] { slot->object = new sel::ExpressionFE(eid, parsed); },
        [&] {
          slot->handle = m_ref.NewElement(ref::Kind::Expression, eid);
          m_ref.elements[slot->handle].anyOf = anyOf;
        });
  }

  // Whether an object-class constructor that fails part-way leaves the class
  // lists exactly as they were: its id is free and in none of those lists.
  bool ClassesUntouchedOnFailure(const char* given, const std::set<int>& classes) const {
    const char* id = given != nullptr ? given : "";
    if (m_ref.registeredIds.count(id) != 0) return false;
    for (const int c : classes) {
      const auto& lists = ref::Process().classLists;
      const auto it = lists.find(c);
      if (it != lists.end() && it->second.count(id) != 0) return false;
    }
    return true;
  }

  void NewObjectClass() {
    const int s = Next(), form = Next() % 4, id = Next(), arg = Next();
    m_opName = "new object-class element";
    ElementSlot* slot = FreeElementSlot(s);
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->kind = ref::Kind::ObjectClass;
    const char* oid = ElementId(id);
    if (form == 0) {
      Both(
          true, [&] { slot->object = new sel::ObjectClassFE(oid); },
          [&] { slot->handle = m_ref.NewElement(ref::Kind::ObjectClass, oid); });
    } else if (form == 1) {
      const int c = ClassNumber(arg);
      const bool armable = ClassesUntouchedOnFailure(oid, {c});
      if (armable) m_classRegistryUncertain |= m_pendingFailure != 0;
      Both(
          armable, [&] { slot->object = new sel::ObjectClassFE(oid, c); },
          [&] {
            slot->handle = m_ref.NewElement(ref::Kind::ObjectClass, oid);
            m_ref.AddObjectClass(slot->handle, c);
          });
    } else if (form == 2) {
      const std::set<int> classes = RefClassSet(arg);
      const bool armable = ClassesUntouchedOnFailure(oid, classes);
      if (armable) m_classRegistryUncertain |= m_pendingFailure != 0;
      Both(
          armable, [&] { slot->object = new sel::ObjectClassFE(oid, ClassSet(arg)); },
          [&] {
            slot->handle = m_ref.NewElement(ref::Kind::ObjectClass, oid);
            m_ref.SetObjectClasses(slot->handle, classes);
          });
    } else {
      Both(
          true, [&] { slot->object = new BareObjectClassFE(); },
          [&] { slot->handle = m_ref.DefaultElement(ref::Kind::ObjectClass); });
    }
  }

  void CopyElement() {
    const int s = Next(), from = Next();
    m_opName = "copy element";
    ElementSlot* slot = FreeElementSlot(s);
    ElementSlot* source = LiveElement(from);
    if (slot == nullptr || source == nullptr) return;
    const Pin pin(slot), sourcePin(source);
    slot->kind = source->kind;
    const int sourceHandle = source->handle;
    // A failure while copying a group's members or an element's classes
    // would run the element destructor, which unregisters the shared id: only
    // plain copies are given a failure.
    switch (source->kind) {
      case ref::Kind::Plain:
        Both(
            true, [&] { slot->object = new PlainElement(*static_cast<PlainElement*>(source->object)); },
            [&] { slot->handle = m_ref.CopyElement(sourceHandle); });
        break;
      case ref::Kind::Group:
        Both(
            false, [&] { slot->object = new sel::FilterGroup(*static_cast<sel::FilterGroup*>(source->object)); },
            [&] { slot->handle = m_ref.CopyElement(sourceHandle); });
        break;
      case ref::Kind::ObjectClass:
        Both(
            false, [&] { slot->object = new sel::ObjectClassFE(*static_cast<sel::ObjectClassFE*>(source->object)); },
            [&] { slot->handle = m_ref.CopyElement(sourceHandle); });
        break;
      case ref::Kind::Expression:
        Both(
            false, [&] { slot->object = new sel::ExpressionFE(*static_cast<sel::ExpressionFE*>(source->object)); },
            [&] { slot->handle = m_ref.CopyElement(sourceHandle); });
        break;
    }
  }

  void AssignElement() {
    ElementSlot* target = LiveElement(Next());
    ElementSlot* source = LiveElement(Next());
    m_opName = "assign element";
    if (target == nullptr || source == nullptr) return;
    const Pin targetPin(target), sourcePin(source);
    if (target->kind == source->kind && target->kind == ref::Kind::Group) {
      *static_cast<sel::FilterGroup*>(target->object) = *static_cast<sel::FilterGroup*>(source->object);
    } else if (target->kind == source->kind && target->kind == ref::Kind::ObjectClass) {
      *static_cast<sel::ObjectClassFE*>(target->object) = *static_cast<sel::ObjectClassFE*>(source->object);
    } else if (target->kind == source->kind && target->kind == ref::Kind::Expression) {
      *static_cast<sel::ExpressionFE*>(target->object) = *static_cast<sel::ExpressionFE*>(source->object);
    } else {
      *target->object = *source->object;  // the element part only
    }
    m_ref.AssignElement(target->handle, source->handle);
  }

  void DestroyElement() {
    ElementSlot* slot = LiveElement(Next());
    m_opName = "destroy element";
    if (slot == nullptr || slot->pins != 0) return;
    Destroy("element destructor allocated", [&] { delete slot->object; });
    slot->object = nullptr;
    m_ref.DestroyElement(slot->handle);
    slot->handle = -1;
  }

  void EditGroup() {
    ElementSlot* slot = LiveElement(Next());
    const int kind = Next() % 6, arg = Next();
    m_opName = "edit group";
    if (slot == nullptr || slot->kind != ref::Kind::Group) return;
    const Pin pin(slot);
    auto* group = static_cast<sel::FilterGroup*>(slot->object);
    ref::Element& model = m_ref.elements[slot->handle];
    switch (kind) {
      case 0:
        group->AddElement(ElementId(arg));
        m_ref.AddMember(slot->handle, ElementId(arg));
        break;
      case 1:
        group->RemoveElement(ElementId(arg));
        m_ref.RemoveMember(slot->handle, ElementId(arg));
        break;
      case 2:
        group->ClearElementList();
        model.members.clear();
        break;
      case 3:
        group->SetElementList(ElementSet(arg));
        model.members = RefElementSet(arg);
        break;
      case 4:
        if (ElementId(arg) == nullptr) return;
        group->GetGroupElements()->insert(KVR::UString(ElementId(arg)));
        sel::PickView::NoteLiveSetWrite();  // a write through a live set: the host tells
        model.members.insert(ElementId(arg));
        break;
      default:
        if (ElementId(arg) == nullptr) return;
        group->GetGroupElements()->erase(KVR::UString(ElementId(arg)));
        sel::PickView::NoteLiveSetWrite();  // a write through a live set: the host tells
        model.members.erase(ElementId(arg));
        break;
    }
  }

  void EditClasses() {
    ElementSlot* slot = LiveElement(Next());
    const int kind = Next() % 8, arg = Next(), extra = Next();
    m_opName = "edit object classes";
    if (slot == nullptr || slot->kind != ref::Kind::ObjectClass) return;
    const Pin pin(slot);
    auto* element = static_cast<sel::ObjectClassFE*>(slot->object);
    const int h = slot->handle;
    const int c = ClassNumber(arg);
    switch (kind) {
      case 0:
        element->AddObjectClass(c);
        m_ref.AddObjectClass(h, c);
        break;
      case 1:
        element->AddObjectClassList(ClassSet(arg));
        for (const int x : RefClassSet(arg)) m_ref.AddObjectClass(h, x);
        break;
      case 2: {
        KVR::vector<int> classes;
        std::vector<int> order;
        for (int i = 0; i < extra % 5; ++i) order.push_back(ClassNumber(arg >> i));
        for (const int x : order) classes.push_back(x);
        element->AddObjectClassList(classes);
        for (const int x : order) m_ref.AddObjectClass(h, x);
        break;
      }
      case 3:
        element->RemoveObjectClass(c);
        m_ref.RemoveObjectClass(h, c);
        break;
      case 4:
        element->ClearObjectClassList();
        m_ref.ClearObjectClasses(h);
        break;
      case 5:
        element->SetObjectClassList(ClassSet(arg));
        m_ref.SetObjectClasses(h, RefClassSet(arg));
        break;
      case 6:
        element->GetObjectClasses()->insert(c);
        sel::PickView::NoteLiveSetWrite();  // a write through a live set: the host tells
        m_ref.elements[h].classes.insert(c);
        break;
      default:
        element->GetObjectClasses()->erase(c);
        sel::PickView::NoteLiveSetWrite();  // a write through a live set: the host tells
        m_ref.elements[h].classes.erase(c);
        break;
    }
  }

  // Moves a class under another one (or makes it a root) and announces it,
  // as a host does after a change of the class tree, in one of the two ways
  // that drop the pick view's class answers. A move that would make a class
  // its own ancestor is ignored by the platform, and so here; a superclass
  // that is not defined is not given (the platform would define it).
  void EditClassTree() {
    const int c = ClassNumber(Next()), to = Next() % (kClasses + 1), how = Next() % 2;
    m_opName = how == 0 ? "class moved, AdvanceChangeNumber" : "class moved, AnnounceChange";
    const int parent = to == kClasses ? -1 : ClassNumber(to);
    if (!ClassDefined(c) || (parent != -1 && !ClassDefined(parent))) return;
    KVR::OM::DefineClass(c, parent);
    if (parent == -1 || (parent != c && !RefIsSubClass(parent, c))) MovedClasses()[c] = parent;
    if (how == 0) {
      sel::PickView::AdvanceChangeNumber();
    } else {
      sel::ChangeListener::AnnounceChange();
    }
  }

  // Puts the moved classes back where ClassParent has them: first each one
  // to the root, so that no step can close a cycle, then under its own
  // superclass; and announces it.
  static void RestoreClassTree() {
    if (MovedClasses().empty()) return;
    for (const auto& moved : MovedClasses()) KVR::OM::DefineClass(moved.first, -1);
    for (const auto& moved : MovedClasses()) KVR::OM::DefineClass(moved.first, ClassParent(moved.first));
    MovedClasses().clear();
    sel::PickView::AdvanceChangeNumber();
  }

  void QueryObjectClass() {
    ElementSlot* slot = LiveElement(Next());
    const int mask = Next();
    m_opName = "HasObjectClass(set)";
    if (slot == nullptr || slot->kind != ref::Kind::ObjectClass) return;
    const Pin pin(slot);
    sel::ObjectClassSet classes = ClassSet(mask);
    const bool got = static_cast<sel::ObjectClassFE*>(slot->object)->HasObjectClass(classes);
    bool want = false;
    for (const int c : RefClassSet(mask)) want = want || m_ref.elements[slot->handle].classes.count(c) != 0;
    if (got != want)
      Mismatch("HasObjectClass(" + Show(RefClassSet(mask)) + ")", std::to_string(got), std::to_string(want));
  }

  void QueryNullElement() {
    const int kind = Next() % 4;
    m_opName = "element query with a null id";
    switch (kind) {
      case 0: {
        const sel::FilterElement* got = sel::FilterElement::GetRegisteredFilter(nullptr);
        m_ref.Assert("id != nullptr");
        if (got != nullptr) Mismatch("GetRegisteredFilter(null)", "an element", "null");
        break;
      }
      case 1: {
        const bool got = sel::FilterElement::IsFilterRegistered(nullptr);
        m_ref.Assert("id != nullptr");
        if (got) Mismatch("IsFilterRegistered(null)", "true", "false");
        break;
      }
      case 2: {
        const bool got = sel::FilterElement::IsFilterRegistered(ElementId(0));
        if (got != (m_ref.registeredIds.count("") != 0)) Mismatch("IsFilterRegistered(\"\")", std::to_string(got), "");
        break;
      }
      default: {
        // Every tag against every object-class element and expression.
        for (const ElementSlot& slot : m_elements) {
          if (slot.object == nullptr) continue;
          for (std::size_t t = 0; t < Tags().size(); ++t) {
            const int tag = static_cast<int>(t);
            const bool got = slot.object->IsObjectSupported(Tags()[t].tag);
            const auto leaf = [tag](const ref::Element& e) {
              return e.kind == ref::Kind::ObjectClass && RefSupports(e.classes, tag);
            };
            const bool want =
                slot.kind == ref::Kind::Expression
                    ? RefHasRecord(tag) && m_ref.ExpressionAccepts(slot.handle, leaf)
                    : slot.kind == ref::Kind::ObjectClass && RefSupports(m_ref.elements[slot.handle].classes, tag);
            if (got != want) {
              Mismatch("IsObjectSupported(tag #" + std::to_string(t) + ") of " +
                           (slot.kind == ref::Kind::Expression ? static_cast<sel::ExpressionFE*>(slot.object)->GetText()
                                                               : Show(m_ref.elements[slot.handle].classes)),
                       std::to_string(got), std::to_string(want));
            }
          }
        }
        break;
      }
    }
  }

  void NewList() {
    const int s = Next(), form = Next() % 5, arg = Next();
    m_opName = "new list";
    ListSlot& slot = m_lists[s % kListSlots];
    if (slot.object != nullptr || slot.pins != 0) return;
    const Pin pin(&slot);
    switch (form) {
      case 0:
        Both(
            true, [&] { slot.object = new sel::FilterList(); }, [&] { slot.ids.clear(); });
        break;
      case 1:
        Both(
            true, [&] { slot.object = new sel::FilterList(ElementId(arg)); },
            [&] {
              slot.ids.clear();
              m_ref.ListAdd(slot.ids, ElementId(arg));
            });
        break;
      case 2:
        Both(
            true, [&] { slot.object = new sel::FilterList(ElementSet(arg)); },
            [&] { slot.ids = m_ref.ListOf(RefElementSet(arg)); });
        break;
      case 3: {
        ListSlot& source = m_lists[arg % kListSlots];
        if (source.object == nullptr) return;
        const Pin sourcePin(&source);
        Both(
            true, [&] { slot.object = new sel::FilterList(*source.object); }, [&] { slot.ids = source.ids; });
        break;
      }
      default: {
        ItemSlot& item = m_items[arg % kItemSlots];
        if (item.object == nullptr) return;
        const Pin itemPin(&item);
        Both(
            true, [&] { slot.object = new sel::FilterList(item.object->GetFilterList()); },
            [&] { slot.ids = m_ref.items[item.handle].list; });
        break;
      }
    }
  }

  void EditList() {
    ListSlot& slot = m_lists[Next() % kListSlots];
    const int kind = Next() % 9, arg = Next();
    m_opName = "edit list";
    if (slot.object == nullptr) return;
    ListSlot& other = m_lists[arg % kListSlots];
    const Pin pin(&slot), otherPin(&other);
    switch (kind) {
      case 0:
        slot.object->AddFilter(ElementId(arg));
        m_ref.ListAdd(slot.ids, ElementId(arg));
        break;
      case 1:
        slot.object->RemoveFilter(ElementId(arg));
        m_ref.ListRemove(slot.ids, ElementId(arg));
        break;
      case 2: {
        if (other.object == nullptr) return;
        const ref::Ids ids = other.ids;
        slot.object->AppendFilterList(*other.object);
        m_ref.ListAppend(slot.ids, ids);
        break;
      }
      case 3:
        slot.object->AppendFilterList(ElementSet(arg));
        m_ref.ListAppend(slot.ids, RefElementSet(arg));
        break;
      case 4: {
        if (other.object == nullptr) return;
        const ref::Ids ids = other.ids;
        slot.object->RemoveFilterList(*other.object);
        m_ref.ListRemoveAll(slot.ids, ids);
        break;
      }
      case 5:
        slot.object->RemoveFilterList(ElementSet(arg));
        m_ref.ListRemoveAll(slot.ids, RefElementSet(arg));
        break;
      case 6:
        slot.object->SetFilterList(ElementSet(arg));
        slot.ids = m_ref.ListOf(RefElementSet(arg));
        break;
      case 7:
        slot.object->Clear();
        slot.ids.clear();
        break;
      default:
        if (other.object == nullptr) return;
        *slot.object = *other.object;
        slot.ids = other.ids;
        break;
    }
  }

  void QueryList() {
    ListSlot& slot = m_lists[Next() % kListSlots];
    const int kind = Next() % 5, arg = Next();
    m_opName = "query list";
    if (slot.object == nullptr) return;
    ListSlot& other = m_lists[arg % kListSlots];
    const Pin pin(&slot), otherPin(&other);
    switch (kind) {
      case 0:
      case 1: {
        const int index = arg % (static_cast<int>(slot.ids.size()) + 3) - 1;
        const char* got = kind == 0 ? slot.object->GetAt(index) : (*slot.object)[index];
        const std::string* want = m_ref.ListAt(slot.ids, index);
        if ((got == nullptr) != (want == nullptr) || (got != nullptr && *want != got)) {
          Mismatch("GetAt(" + std::to_string(index) + ")", Show(got), want ? Show(want->c_str()) : "null");
        }
        break;
      }
      case 2: {
        // Every position in order, then in reverse.
        const int size = slot.object->GetSize();
        for (int pass = 0; pass < 2; ++pass) {
          for (int i = 0; i < size; ++i) {
            const int index = pass == 0 ? i : size - 1 - i;
            const char* got = slot.object->GetAt(index);
            const std::string* want = m_ref.ListAt(slot.ids, index);
            if (got == nullptr || want == nullptr || *want != got) {
              Mismatch("GetAt(" + std::to_string(index) + ") walking", Show(got), want ? Show(want->c_str()) : "null");
            }
          }
        }
        break;
      }
      case 3: {
        if (other.object == nullptr) return;
        const bool equal = slot.object->operator==(*other.object);
        const bool any = slot.object->HasAnyFilter(*other.object);
        bool wantAny = false;
        for (const std::string& id : other.ids) wantAny = wantAny || slot.ids.count(id) != 0;
        if (equal != (slot.ids == other.ids)) Mismatch("operator==", std::to_string(equal), "");
        if (any != wantAny) Mismatch("HasAnyFilter", std::to_string(any), std::to_string(wantAny));
        break;
      }
      default: {
        const bool got = slot.object->HasFilter(ElementId(arg));
        const bool want = m_ref.ListHas(slot.ids, ElementId(arg));
        if (got != want) Mismatch(std::string("HasFilter(") + Show(ElementId(arg)) + ")", std::to_string(got), "");
        break;
      }
    }
  }

  void ConvertObjectClass() {
    ListSlot& slot = m_lists[Next() % kListSlots];
    const int kind = Next() % 2, arg = Next();
    m_opName = "ConvertObjectClass";
    if (slot.object == nullptr) return;
    const Pin pin(&slot);
    if (kind == 0) {
      sel::ObjectClassFE::ConvertObjectClass(ClassNumber(arg), *slot.object);
      m_ref.ConvertClass(ClassNumber(arg), slot.ids);
    } else {
      sel::ObjectClassFE::ConvertObjectClass(ClassSet(arg), *slot.object);
      for (const int c : RefClassSet(arg)) m_ref.ConvertClass(c, slot.ids);
    }
  }

  void DestroyList() {
    ListSlot& slot = m_lists[Next() % kListSlots];
    m_opName = "destroy list";
    if (slot.object == nullptr || slot.pins != 0) return;
    Destroy("list destructor allocated", [&] { delete slot.object; });
    slot.object = nullptr;
    slot.ids.clear();
  }

  ItemSlot* FreeItemSlot(int b) {
    ItemSlot& slot = m_items[b % kItemSlots];
    return slot.object == nullptr && slot.pins == 0 ? &slot : nullptr;
  }
  ItemSlot* LiveItem(int b) {
    ItemSlot& slot = m_items[b % kItemSlots];
    return slot.object != nullptr ? &slot : nullptr;
  }

  void NewItem() {
    const int s = Next(), id = Next(), text = Next();
    m_opName = "new item";
    ItemSlot* slot = FreeItemSlot(s);
    if (slot == nullptr) return;
    const Pin pin(slot);
    Both(
        true, [&] { slot->object = new sel::FilterItem(ItemId(id), DisplayText(text)); },
        [&] { slot->handle = m_ref.NewItem(ItemId(id), DisplayText(text)); });
  }

  void CreateItem() {
    const int s = Next(), id = Next(), text = Next(), element = Next();
    m_opName = "FilterItem::Create";
    ItemSlot* slot = FreeItemSlot(s);
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->object = sel::FilterItem::Create(ItemId(id), DisplayText(text), ElementId(element));
    slot->handle = m_ref.NewItem(ItemId(id), DisplayText(text));
    m_ref.AddFilter(slot->handle, ElementId(element));
  }

  // A new item, then elements for it, before anything else happens.
  void AddFilterToNewItem() {
    const int s = Next(), id = Next(), mask = Next();
    m_opName = "new item with elements";
    ItemSlot* slot = FreeItemSlot(s);
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->object = new sel::FilterItem(ItemId(id), DisplayText(0));
    slot->handle = m_ref.NewItem(ItemId(id), DisplayText(0));
    for (int i = 0; i < kIds; ++i) {
      if ((mask & (1 << i)) == 0) continue;
      slot->object->AddFilter(ElementId(i));
      m_ref.AddFilter(slot->handle, ElementId(i));
    }
  }

  void CopyItem() {
    const int s = Next(), from = Next();
    m_opName = "copy item";
    ItemSlot* slot = FreeItemSlot(s);
    ItemSlot* source = LiveItem(from);
    if (slot == nullptr || source == nullptr) return;
    const Pin pin(slot), sourcePin(source);
    const int sourceHandle = source->handle;
    Both(
        true, [&] { slot->object = new sel::FilterItem(*source->object); },
        [&] { slot->handle = m_ref.CopyItem(sourceHandle); });
  }

  void AssignItem() {
    ItemSlot* target = LiveItem(Next());
    ItemSlot* source = LiveItem(Next());
    m_opName = "assign item";
    if (target == nullptr || source == nullptr) return;
    const Pin targetPin(target), sourcePin(source);
    *target->object = *source->object;
    m_ref.AssignItem(target->handle, source->handle);
  }

  void DestroyItem() {
    ItemSlot* slot = LiveItem(Next());
    m_opName = "destroy item";
    if (slot == nullptr || slot->pins != 0) return;
    DestroyItemIn(*slot);
  }

  void DestroyItemIn(ItemSlot& slot) {
    Destroy("item destructor allocated", [&] { delete slot.object; });
    slot.object = nullptr;
    m_ref.DestroyItem(slot.handle);
    slot.handle = -1;
  }

  void AddChild() {
    ItemSlot* slot = LiveItem(Next());
    const int id = Next();
    m_opName = "AddChildItem";
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->object->AddChildItem(ItemId(id));
    m_ref.AddChild(slot->handle, ItemId(id));
  }

  void SetChildren() {
    ItemSlot* slot = LiveItem(Next());
    const int mask = Next();
    m_opName = "SetChildItemList";
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->object->SetChildItemList(ItemSet(mask));
    for (const std::string& id : RefItemSet(mask)) m_ref.AddChild(slot->handle, id.c_str());
  }

  void EditChildrenLive() {
    ItemSlot* slot = LiveItem(Next());
    const int kind = Next() % 2, id = Next();
    m_opName = "edit child ids through GetChildItemList";
    if (slot == nullptr || ItemId(id) == nullptr) return;
    const Pin pin(slot);
    if (kind == 0) {
      slot->object->GetChildItemList()->insert(KVR::UString(ItemId(id)));
      sel::PickView::NoteLiveSetWrite();  // a write through a live set: the host tells
      m_ref.items[slot->handle].children.insert(ItemId(id));
    } else {
      slot->object->GetChildItemList()->erase(KVR::UString(ItemId(id)));
      sel::PickView::NoteLiveSetWrite();  // a write through a live set: the host tells
      m_ref.items[slot->handle].children.erase(ItemId(id));
    }
  }

  void ItemAddFilter() {
    ItemSlot* slot = LiveItem(Next());
    const int id = Next();
    m_opName = "item AddFilter";
    if (slot == nullptr) return;
    const Pin pin(slot);
    slot->object->AddFilter(ElementId(id));
    m_ref.AddFilter(slot->handle, ElementId(id));
  }

  void ItemSetFilterList() {
    ItemSlot* slot = LiveItem(Next());
    ListSlot& list = m_lists[Next() % kListSlots];
    m_opName = "item SetFilterList";
    if (slot == nullptr || list.object == nullptr) return;
    const Pin pin(slot), listPin(&list);
    slot->object->SetFilterList(*list.object);
    m_ref.SetFilterList(slot->handle, list.ids);
  }

  void EnableOp() {
    const int kind = Next() % 8, arg = Next();
    m_opName = "enabled-set operation";
    const char* id = ItemId(arg);
    switch (kind) {
      case 0:
        if (id == nullptr) return;
        sel::FilterItem::AddEnabledItem(KVR::UString(id));
        m_ref.Enable(id);
        break;
      case 1:
        sel::FilterItem::AddEnabledItemList(ItemSet(arg));
        m_ref.EnableAll(RefItemSet(arg));
        break;
      case 2:
        if (id == nullptr) return;
        sel::FilterItem::RemoveEnabledItem(KVR::UString(id));
        m_ref.enabled.erase(id);
        break;
      case 3:
        sel::FilterItem::RemoveEnabledItemList(ItemSet(arg));
        for (const std::string& x : RefItemSet(arg)) m_ref.enabled.erase(x);
        break;
      case 4:
        sel::FilterItem::SetEnabledItemList(ItemSet(arg));
        m_ref.SetEnabled(RefItemSet(arg));
        break;
      case 5:
        sel::FilterItem::DisableAllItems();
        m_ref.enabled.clear();
        break;
      case 6:
        if (id == nullptr) return;
        sel::FilterItem::GetEnabledItemList()->insert(KVR::UString(id));
        sel::PickView::NoteLiveSetWrite();  // a write through a live set: the host tells
        m_ref.enabled.insert(id);
        break;
      default:
        if (id == nullptr) return;
        sel::FilterItem::GetEnabledItemList()->erase(KVR::UString(id));
        sel::PickView::NoteLiveSetWrite();  // a write through a live set: the host tells
        m_ref.enabled.erase(id);
        break;
    }
  }

  // Queries at the current checking level, so that their reports count.
  void QueryItems() {
    const int kind = Next() % 5, arg = Next();
    m_opName = "item query";
    switch (kind) {
      case 0: {
        const sel::FilterItem* got = sel::FilterItem::GetRegisteredItem(ItemId(arg));
        CompareItem(std::string("GetRegisteredItem(") + Show(ItemId(arg)) + ")", got,
                    m_ref.GetRegisteredItem(ItemId(arg)));
        break;
      }
      case 1: {
        const bool got = sel::FilterItem::IsItemRegistered(nullptr) || sel::FilterItem::IsItemEnabled(nullptr);
        m_ref.Assert("itemId != nullptr");
        m_ref.Assert("itemId != nullptr");
        if (got) Mismatch("IsItemRegistered/IsItemEnabled(null)", "true", "false");
        break;
      }
      case 2: {
        const char* id = ElementId(arg);
        const sel::FilterItem* got = sel::FilterItem::GetLookupItem(id);
        if (id == nullptr) {
          m_ref.Assert("elementId != nullptr");
          if (got != nullptr) Mismatch("GetLookupItem(null)", "an item", "null");
        } else {
          CompareLookup(id, got, true);
        }
        break;
      }
      case 3: {
        ItemSlot* slot = LiveItem(arg);
        if (slot == nullptr) return;
        const Pin pin(slot);
        const bool got = slot->object->HasFilterElement(nullptr);
        m_ref.Assert("id != nullptr");
        if (got) Mismatch("HasFilterElement(null)", "true", "false");
        break;
      }
      default: {
        const int s = Next();
        ItemSlot* slot = LiveItem(s);
        if (slot == nullptr) return;
        const Pin pin(slot);
        slot->object->AddChildItem(nullptr);
        m_ref.AddChild(slot->handle, nullptr);
        slot->object->AddFilter(nullptr);
        m_ref.AddFilter(slot->handle, nullptr);
        break;
      }
    }
  }

  // The dump through a sink that is a callback of the host (the callback
  // mode only).
  void DumpThroughSink() {
    m_opName = "DumpState through a sink that calls back";
    sel::FilterInspector::DumpState([](const char*, void* runner) { static_cast<Runner*>(runner)->Callback(); }, this);
  }

  void Validate() {
    m_opName = "ValidateItems";
    const bool got = sel::FilterItem::ValidateItems();
    const bool want = m_ref.Validate();
    if (got != want) Mismatch("ValidateItems()", std::to_string(got), std::to_string(want));
  }

  void CacheFns() {
    const int kind = Next() % 2, arg = Next();
    m_opName = "cache-clearing functions";
    auto& fns = ref::Process().cacheFns;
    if (kind == 0) {
      const CacheFn fn = CacheFnAt(arg);
      sel::ObjectClassFE::RegisterClearRepInPartCacheFn(fn);
      if (fn != nullptr) fns.insert(Address(fn));
      return;
    }
    CacheCalls().clear();
    sel::ObjectClassFE::ClearAllRepresentedPartCache();
    // Lowest address first; after each call, the next higher address in the
    // set as it then stands.
    std::vector<int> want;
    for (auto at = fns.begin(); at != fns.end();) {
      const std::uintptr_t address = *at;
      int index = 0;
      while (Address(CacheFnAt(index)) != address) ++index;
      want.push_back(index);
      if (index == 1) fns.insert(Address(&CacheFn2));
      at = fns.upper_bound(address);
    }
    if (CacheCalls() != want) {
      std::string got, expected;
      for (const int i : CacheCalls()) got += std::to_string(i) + " ";
      for (const int i : want) expected += std::to_string(i) + " ";
      Mismatch("ClearAllRepresentedPartCache call order", got, expected);
    }
  }

  // ---- comparing -------------------------------------------------------

  void ClearLogs() {
    m_ui.Clear();
    m_asserts.Clear();
    m_ref.calls.clear();
    m_ref.asserts.clear();
    m_ref.optionalAsserts.clear();
  }

  void CompareLogs() {
    if (m_failedQuietly) return;
    if (m_ui.calls != m_ref.calls) Mismatch("calls of the UI interface", Show(m_ui.calls), Show(m_ref.calls));
    std::vector<std::string> reports;
    for (const std::string& report : m_asserts.Messages()) {
      if (m_ref.optionalAsserts.count(report) == 0) reports.push_back(report);
    }
    if (reports != m_ref.asserts) Mismatch("assertion reports", Show(reports), Show(m_ref.asserts));
  }

  int ElementSlotOf(int handle) const {
    for (int i = 0; i < kElementSlots; ++i) {
      if (m_elements[i].object != nullptr && m_elements[i].handle == handle) return i;
    }
    return -1;
  }
  int ElementSlotOf(const sel::FilterElement* element) const {
    for (int i = 0; i < kElementSlots; ++i) {
      if (element != nullptr && m_elements[i].object == element) return i;
    }
    return element == nullptr ? -1 : -2;  // -2: not an element of this input
  }
  int ItemSlotOf(int handle) const {
    for (int i = 0; i < kItemSlots; ++i) {
      if (m_items[i].object != nullptr && m_items[i].handle == handle) return i;
    }
    return -1;
  }
  int ItemSlotOf(const sel::FilterItem* item) const {
    for (int i = 0; i < kItemSlots; ++i) {
      if (item != nullptr && m_items[i].object == item) return i;
    }
    return item == nullptr ? -1 : -2;
  }
  static std::string SlotName(int slot) {
    return slot == -1 ? "null" : slot == -2 ? "an unknown object" : "slot " + std::to_string(slot);
  }

  void CompareItem(const std::string& what, const sel::FilterItem* got, int wantHandle) {
    const int gotSlot = ItemSlotOf(got);
    const int wantSlot = wantHandle < 0 ? -1 : ItemSlotOf(wantHandle);
    if (gotSlot != wantSlot) Mismatch(what, SlotName(gotSlot), SlotName(wantSlot));
  }

  // Which item GetLookupItem returns is fixed only while at most one enabled
  // item stands for the element id.
  void CompareLookup(const char* elementId, const sel::FilterItem* got, bool reportsCount) {
    const ref::Ids candidates = m_ref.LookupCandidates(elementId);
    const std::string what = std::string("GetLookupItem(") + Show(elementId) + ")";
    if (candidates.size() <= 1) {
      const int want = candidates.empty() ? -1
                       : reportsCount     ? m_ref.LookUpItem(*candidates.begin())
                                          : m_ref.RegisteredItem(*candidates.begin());
      CompareItem(what, got, want);
      return;
    }
    for (const std::string& id : candidates) {
      if (ItemSlotOf(got) >= 0 && ItemSlotOf(got) == ItemSlotOf(m_ref.RegisteredItem(id))) return;
    }
    Mismatch(what, SlotName(ItemSlotOf(got)), "one of the items " + Show(candidates));
  }

  template <class A, class B>
  void CompareSet(const std::string& what, const A& got, const B& want) {
    bool same = got.size() == want.size();
    auto w = want.begin();
    for (auto g = got.begin(); same && g != got.end(); ++g, ++w) same = Text(*g) == *w;
    if (!same) Mismatch(what, Show(got), Show(want));
  }

  // Every observable answer, asked at checking level 0 so that nothing is
  // reported on the way.
  void CompareState() {
    const int level = MACH__checking_level;
    MACH__checking_level = 0;
    m_ref.level = 0;
    CompareElements();
    CompareLists();
    CompareItems();
    ComparePickView();
    MACH__checking_level = level;
    m_ref.level = level;
    m_ref.calls.clear();
    m_ref.asserts.clear();
    if (!m_ui.calls.empty() || !m_asserts.reports.empty()) {
      Mismatch("queries at checking level 0 reported", Show(m_ui.calls) + Show(m_asserts.Messages()), "nothing");
    }
  }

  void CompareElements() {
    CompareSet("GetRegisteredIdList", *sel::FilterElement::GetRegisteredIdList(), m_ref.registeredIds);
    for (int i = 0; i <= kIds; ++i) {
      const char* id = ElementId(i);
      const int gotSlot = ElementSlotOf(sel::FilterElement::GetRegisteredFilter(id));
      const int want = id == nullptr ? -1 : m_ref.RegisteredFilter(id);
      const int wantSlot = want < 0 ? -1 : ElementSlotOf(want);
      if (gotSlot != wantSlot) Mismatch("GetRegisteredFilter(" + Show(id) + ")", SlotName(gotSlot), SlotName(wantSlot));
      const bool registered = sel::FilterElement::IsFilterRegistered(id);
      if (registered != (id != nullptr && m_ref.registeredIds.count(id) != 0)) {
        Mismatch("IsFilterRegistered(" + Show(id) + ")", std::to_string(registered), "");
      }
    }
    for (int i = 0; i < kElementSlots; ++i) {
      const ElementSlot& slot = m_elements[i];
      if (slot.object == nullptr) continue;
      const ref::Element& model = m_ref.elements[slot.handle];
      const std::string name = "element in slot " + std::to_string(i);
      if (model.id != slot.object->GetFilterId()) Mismatch(name + " GetFilterId", slot.object->GetFilterId(), model.id);
      const bool represented = slot.object->IsRepresentedInPart(0);
      if (represented != (slot.kind == ref::Kind::ObjectClass)) Mismatch(name + " IsRepresentedInPart", "", "");
      if (slot.kind == ref::Kind::Group) {
        CompareSet(name + " GetGroupElements", *static_cast<sel::FilterGroup*>(slot.object)->GetGroupElements(),
                   model.members);
      }
      if (slot.kind == ref::Kind::ObjectClass) {
        auto* element = static_cast<sel::ObjectClassFE*>(slot.object);
        const sel::ObjectClassSet& classes = *element->GetObjectClasses();
        if (std::set<int>(classes.begin(), classes.end()) != model.classes) {
          Mismatch(name + " GetObjectClasses", Show(std::set<int>(classes.begin(), classes.end())),
                   Show(model.classes));
        }
        for (int c = 0; c < kClasses; ++c) {
          if (element->HasObjectClass(ClassNumber(c)) != (model.classes.count(ClassNumber(c)) != 0)) {
            Mismatch(name + " HasObjectClass(" + std::to_string(ClassNumber(c)) + ")", "", "");
          }
        }
      }
    }
    for (int c = 0; c < kClasses; ++c) {
      sel::FilterList list;
      sel::ObjectClassFE::ConvertObjectClass(ClassNumber(c), list);
      ref::Ids want;
      m_ref.ConvertClass(ClassNumber(c), want);
      CompareSet("ConvertObjectClass(" + std::to_string(ClassNumber(c)) + ")", list.ToUStringSet(), want);
    }
  }

  void CompareLists() {
    for (int i = 0; i < kListSlots; ++i) {
      ListSlot& slot = m_lists[i];
      if (slot.object == nullptr) continue;
      const std::string name = "list in slot " + std::to_string(i);
      CompareSet(name, slot.object->ToUStringSet(), slot.ids);
      if (slot.object->GetSize() != static_cast<int>(slot.ids.size()) || slot.object->IsEmpty() != slot.ids.empty()) {
        Mismatch(name + " GetSize/IsEmpty", std::to_string(slot.object->GetSize()), std::to_string(slot.ids.size()));
      }
      for (int k = 0; k <= kIds; ++k) {
        if (slot.object->HasFilter(ElementId(k)) != m_ref.ListHas(slot.ids, ElementId(k))) {
          Mismatch(name + " HasFilter(" + Show(ElementId(k)) + ")", "", "");
        }
      }
    }
  }

  void CompareItems() {
    CompareSet("GetRegisteredItemList", *sel::FilterItem::GetRegisteredItemList(), m_ref.registeredItems);
    CompareSet("GetEnabledItemList", *sel::FilterItem::GetEnabledItemList(), m_ref.enabled);
    for (int i = 0; i <= kIds; ++i) {
      const char* id = ItemId(i);
      const int want = id == nullptr ? -1 : m_ref.RegisteredItem(id);
      CompareItem("GetRegisteredItem(" + Show(id) + ")", sel::FilterItem::GetRegisteredItem(id), want);
      if (sel::FilterItem::IsItemRegistered(id) != (id != nullptr && m_ref.registeredItems.count(id) != 0)) {
        Mismatch("IsItemRegistered(" + Show(id) + ")", "", "");
      }
      if (sel::FilterItem::IsItemEnabled(id) != (id != nullptr && m_ref.enabled.count(id) != 0)) {
        Mismatch("IsItemEnabled(" + Show(id) + ")", "", "");
      }
    }
    for (int i = 0; i < kItemSlots; ++i) {
      ItemSlot& slot = m_items[i];
      if (slot.object == nullptr) continue;
      const ref::Item& model = m_ref.items[slot.handle];
      const std::string name = "item in slot " + std::to_string(i);
      if (model.id != slot.object->GetItemId()) Mismatch(name + " GetItemId", slot.object->GetItemId(), model.id);
      if (model.text != slot.object->GetDisplayText()) Mismatch(name + " GetDisplayText", "another pointer", "");
      CompareSet(name + " GetFilterList", slot.object->GetFilterList().ToUStringSet(), model.list);
      CompareSet(name + " GetChildItemList", *slot.object->GetChildItemList(), model.children);
      if (slot.object->HasFilters() != !model.list.empty()) Mismatch(name + " HasFilters", "", "");
      if (slot.object->HasChildren() != !model.children.empty()) Mismatch(name + " HasChildren", "", "");
      for (int k = 0; k <= kIds; ++k) {
        if (slot.object->HasFilterElement(ElementId(k)) != m_ref.ListHas(model.list, ElementId(k))) {
          Mismatch(name + " HasFilterElement(" + Show(ElementId(k)) + ")", "", "");
        }
      }
      const int parent = m_ref.Parent(slot.handle);
      CompareItem(name + " GetParent", slot.object->GetParent(), parent);
    }
    for (int k = 0; k <= kIds; ++k) {
      if (ElementId(k) == nullptr) continue;
      CompareLookup(ElementId(k), sel::FilterItem::GetLookupItem(ElementId(k)), false);
    }
    {
      const bool got = sel::FilterItem::ValidateItems();
      const bool want = m_ref.Validate();
      m_ref.calls.clear();
      if (got != want) Mismatch("ValidateItems() at level 0", std::to_string(got), std::to_string(want));
    }
  }

  // ---- consistency (the callback mode) -----------------------------------

  // What holds whatever the callbacks did: the registered sets and the
  // registries agree, point only at live objects of this input, and the
  // element-item entries name registered items; every live object answers.
  // Asked at checking level 0, so no callback runs.
  // The shared pick view of the current state (built again only when the
  // change number moved) answers every tag exactly as PickCheck::Check does.
  void ComparePickView() {
    if (!m_mismatch.empty() || !m_compareView) return;
    KVR::Memory::CppMemory::FailNthAllocation(0);
    const std::shared_ptr<const sel::PickView> view = sel::PickView::Current();
    const auto same = [](const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); };
    const auto show = [](const char* verdict, ObjectTag tested, const char* item, const char* element) {
      return std::string(verdict) + " tested #" + std::to_string(tested) + " item " + (item ? item : "-") +
             " element " + (element ? element : "-");
    };
    for (const Tag& t : Tags()) {
      const sel::PickCheck::Result want = sel::PickCheck::Check(t.tag);
      const sel::PickView::Answer got = view->Check(t.tag);
      const char* wantItem = want.item ? want.item->GetItemId() : nullptr;
      if (got.verdict != want.verdict || got.testedTag != want.testedTag || !same(got.itemId, wantItem) ||
          !same(got.elementId, want.elementId)) {
        Broken("PickView::Check(#" + std::to_string(t.tag) + ")",
               show(sel::PickCheck::VerdictName(got.verdict), got.testedTag, got.itemId, got.elementId),
               show(sel::PickCheck::VerdictName(want.verdict), want.testedTag, wantItem, want.elementId));
        return;
      }
    }
  }

  void CheckConsistency() {
    if (!m_mismatch.empty()) return;
    const int level = MACH__checking_level;
    MACH__checking_level = 0;
    KVR::Memory::CppMemory::FailNthAllocation(0);
    const bool quiet = m_quiet;
    m_quiet = true;
    CheckElementRegistry();
    CheckItemRegistry();
    CheckObjects();
    CheckDump();
    m_quiet = quiet;
    MACH__checking_level = level;
    if (!m_ui.calls.empty() || !m_asserts.reports.empty()) {
      Broken("queries at checking level 0 reported", Show(m_ui.calls) + Show(m_asserts.Messages()), "nothing");
    }
    ClearLogs();
  }

  void CheckElementRegistry() {
    const sel::UStringSet& ids = *sel::FilterElement::GetRegisteredIdList();
    std::set<const sel::FilterElement*> registered;
    std::size_t known = 0;
    for (int i = 0; i < kIds; ++i) {
      const char* id = ElementId(i);
      const bool listed = ids.count(KVR::UString(id)) != 0;
      known += listed ? 1 : 0;
      const sel::FilterElement* element = sel::FilterElement::GetRegisteredFilter(id);
      if (sel::FilterElement::IsFilterRegistered(id) != listed) Broken("IsFilterRegistered(" + Show(id) + ")", "", "");
      if (listed != (element != nullptr)) {
        Broken("registered-id set and filter registry for " + Show(id), std::to_string(listed),
               SlotName(ElementSlotOf(element)));
      }
      if (element != nullptr && ElementSlotOf(element) < 0) {
        Broken("filter registry entry of " + Show(id), SlotName(ElementSlotOf(element)), "a live element");
      }
      if (element != nullptr && !registered.insert(element).second) {
        Broken("filter registry", "one element under two ids", "one id per element");
      }
    }
    if (known != ids.size()) Broken("registered-id set", Show(ids), "ids of the alphabet only");
  }

  void CheckItemRegistry() {
    const sel::UStringSet& ids = *sel::FilterItem::GetRegisteredItemList();
    const sel::UStringSet& enabled = *sel::FilterItem::GetEnabledItemList();
    std::set<const sel::FilterItem*> registered;
    std::size_t known = 0;
    for (int i = 0; i < kIds; ++i) {
      const char* id = ItemId(i);
      const bool listed = ids.count(KVR::UString(id)) != 0;
      known += listed ? 1 : 0;
      const sel::FilterItem* item = sel::FilterItem::GetRegisteredItem(id);
      if (sel::FilterItem::IsItemRegistered(id) != listed) Broken("IsItemRegistered(" + Show(id) + ")", "", "");
      if (sel::FilterItem::IsItemEnabled(id) != (enabled.count(KVR::UString(id)) != 0)) {
        Broken("IsItemEnabled(" + Show(id) + ")", "", "");
      }
      if (listed != (item != nullptr)) {
        Broken("registered-item set and item registry for " + Show(id), std::to_string(listed),
               SlotName(ItemSlotOf(item)));
      }
      if (item != nullptr && ItemSlotOf(item) < 0) {
        Broken("item registry entry of " + Show(id), SlotName(ItemSlotOf(item)), "a live item");
      }
      if (item != nullptr && !registered.insert(item).second) {
        Broken("item registry", "one item under two ids", "one id per item");
      }
    }
    if (known != ids.size()) Broken("registered-item set", Show(ids), "ids of the alphabet only");
    for (int k = 0; k < kIds; ++k) {
      const sel::FilterItem* found = sel::FilterItem::GetLookupItem(ElementId(k));
      if (found != nullptr && (ItemSlotOf(found) < 0 || registered.count(found) == 0)) {
        Broken("GetLookupItem(" + Show(ElementId(k)) + ")", SlotName(ItemSlotOf(found)), "null or a registered item");
      }
    }
    sel::FilterItem::ValidateItems();
  }

  // Every live object answers its queries; parents are live items.
  void CheckObjects() {
    for (ElementSlot& slot : m_elements) {
      if (slot.object == nullptr) continue;
      (void)std::strlen(slot.object->GetFilterId());
      if (slot.object->IsRepresentedInPart(0) != (slot.kind == ref::Kind::ObjectClass)) {
        Broken("IsRepresentedInPart", "", "");
      }
      if (slot.kind == ref::Kind::Group) (void)static_cast<sel::FilterGroup*>(slot.object)->GetGroupElements()->size();
      if (slot.kind == ref::Kind::ObjectClass) {
        (void)static_cast<sel::ObjectClassFE*>(slot.object)->GetObjectClasses()->size();
      }
    }
    for (ItemSlot& slot : m_items) {
      if (slot.object == nullptr) continue;
      (void)std::strlen(slot.object->GetItemId());
      (void)slot.object->GetFilterList().GetSize();
      (void)slot.object->GetChildItemList()->size();
      const sel::FilterItem* parent = slot.object->GetParent();
      if (parent != nullptr && ItemSlotOf(parent) < 0) Broken("GetParent", SlotName(ItemSlotOf(parent)), "a live item");
    }
    for (ListSlot& slot : m_lists) {
      if (slot.object == nullptr) continue;
      const sel::UStringSet ids = slot.object->ToUStringSet();
      int at = 0;
      for (const KVR::UString& id : ids) {
        const char* got = slot.object->GetAt(at++);
        if (got == nullptr || std::strcmp(got, id.utf8_str()) != 0)
          Broken("list GetAt", Show(got), Show(id.utf8_str()));
      }
    }
    for (int c = 0; c < kClasses; ++c) {
      sel::FilterList list;
      sel::ObjectClassFE::ConvertObjectClass(ClassNumber(c), list);
      for (const KVR::UString& id : list.ToUStringSet()) {
        const sel::FilterElement* element = sel::FilterElement::GetRegisteredFilter(id.utf8_str());
        if (element == nullptr || dynamic_cast<const sel::FilterGroup*>(element) != nullptr) {
          Broken("ConvertObjectClass(" + std::to_string(ClassNumber(c)) + ")", Show(id.utf8_str()),
                 "ids of registered plain elements only");
        }
      }
    }
  }

  // The dump agrees with the registered sets, and its element-item entries
  // are each once and name registered items.
  void CheckDump() {
    std::vector<std::string> lines;
    sel::FilterInspector::DumpState(
        [](const char* line, void* out) { static_cast<std::vector<std::string>*>(out)->emplace_back(line); }, &lines);
    const std::string elements = "elements " + std::to_string(sel::FilterElement::GetRegisteredIdList()->size());
    const std::string items = "items " + std::to_string(sel::FilterItem::GetRegisteredItemList()->size());
    if (std::find(lines.begin(), lines.end(), elements) == lines.end()) Broken("dump", Show(lines), elements);
    if (std::find(lines.begin(), lines.end(), items) == lines.end()) Broken("dump", Show(lines), items);
    std::set<std::string> entries;
    bool inEntries = false;
    for (const std::string& line : lines) {
      if (line.rfind("element-items ", 0) == 0) {
        inEntries = true;
        continue;
      }
      if (!inEntries) continue;
      const std::size_t arrow = line.find(" -> ");
      const std::string itemId = arrow == std::string::npos ? "" : line.substr(arrow + 4);
      if (arrow == std::string::npos || !sel::FilterItem::IsItemRegistered(itemId.c_str())) {
        Broken("element-item entry", line, "an entry for a registered item");
      }
      if (!entries.insert(line).second) Broken("element-item entries", line + " twice", "each once");
    }
  }

  // ---- the end of an input --------------------------------------------

  void TearDown() {
    m_opName = "tear-down";
    m_quiet = true;
    const bool compare = m_mismatch.empty();
    MACH__checking_level = 0;
    m_ref.level = 0;
    KVR::System::SetILibRzui(nullptr);
    m_ref.ui.installed = false;
    // Items first, in slot order: any order is safe.
    for (;;) {
      int pick = -1;
      for (int i = 0; i < kItemSlots && pick < 0; ++i) {
        if (m_items[i].object != nullptr) pick = i;
      }
      if (pick < 0) break;
      ++m_ops;
      DestroyItemIn(m_items[pick]);
      if (compare) CompareState();
    }
    for (ElementSlot& slot : m_elements) {
      if (slot.object == nullptr) continue;
      ++m_ops;
      Destroy("element destructor allocated", [&] { delete slot.object; });
      slot.object = nullptr;
      m_ref.DestroyElement(slot.handle);
      if (compare) CompareState();
    }
    for (ListSlot& slot : m_lists) {
      Destroy("list destructor allocated", [&] { delete slot.object; });
      slot.object = nullptr;
    }
    sel::FilterItem::DisableAllItems();
    m_ref.enabled.clear();
    if (compare) CompareState();
    KVR::Memory::CppMemory::FailNthAllocation(0);
    if (!sel::FilterElement::GetRegisteredIdList()->empty() || !sel::FilterItem::GetRegisteredItemList()->empty()) {
      Broken("registries after destroying everything", "not empty", "empty");
    }
    if (m_mode == Mode::Callbacks && compare) CheckConsistency();
  }

  static bool ViewCompared() {
    const char* view = std::getenv("VARNOK_FUZZ_VIEW");
    return view == nullptr || std::strcmp(view, "0") != 0;
  }

  // CppMemory blocks held by the pick view's class answers: one per class
  // and one for their table.
  static std::size_t AnswerBlocks() {
    const std::size_t classes = sel::PickView::GetClassAnswerCount();
    return classes + (classes != 0 ? 1 : 0);
  }

  // CppMemory blocks held by the process-wide state that outlives inputs:
  // one per class-registry entry and per id in its lists, one per
  // cache-clearing function.
  static std::size_t ProcessBlocks() {
    std::size_t blocks = ref::Process().cacheFns.size();
    for (const auto& entry : ref::Process().classLists) blocks += 1 + entry.second.size();
    return blocks;
  }

  const std::uint8_t* m_data;
  std::size_t m_size;
  const Mode m_mode;
  std::size_t m_at = 0;
  int m_callbackDepth = 0;
  bool m_quiet = false;  // no callback acts (consistency checks, tear-down)
  int m_ops = 0;
  int m_failures = 0;
  std::uint64_t m_pendingFailure = 0;
  bool m_failedQuietly = false;
  bool m_classRegistryUncertain = false;
  // VARNOK_FUZZ_TRACE=1 lists the operations on stderr.
  const bool m_trace = std::getenv("VARNOK_FUZZ_TRACE") != nullptr;
  // VARNOK_FUZZ_VIEW=0 leaves the pick view out of the comparisons (to see
  // what comparing it costs).
  const bool m_compareView = ViewCompared();
  const char* m_opName = "";
  std::string m_mismatch;

  ref::World m_ref;
  std::array<ElementSlot, kElementSlots> m_elements{};
  std::array<ItemSlot, kItemSlots> m_items{};
  std::array<ListSlot, kListSlots> m_lists{};
  varnok_test::CallbackUi m_ui;
  varnok_test::AssertionRecorder m_asserts;
  // The callback mode's assertion handler, installed over m_asserts' own.
  std::unique_ptr<varnok_test::ScopedAssertionHandler> m_handler;
};

}  // namespace

std::string RunInput(const std::uint8_t* data, std::size_t size, Mode mode) { return Runner(data, size, mode).Run(); }

}  // namespace varnok_fuzz
