// The scenario format of varnok-demo: one command per line, read and checked
// as a whole before anything of it is played.
#ifndef VARNOK_DEMO_SCENARIO_H
#define VARNOK_DEMO_SCENARIO_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace demo {

class Model;

enum class Op : std::uint8_t {
  Say,          // say TEXT...
  Checking,     // checking LEVEL
  Class,        // class NAME NUMBER PARENT...
  Part,         // part NAME
  Object,       // object NAME CLASS [COUNT]
  Assembly,     // assembly NAME
  Occurrence,   // occurrence NAME OF
  Element,      // element ID CLASS...
  Group,        // group ID MEMBER...
  Expression,   // expression ID TEXT (the rest of the line)
  Item,         // item ID TEXT
  Leaf,         // leaf ID TEXT ELEMENT
  Child,        // child PARENT ITEM...
  Enable,       // enable ITEM...
  Disable,      // disable ITEM...
  DisableAll,   // disable *
  SetEnabled,   // enabled ITEM...
  Pick,         // pick OBJECT...
  Box,          // box
  Lookup,       // lookup ELEMENT...
  Validate,     // validate
  Panel,        // panel ITEM...
  Dump,         // dump
  Cache,        // cache NAME...
  ClearCaches,  // clear-caches
};

// Where a command's list lies in Scenario::refs: entries [first, first + count).
struct Span {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// A compact record of one command, with its names resolved as far as the
// reader can: class names become numbers, object names become object
// numbers (their order of making), other names and texts become indexes into
// Scenario::texts. What each field holds depends on the command:
//   say         text: the heading
//   checking    number: the level
//   class       name, number; list: the superclass numbers, the first first
//   part, assembly  name
//   object      number: the class; objects: those made
//   occurrence  name; text: what it is of as written ("none" too);
//               objects: those made; list: the prototype object number of
//               each (kNoObject for none)
//   element     name; list: the class numbers
//   group       name; list: the members' names
//   expression  name; text: the expression as written (checked by the
//               library's parser; its members need not be declared)
//   item, leaf  name; text: the display text; leaf: list holds the element's name
//   child       name: the parent; list: the children's names
//   enable, disable, enabled, panel, lookup, cache  list: the names
//   pick        list: object numbers, or over a fixed model (picksModelTags)
//               the tags of the model's objects
struct Command {
  Op op = Op::Say;
  int line = 0;
  int number = 0;
  std::uint32_t name = 0;
  std::uint32_t text = 0;
  Span list;
  Span objects;  // object and occurrence: object numbers first .. first + count - 1 (not in refs)
};

// The object number standing for no object (an occurrence without prototype).
constexpr std::uint32_t kNoObject = 0xFFFFFFFF;

// A read scenario. It owns the text it was read from and refers into it, so
// it is moved, never copied.
struct Scenario {
  Scenario() = default;
  Scenario(Scenario&&) = default;
  Scenario& operator=(Scenario&&) = default;

  std::vector<Command> commands;
  std::map<int, std::string> classNames;  // class number -> name
  std::vector<std::string_view> texts;    // names and texts of the commands
  std::vector<std::uint32_t> refs;        // the lists of the commands
  bool picksModelTags = false;            // read over a fixed model: pick lists hold tags

  std::string_view Text(std::uint32_t index) const { return texts[index]; }
  // The entries of `span` in refs.
  const std::uint32_t* begin(Span span) const { return refs.data() + span.first; }
  const std::uint32_t* end(Span span) const { return refs.data() + span.first + span.count; }

  // The number of objects and occurrences the scenario makes.
  std::size_t ObjectCount() const { return objectEnds.size(); }
  // The full name of object `object` (PART.NAME, OCCURRENCE.NAME or the
  // occurrence's name); `object` < ObjectCount().
  std::string_view ObjectName(std::size_t object) const {
    const std::size_t start = object == 0 ? 0 : objectEnds[object - 1];
    return std::string_view(objectNames).substr(start, objectEnds[object] - start);
  }

  // What the views in texts point into (the text read, and the texts the
  // reader had to compose), and the object names, one after another.
  std::unique_ptr<const std::string> source;
  std::vector<std::unique_ptr<char[]>> composed;
  std::string objectNames;
  std::vector<std::uint32_t> objectEnds;  // where each object's name ends in objectNames
};

struct ReadError {
  int line = 0;  // 1-based; 0 when the error is not tied to a line
  std::string message;
};

// The most bad lines a reading reports; it stops there.
constexpr std::size_t kMaxReadErrors = 20;

// Reads a whole scenario (a UTF-8 byte-order mark at its start is skipped).
// On success fills `scenario` and returns true; otherwise fills `errors` with
// every bad line, in order, up to kMaxReadErrors (then one more error, not
// tied to a line, says where reading stopped), and returns false; `scenario`
// is then to be discarded. A bad line does not make the lines after it bad:
// a name it declares counts as declared.
// The scenario keeps a copy of `text`.
//
// With a `model`, class names the scenario does not declare are looked up
// among the model's own classes; over a fixed model (one that takes no
// declarations) class, part, object, assembly and occurrence lines are bad
// lines, and pick names the model's objects. Without one, every name is the
// scenario's own. The lines of `prelude` (the host's own, such as a default
// panel) are read first, as line 0, so that the scenario may name what they
// declare; the model and the prelude must outlive the reading only.
bool ReadScenario(std::string_view text, Scenario& scenario, std::vector<ReadError>& errors,
                  const Model* model = nullptr, std::string_view prelude = {});

// As ReadScenario, but the scenario keeps `text` itself, without a copy.
bool ReadScenarioText(std::string text, Scenario& scenario, std::vector<ReadError>& errors,
                      const Model* model = nullptr, std::string_view prelude = {});

// The order in which a scenario's panels list their items: an item's place
// is where a child line first names it (so the items under one parent come
// as its child lines list them), and an item that no child line names comes
// after those, where its item or leaf line makes it. Items the scenario does
// not make have no place (the map has no entry). varnok-demo's panel lines,
// varnok-step's and varnok-panel's tree list items in this order.
std::unordered_map<std::string, std::size_t> PanelOrder(const Scenario& scenario);

// The number of distinct cache names a scenario may register.
constexpr int kCachePoolSize = 8;

// The scenario played when varnok-demo runs without a file.
extern const char* const kDefaultScenario;

// What --help prints.
extern const char* const kFormatHelp;

}  // namespace demo

#endif  // VARNOK_DEMO_SCENARIO_H
