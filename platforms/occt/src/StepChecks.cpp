// The checks of a parsed STEP model before its transfer (StepChecks.h).
#include "StepChecks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Interface_Check.hxx>
#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_Axis1Placement.hxx>
#include <StepGeom_Axis2Placement3d.hxx>
#include <StepGeom_CartesianPoint.hxx>
#include <StepGeom_Direction.hxx>
#include <StepRepr_AssemblyComponentUsage.hxx>
#include <StepShape_ShapeRepresentation.hxx>
#include <StepShape_VertexPoint.hxx>
#include <TCollection_HAsciiString.hxx>

namespace KVR::Kernel::detail {
namespace {

// Turns a null handle into an empty string, so callers such as Name can test one value for both
// "missing" and "blank".
std::string Text(const Handle(TCollection_HAsciiString) & text) {
  return text.IsNull() ? std::string() : std::string(text->ToCString());
}

std::string Label(const Handle(StepData_StepModel) & model, const Handle(Standard_Transient) & entity) {
  return Text(model->StringLabel(entity));
}

// A parse fault the transfer survives: presentation entities are not read
// with the loader's modes, and a shape representation skips the empty
// places of its items (what an item of a type the reader does not know
// leaves), as long as its name, list and context are there.
bool FaultIsHarmless(const Handle(Standard_Transient) & entity) {
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // on the entity's class name.
  if (std::string(entity->DynamicType()->Name()).rfind("StepVisual_", 0) == 0) return true;
  // The cast also accepts types derived from a shape representation, and yields null for anything
  // else, which the next test turns into "not harmless".
  const Handle(StepShape_ShapeRepresentation) representation = Handle(StepShape_ShapeRepresentation)::DownCast(entity);
  return !representation.IsNull() && !representation->Name().IsNull() && !representation->Items().IsNull() &&
         !representation->ContextOfItems().IsNull();
}

// Reads the syntactic check recorded for this entity number (the true argument), not the semantic
// one. Warnings alone pass: only a check with at least one fail counts, which is also why
// CFail(1), the first message, exists when the sentence is built.
std::string Unreadable(const Handle(StepData_StepModel) & model, int number) {
  const Handle(Interface_Check)& check = model->Check(number, true);
  if (check.IsNull() || !check->HasFailed()) return "";
  const Handle(Standard_Transient) entity = model->Value(number);
  if (entity.IsNull() || FaultIsHarmless(entity)) return "";
  return "its entity " + Label(model, entity) + " cannot be read (the kernel's reader says: " + check->CFail(1) + ")";
}

// The bound is exclusive: 9.9e99 passes, 1e100 and -1e100 do not. NaN and both infinities fail the
// isfinite test.
bool InRange(double value) { return std::isfinite(value) && std::fabs(value) < kMaxCoordinate; }

std::string OutOfRange(const Handle(StepData_StepModel) & model, const Handle(Standard_Transient) & entity,
                       const char* what, const char* which, double value) {
  // %g prints six significant digits, so the longest result, such as -1.79769e+308, fits well
  // within 32 characters.
  char number[32];
  std::snprintf(number, sizeof number, "%g", value);
  return "its " + std::string(what) + " " + Label(model, entity) + " has a " + which + " out of range (" + number +
         "; a " + which + " must be finite and less than 1e100 in magnitude)";
}

// The transfer reads the point of a vertex and the point and directions of
// a placement in space as three numbers each, whatever the entities hold.
std::string NotSpatial(const Handle(StepData_StepModel) & model, const Handle(Standard_Transient) & entity,
                       const char* what, const Handle(StepGeom_CartesianPoint) & point,
                       const Handle(StepGeom_Direction) & first = nullptr,
                       const Handle(StepGeom_Direction) & second = nullptr) {
  // Only the count is tested here; the values are range-checked when the walk of CheckReadModel
  // reaches the point or direction under its own number. A null point passes, for instance a
  // vertex whose geometry is not a cartesian point.
  if (!point.IsNull() && point->NbCoordinates() != 3) {
    return "its " + std::string(what) + " " + Label(model, entity) + " is at a point of " +
           std::to_string(point->NbCoordinates()) + " coordinates, not 3";
  }
  // Both directions are optional: a caller passes null for one the entity does not give, and nulls
  // are skipped.
  for (const Handle(StepGeom_Direction) & direction : {first, second}) {
    if (!direction.IsNull() && direction->NbDirectionRatios() != 3) {
      return "its " + std::string(what) + " " + Label(model, entity) + " has a direction of " +
             std::to_string(direction->NbDirectionRatios()) + " ratios, not 3";
    }
  }
  return "";
}

// Sorts the entity into one of five kinds and lets all others pass. Points and directions may have
// 1 to 3 numbers here, since two are normal in the parameter plane of a surface; exactly 3 is
// demanded only by the vertex, placement or axis that uses them.
std::string Coordinates(const Handle(StepData_StepModel) & model, const Handle(Standard_Transient) & entity) {
  if (const auto point = Handle(StepGeom_CartesianPoint)::DownCast(entity); !point.IsNull()) {
    if (point->NbCoordinates() < 1 || point->NbCoordinates() > 3) {
      return "its point " + Label(model, entity) + " has " + std::to_string(point->NbCoordinates()) +
             " coordinates, not 1 to 3";
    }
    // The kernel numbers coordinates from 1, so the loop runs up to and including the count.
    for (int i = 1; i <= point->NbCoordinates(); ++i) {
      if (!InRange(point->CoordinatesValue(i))) {
        return OutOfRange(model, entity, "point", "coordinate", point->CoordinatesValue(i));
      }
    }
  } else if (const auto direction = Handle(StepGeom_Direction)::DownCast(entity); !direction.IsNull()) {
    if (direction->NbDirectionRatios() < 1 || direction->NbDirectionRatios() > 3) {
      return "its direction " + Label(model, entity) + " has " + std::to_string(direction->NbDirectionRatios()) +
             " ratios, not 1 to 3";
    }
    for (int i = 1; i <= direction->NbDirectionRatios(); ++i) {
      if (!InRange(direction->DirectionRatiosValue(i))) {
        return OutOfRange(model, entity, "direction", "ratio", direction->DirectionRatiosValue(i));
      }
    }
  } else if (const auto vertex = Handle(StepShape_VertexPoint)::DownCast(entity); !vertex.IsNull()) {
    return NotSpatial(model, entity, "vertex", Handle(StepGeom_CartesianPoint)::DownCast(vertex->VertexGeometry()));
  } else if (const auto axes = Handle(StepGeom_Axis2Placement3d)::DownCast(entity); !axes.IsNull()) {
    // The axis and the reference direction are optional in a placement, so each is fetched only
    // when its Has method confirms it.
    return NotSpatial(model, entity, "placement", axes->Location(), axes->HasAxis() ? axes->Axis() : nullptr,
                      axes->HasRefDirection() ? axes->RefDirection() : nullptr);
  } else if (const auto axis = Handle(StepGeom_Axis1Placement)::DownCast(entity); !axis.IsNull()) {
    return NotSpatial(model, entity, "axis", axis->Location(), axis->HasAxis() ? axis->Axis() : nullptr);
  }
  return "";
}

// The references between entities, walked depth first with a stack of its
// own: a cycle ends the walk with its chain, and a chain longer than the
// limit ends it too (so the stack never holds more than the limit).
std::string References(const Handle(StepData_StepModel) & model, const Interface_Graph& graph) {
  // kNew is unvisited, kOnPath is on the current path, kDone has its height settled. Meeting a
  // kOnPath entity again means a cycle; meeting a kDone one is ordinary sharing and is not walked
  // again, which keeps the walk linear.
  enum State : unsigned char { kNew, kOnPath, kDone };
  const int count = graph.Size();
  // Entity numbers start at 1, so the arrays have one extra place and index 0 stays unused.
  std::vector<State> state(static_cast<std::size_t>(count) + 1, kNew);
  std::vector<int> height(static_cast<std::size_t>(count) + 1, 0);
  struct Frame {
    int number;
    std::vector<int> shared;
    std::size_t next;
  };
  // Copies the numbers of the entities that one refers to into a frame, so the walk can stop at
  // any reference and resume at `next`. The number 0 stands for an entity outside the graph and is
  // dropped, as it has no state.
  auto frameOf = [&](int number) {
    Frame frame{number, {}, 0};
    for (Interface_EntityIterator it = graph.Shareds(graph.Entity(number)); it.More(); it.Next()) {
      const int shared = graph.EntityNumber(it.Value());
      if (shared > 0) frame.shared.push_back(shared);
    }
    return frame;
  };
  std::string tooDeep = "its entities refer to one another more than " + std::to_string(kMaxReferenceDepth) + " deep";
  std::vector<Frame> path;
  for (int root = 1; root <= count; ++root) {
    if (state[static_cast<std::size_t>(root)] != kNew) continue;
    state[static_cast<std::size_t>(root)] = kOnPath;
    path.push_back(frameOf(root));
    while (!path.empty()) {
      // This reference into `path` is invalid once push_back or pop_back runs, so each branch
      // stops using it by then.
      Frame& frame = path.back();
      if (frame.next < frame.shared.size()) {
        const int shared = frame.shared[frame.next++];
        const State seen = state[static_cast<std::size_t>(shared)];
        if (seen == kOnPath) {
          // Searches back for the frame where the cycle begins. With entities 5, 8, 9 on the path
          // and 9 referring to 8, start ends at 2, and the chain runs from index 1: #8 → #9 → #8.
          // Entity 5 only leads to the cycle and is left out. A kOnPath entity has a frame, so
          // start is at least 1 here.
          std::size_t start = path.size();
          while (start > 0 && path[start - 1].number != shared) --start;
          std::string chain;
          for (std::size_t i = start - 1; i < path.size(); ++i) {
            chain += Label(model, graph.Entity(path[i].number)) + " \u2192 ";
          }
          const std::string label = Label(model, graph.Entity(shared));
          std::string message = "its entity ";
          message.append(label).append(" refers to itself: ").append(chain).append(label);
          return message;
        }
        if (seen == kNew) {
          // Refuses before the push: with 1000 entities on the path, a new one would be the
          // 1001st.
          if (path.size() >= static_cast<std::size_t>(kMaxReferenceDepth)) return tooDeep;
          state[static_cast<std::size_t>(shared)] = kOnPath;
          path.push_back(frameOf(shared));
        }
        continue;
      }
      // All references are done by now, so their heights are final. Height counts entities, so one
      // that refers to nothing has height 1.
      int below = 0;
      for (int shared : frame.shared) below = std::max(below, height[static_cast<std::size_t>(shared)]);
      const auto number = static_cast<std::size_t>(frame.number);
      height[number] = below + 1;
      state[number] = kDone;
      path.pop_back();
      // The path length alone misses chains that run through finished entities: 600 entities on
      // the path above a finished one of height 500 make 1100, though the path never held that
      // many. The sum shows up here as the heights are passed upwards.
      if (height[number] > kMaxReferenceDepth) return tooDeep;
    }
  }
  return "";
}

// The product structure: product definitions and the usages between them.
class ProductStructure {
 public:
  explicit ProductStructure(Handle(StepData_StepModel) model) : m_model(std::move(model)) {}

  // Records one edge from assembly to component. A usage that lacks either end adds nothing. A
  // component used twice is listed twice, which changes no height.
  void Add(const Handle(StepRepr_AssemblyComponentUsage) & usage) {
    const Handle(StepBasic_ProductDefinition) assembly = usage->RelatingProductDefinition();
    const Handle(StepBasic_ProductDefinition) component = usage->RelatedProductDefinition();
    if (assembly.IsNull() || component.IsNull()) return;
    // Indices are kept rather than references, because the second Node call may grow m_nodes and
    // move its elements.
    const std::size_t from = Node(assembly);
    const std::size_t to = Node(component);
    m_nodes[from].components.push_back(to);
  }

  // A depth-first walk with its own stack: a cycle ends it with the chain,
  // and every definition's height (the most assemblies below and including
  // it) is computed once.
  std::string Check() {
    enum State : unsigned char { kNew, kOnPath, kDone };
    std::vector<State> state(m_nodes.size(), kNew);
    std::vector<int> height(m_nodes.size(), 0);
    struct Frame {
      std::size_t node;
      std::size_t next;  // the next component to visit
    };
    std::vector<Frame> path;
    for (std::size_t root = 0; root < m_nodes.size(); ++root) {
      if (state[root] != kNew) continue;
      path.push_back({root, 0});
      state[root] = kOnPath;
      while (!path.empty()) {
        Frame& frame = path.back();
        const std::vector<std::size_t>& components = m_nodes[frame.node].components;
        if (frame.next < components.size()) {
          const std::size_t component = components[frame.next++];
          // Finding the component on the path covers an assembly that uses itself directly, since
          // its own frame is still there.
          if (state[component] == kOnPath) return Cycle(path, component);
          if (state[component] == kNew) {
            state[component] = kOnPath;
            path.push_back({component, 0});
          }
          continue;
        }
        int below = 0;
        for (std::size_t component : components) below = std::max(below, height[component]);
        const std::size_t node = frame.node;
        // A part without components counts 0 and each assembly adds 1, so 64 assemblies above a
        // part give the top one height 64, which passes; a 65th is refused.
        height[node] = components.empty() ? 0 : below + 1;
        state[node] = kDone;
        path.pop_back();
        if (height[node] > kMaxAssemblyLevels) {
          return "its assemblies nest deeper than " + std::to_string(kMaxAssemblyLevels) + " levels";
        }
      }
    }
    return "";
  }

 private:
  struct Definition {
    Handle(StepBasic_ProductDefinition) definition;
    std::vector<std::size_t> components;
  };

  std::size_t Node(const Handle(StepBasic_ProductDefinition) & definition) {
    // Looks the definition up by the address of its entity. The current size of m_nodes is offered
    // as the index, and is used only if the definition is new, when the push below puts it in
    // exactly that place.
    auto [it, fresh] = m_index.try_emplace(definition.get(), m_nodes.size());
    if (fresh) m_nodes.push_back({definition, {}});
    return it->second;
  }

  // The product's name, else its id, else the definition's entity label.
  std::string Name(std::size_t node) const {
    const Handle(StepBasic_ProductDefinition)& definition = m_nodes[node].definition;
    const Handle(StepBasic_ProductDefinitionFormation) formation = definition->Formation();
    const Handle(StepBasic_Product) product = formation.IsNull() ? nullptr : formation->OfProduct();
    std::string name = product.IsNull() ? "" : Text(product->Name());
    if (name.empty() && !product.IsNull()) name = Text(product->Id());
    return name.empty() ? Label(m_model, definition) : name;
  }

  // A template because Frame is local to Check and cannot be named here; anything with a `node`
  // member works. `back` must be on the path, otherwise start would reach 0.
  template <class Frames>
  std::string Cycle(const Frames& path, std::size_t back) const {
    std::size_t start = path.size();
    while (start > 0 && path[start - 1].node != back) --start;
    std::string chain;
    for (std::size_t i = start - 1; i < path.size(); ++i) chain += Name(path[i].node) + " \u2192 ";
    return "assembly \"" + Name(back) + "\" uses itself: " + chain + Name(back);
  }

  Handle(StepData_StepModel) m_model;
  // The keys are bare addresses; they stay valid because m_nodes holds a handle to each
  // definition.
  std::unordered_map<const Standard_Transient*, std::size_t> m_index;
  std::vector<Definition> m_nodes;
};

}  // namespace

// Goes through the entities in number order and returns the first fault found, so a file with
// several reports one. Each entity's parse check comes before its content is looked at.
std::string CheckReadModel(const Handle(StepData_StepModel) & model, const Interface_Graph& graph) {
  ProductStructure structure(model);
  const int count = model->NbEntities();
  for (int number = 1; number <= count; ++number) {
    if (std::string fault = Unreadable(model, number); !fault.empty()) return fault;
    const Handle(Standard_Transient) entity = model->Value(number);
    if (entity.IsNull()) continue;
    if (std::string fault = Coordinates(model, entity); !fault.empty()) return fault;
    if (const auto usage = Handle(StepRepr_AssemblyComponentUsage)::DownCast(entity); !usage.IsNull()) {
      structure.Add(usage);
    }
  }
  // Both walks are needed: a usage refers to its two definitions, but they need not refer to each
  // other, so assemblies can form a loop while the entity references have none.
  if (std::string fault = References(model, graph); !fault.empty()) return fault;
  return structure.Check();
}

}  // namespace KVR::Kernel::detail
