// The scenario format of varnok-demo: one command per line, read and checked
// as a whole before anything of it is played.
#ifndef VARNOK_DEMO_SCENARIO_H
#define VARNOK_DEMO_SCENARIO_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

enum class Op {
  Say,          // say TEXT...
  Checking,     // checking LEVEL
  Class,        // class NAME NUMBER PARENT...
  Part,         // part NAME
  Object,       // object NAME CLASS [COUNT]
  Assembly,     // assembly NAME
  Occurrence,   // occurrence NAME OF
  Element,      // element ID CLASS...
  Group,        // group ID MEMBER...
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

// One command, with its names resolved as far as the reader can: class names
// become numbers, object lines with a count and occurrences of a part are
// spelled out one object per name.
struct Command {
  Op op;
  int line = 0;
  std::string name;                     // the subject: class, part, element, item, parent item...
  std::string text;                     // say: the heading; item and leaf: the display text
  int number = 0;                       // class: its number; object: its class; checking: the level
  std::vector<int> parentClasses;       // class: its superclasses, the first first; none for a root
  std::vector<std::string> names;       // the objects made, members, children, items, elements, caches
  std::vector<std::string> prototypes;  // occurrence: the prototype of each name ("" for none)
  std::vector<int> classes;             // element: its classes
  std::string of;                       // occurrence: the part or object as written, or "none"
};

struct Scenario {
  std::vector<Command> commands;
  std::map<int, std::string> classNames;  // class number -> name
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
bool ReadScenario(std::string_view text, Scenario& scenario, std::vector<ReadError>& errors);

// The number of distinct cache names a scenario may register.
constexpr int kCachePoolSize = 8;

// The scenario played when varnok-demo runs without a file.
extern const char* const kDefaultScenario;

// What --help prints.
extern const char* const kFormatHelp;

}  // namespace demo

#endif  // VARNOK_DEMO_SCENARIO_H
