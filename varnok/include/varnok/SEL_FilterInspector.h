// FilterInspector: a readable dump of the library's state, and the states of
// a filter panel's switches.
#ifndef VARNOK_SEL_FILTERINSPECTOR_H
#define VARNOK_SEL_FILTERINSPECTOR_H

#include <varnok/SEL_Types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace KVR::SEL {

// Read-only views of the registries for hosts that debug their filters or
// draw a filter panel. Use from one thread at a time.
//
// Stable across 1.x: every public declaration keeps its signature in every
// 1.x release; its signatures change only with the library's major version.
class VARNOK_API FilterInspector {
 public:
  // Receives one line of the dump, without its line end.
  using LineSink = void (*)(const char* line, void* context);

  // Writes every registered element, every registered item and the
  // element-item entries, one record per line, in this form (ids are written
  // as they are; a display text is quoted, each '"' and '\' in it written as
  // \" and \\, so that it reads back unambiguously):
  //
  //   elements <count of registered element ids>
  //   element <id> kind=element
  //   element <id> kind=group members=[<id>, <id>]
  //   element <id> kind=object-class classes=[<class>, <class>]
  //   items <count of registered item ids>
  //   item <id> text="<display text>" enabled parents=[<id>] children=[] elements=[<id>, <id>]
  //   enabled-unregistered <id>
  //   element-items <count of entries>
  //   <element id> -> <item id>
  //
  // Elements and items come in ascending id order, by the id they are
  // registered under; members, classes, children and elements ascending;
  // parents by their current ids in the order they were added. An item reads
  // "disabled" in place of "enabled" when its id is not enabled, and
  // "text=null" for a null display text. An element or item whose own id was
  // changed by assignment ends its line with " current-id=<id>"; a registered
  // id without an element reads "kind=none". One "enabled-unregistered" line
  // follows the items for each enabled id, ascending, that names no
  // registered item. The element-item entries are sorted by element id, then
  // item id. A null sink writes nothing. Changes nothing. An element of a
  // host's subclass reads as the library class it derives from; members and
  // classes are read through GetGroupElements and GetObjectClasses.
  //
  // The whole dump is made (in CppMemory) before its first line goes to the
  // sink, so it shows the state at the call, and the sink, which is host
  // code, may call the library and change or destroy anything, also what a
  // line names. A sink that throws ends the dump; running out of memory
  // throws before any line is written.
  static void DumpState(LineSink sink, void* context);
  // The same dump as one text, each line ended by '\n'. The text is the
  // caller's own std::string, allocated as the caller's strings are.
  static std::string DumpState() {
    std::string text;
    DumpState(
        [](const char* line, void* context) {
          auto* out = static_cast<std::string*>(context);
          out->append(line);
          out->push_back('\n');
        },
        &text);
    return text;
  }

  enum class PanelState { None, Some, All };

  // For the registered item `itemId`: whether none, some or all of the leaves
  // under it (its descendants through child ids that name registered items,
  // without child ids of their own) are enabled. A leaf reached along several
  // paths counts once. An item without child ids answers for itself. An
  // unknown id, or an inner item without registered leaves, answers None; a
  // null id too, reported as an assertion with checking on. Cycles in the
  // child ids end, and the walk is iterative however deep the tree. Allocates
  // only when more than a few dozen items lie under `itemId`; changes nothing.
  static PanelState GetPanelState(const char* itemId);

  // One failure that FilterItem::ValidateItems would report now.
  struct Conflict {
    enum class Kind {
      // An enabled id that names no registered item.
      NotRegistered,
      // An enabled item with more than one enabled parent; otherIds are
      // their current ids, in the order they were added.
      Parents,
      // An enabled item with an element that another enabled item stands
      // for; elementId is that element, otherIds the other enabled items'
      // ids, ascending.
      Elements,
    };
    Kind kind;
    // The enabled id, as it is registered (and enabled).
    std::string itemId;
    std::string elementId;  // empty but for Elements
    std::vector<std::string> otherIds;
  };
  // A conflict as a sink receives it; the texts live until the sink returns.
  struct ConflictView {
    Conflict::Kind kind;
    const char* itemId;
    const char* elementId;  // "" but for Elements
    const char* const* otherIds;
    std::size_t otherCount;
  };
  using ConflictSink = void (*)(const ConflictView& conflict, void* context);

  // Calls `sink` for every conflict among the enabled items, as validation
  // judges them: for each enabled id, ascending, NotRegistered, or Parents
  // and then one Elements for each shared element of the item, ascending
  // (validation's report line names only the first). Changes nothing,
  // reports nothing and asserts nothing, whatever the checking level. Every
  // conflict is found (in CppMemory) before the first goes to the sink, which
  // is host code and may change anything. A null sink gets nothing.
  static void GetConflicts(ConflictSink sink, void* context);
  // The same for the one enabled id `itemId`: nothing for an id that is not
  // enabled, or a null id (not reported).
  static void GetItemConflicts(const char* itemId, ConflictSink sink, void* context);
  // The conflicts as the caller's own vector; calls no host code.
  static std::vector<Conflict> GetConflicts() {
    std::vector<Conflict> conflicts;
    GetConflicts(&AppendConflict, &conflicts);
    return conflicts;
  }
  static std::vector<Conflict> GetItemConflicts(const char* itemId) {
    std::vector<Conflict> conflicts;
    GetItemConflicts(itemId, &AppendConflict, &conflicts);
    return conflicts;
  }

 private:
  static void AppendConflict(const ConflictView& view, void* context) {
    Conflict conflict{view.kind, view.itemId, view.elementId, {}};
    for (std::size_t i = 0; i < view.otherCount; ++i) conflict.otherIds.emplace_back(view.otherIds[i]);
    static_cast<std::vector<Conflict>*>(context)->push_back(std::move(conflict));
  }
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_FILTERINSPECTOR_H
