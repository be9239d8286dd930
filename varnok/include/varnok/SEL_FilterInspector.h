// FilterInspector: a readable dump of the library's state, and the states of
// a filter panel's switches.
#ifndef VARNOK_SEL_FILTERINSPECTOR_H
#define VARNOK_SEL_FILTERINSPECTOR_H

#include <varnok/SEL_Types.h>

#include <string>

namespace KVR::SEL {

// Read-only views of the registries for hosts that debug their filters or
// draw a filter panel. Use from one thread at a time.
class VARNOK_API FilterInspector {
 public:
  // Receives one line of the dump, without its line end.
  using LineSink = void (*)(const char* line, void* context);

  // Writes every registered element, every registered item and the
  // element-item entries, each in ascending id order, one line at a time, in
  // a stable text form (see the README). Changes nothing.
  static void DumpState(LineSink sink, void* context);
  // The same dump as one text, each line ended by '\n'.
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
  // without children of their own) are enabled. A leaf item answers for
  // itself. An unknown or null id, or an inner item without registered
  // leaves, answers None. Cycles in the child ids end. Allocates only for
  // trees deeper than a few dozen levels; changes nothing.
  static PanelState GetPanelState(const char* itemId);
};

}  // namespace KVR::SEL

#endif  // VARNOK_SEL_FILTERINSPECTOR_H
