// The object model a scenario is read and played against: where class and
// object names come from, and who makes the objects a scenario declares.
#ifndef VARNOK_DEMO_MODEL_H
#define VARNOK_DEMO_MODEL_H

#include <kvr/Services.h>

#include <string>
#include <string_view>
#include <vector>

namespace demo {

// A model either takes declarations (the scenario's class, part, object,
// assembly and occurrence lines make its classes and objects, through the
// making calls below) or is fixed (those lines are refused, and the
// scenario names the model's own classes and objects, which exist before it
// is read). The model is the host's; the reader and the player only hold its
// address, and use it from one thread.
class Model {
 public:
  virtual ~Model();

  // Whether the scenario may declare classes and make objects.
  virtual bool TakesDeclarations() const = 0;

  // The number of the model's own class `name`; -1 when it has none of that
  // name (a model that takes declarations may have no classes of its own).
  virtual int FindClass(std::string_view name) const = 0;
  // The name of class `number`; "" for a number that is no class of the model.
  virtual std::string ClassName(int number) const = 0;

  // The tag of the object `name`; 0 for a name no object has.
  virtual ObjectTag FindObject(std::string_view name) const = 0;
  // The model's own name of the object `tag`; "" for a tag that is none of
  // the model's (the objects a scenario makes are named by the scenario).
  virtual std::string ObjectName(ObjectTag tag) const = 0;
  // Every object of the model, in its order: what a box selection goes
  // over. The live list: making an object appends to it.
  virtual const std::vector<ObjectTag>& Objects() const = 0;

  // The making calls, for a model that takes declarations; a fixed model
  // makes nothing (they are never called on one).
  // Drops every object and class, so that tags count from 1 again.
  virtual void Reset();
  // Defines class `number` under `superClasses` (none: a root).
  virtual void DefineClass(int number, const std::vector<int>& superClasses);
  // Makes an object of `objectClass`; returns its tag.
  virtual ObjectTag MakeObject(int objectClass);
  // Makes an occurrence of `prototype` (0: none); returns its tag.
  virtual ObjectTag MakeOccurrence(ObjectTag prototype);
};

// A model that takes declarations and has no classes or objects of its
// own: every name is the scenario's. Objects() are the tags given to Made()
// since the last ForgetObjects(), in order of making; the making calls are
// the platform's.
class DeclaredModel : public Model {
 public:
  bool TakesDeclarations() const override { return true; }
  int FindClass(std::string_view) const override { return -1; }
  std::string ClassName(int) const override { return {}; }
  ObjectTag FindObject(std::string_view) const override { return 0; }
  std::string ObjectName(ObjectTag) const override { return {}; }
  const std::vector<ObjectTag>& Objects() const override { return m_tags; }

 protected:
  // Keeps the tag of an object just made, and returns it.
  ObjectTag Made(ObjectTag tag) {
    m_tags.push_back(tag);
    return tag;
  }
  void ForgetObjects() { m_tags.clear(); }

 private:
  std::vector<ObjectTag> m_tags;
};

}  // namespace demo

#endif  // VARNOK_DEMO_MODEL_H
