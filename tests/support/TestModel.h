// The object model a test needs, declared first and then built once on the
// tree's platform: the classes wanted (each with its superclass, or a root),
// objects per class and occurrences. A platform whose tree tests may define
// (the stand-in, the example platform) builds it as declared, with the class
// numbers asked for; a platform with a fixed tree gives each declared class a
// class of its own tree that stands in the same relations to the others, and
// says when it has none (Build returns false).
//
// Used from one thread at a time; a model built replaces the platform's
// earlier one.
#ifndef VARNOK_TESTS_TESTMODEL_H
#define VARNOK_TESTS_TESTMODEL_H

#include <kvr/SystemServices.h>

#include <string>
#include <vector>

namespace varnok_test {

class TestModel {
 public:
  static constexpr int kRoot = -1;  // Class: no superclass
  static constexpr int kNone = -1;  // Occurrence: no prototype

  // Declares a class: `number` is the number asked for (0..65535), `parent`
  // the handle of its superclass or kRoot. Returns the class's handle. A
  // parent must be declared before its subclasses.
  int Class(int number, int parent = kRoot);
  // Declares a class number that the tree does not know (objects of it are
  // accepted by no element of another class, and IsSubClass is false for
  // it); the handle of that class.
  int UnknownClass(int number);
  // Declares an object of the class `classHandle`; the handle of its tag.
  int Object(int classHandle);
  // Declares an occurrence of the tag `prototypeHandle` (an object or an
  // occurrence), or of none (kNone); the handle of its tag.
  int Occurrence(int prototypeHandle);

  // Builds the declared model, replacing the platform's earlier one. False,
  // with Why() saying so, when the platform cannot give it.
  bool Build();
  const std::string& Why() const { return m_why; }

  // After Build: the platform's number for a class, and a tag.
  int ClassNumber(int classHandle) const { return m_built.classes[static_cast<std::size_t>(classHandle)]; }
  ObjectTag Tag(int tagHandle) const { return m_built.tags[static_cast<std::size_t>(tagHandle)]; }
  const std::vector<ObjectTag>& Tags() const { return m_built.tags; }

  // What was declared, for the platform's part.
  struct DeclaredClass {
    int number;
    int parent;  // a class handle or kRoot
    bool known;  // false: UnknownClass
  };
  struct DeclaredTag {
    bool occurrence;
    int of;  // an object: its class handle; an occurrence: its prototype's tag handle or kNone
  };
  struct Declared {
    std::vector<DeclaredClass> classes;
    std::vector<DeclaredTag> tags;
  };
  struct Built {
    std::vector<int> classes;     // per class handle
    std::vector<ObjectTag> tags;  // per tag handle
  };

 private:
  Declared m_declared;
  Built m_built;
  std::string m_why;
};

// The platform's part, one source per platform (tests/support/models/).

// Builds `declared` on the platform into `built`, replacing the earlier
// model; false with `why` set when the platform cannot give it.
bool BuildTestModel(const TestModel::Declared& declared, TestModel::Built& built, std::string& why);
// Empties the platform's model (and undoes what a test installed in it),
// between tests.
void ClearTestModel();

}  // namespace varnok_test

#endif  // VARNOK_TESTS_TESTMODEL_H
