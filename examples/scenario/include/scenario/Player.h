// The player: runs a checked scenario against the library and an object
// model, writing what happens as a transcript.
#ifndef VARNOK_DEMO_PLAYER_H
#define VARNOK_DEMO_PLAYER_H

#include <varnok/varnok.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <scenario/Model.h>
#include <scenario/Scenario.h>

namespace demo {

// How a pick command is shown: a row per object, or the count of each
// verdict.
enum class PickRows { Each, Summary };

// Owns every element and item the scenario makes, and destroys them (items
// first, each kind in reverse order of making) when it is destroyed. A model
// that takes declarations is reset when the player starts, so its tags count
// from 1, and makes the scenario's classes and objects; the scenario must
// have been read over the same model (or, for one that takes declarations,
// over none). The model outlives the player.
// Columns are as wide as the scenario's longest entry in them needs (in
// display width), and no narrower than the defaults. Panel lines list the
// items under an item in the scenario's PanelOrder.
class Player {
 public:
  Player(const Scenario& scenario, Model& model, std::ostream& out, PickRows pickRows = PickRows::Each);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void Play();

 private:
  void Run(const Command& c);
  void MakeObjects(const Command& c);
  void MakeOccurrences(const Command& c);
  void MakeElement(const Command& c);
  void MakeGroup(const Command& c);
  void MakeExpression(const Command& c);
  void WriteExpressionProblems();
  void MakeItem(const Command& c);
  void Switch(const Command& c);
  void Pick(const Command& c);
  void Box();
  void Lookup(const Command& c);
  void Panel(const Command& c);
  struct PanelLine {
    std::string box;  // indent, state box and display text
    std::string id;
    std::string note;
  };
  void PanelRows(const std::string& id, int depth, std::vector<std::string>& path, std::vector<PanelLine>& rows);
  void Dump();
  void RegisterCaches(const Command& c);

  void WriteEnabled();
  std::string TagText(ObjectTag tag) const;
  std::string ClassOf(ObjectTag tag) const;
  // The ids of the items made here whose elements hold `elementId`.
  std::string ItemsStandingFor(const char* elementId) const;
  std::string Text(std::uint32_t index) const { return std::string(m_scenario.Text(index)); }
  // The names of a command's list, one blank apart.
  std::string JoinNames(Span list) const;
  // "a1 .. a6" for the objects of an object or occurrence line.
  std::string NameRange(Span objects) const;

  // The column widths of the program lines, from the whole scenario.
  struct Widths {
    std::size_t id = 18;           // ids and names after the command word
    std::size_t text = 24;         // quoted display texts
    std::size_t className = 20;    // class lines: indented class names
    std::size_t objects = 30;      // object and occurrence lines: the names
    std::size_t objectClass = 18;  // object lines: the class
    std::size_t of = 30;           // occurrence lines: what they are of
  };
  void MeasureColumns();

  const Scenario& m_scenario;
  Model& m_model;
  std::ostream& m_out;
  PickRows m_pickRows;
  Widths m_widths;
  std::map<int, int> m_classDepth;                       // class number -> depth in the class tree
  std::map<std::string, KVR::SEL::FilterItem*> m_items;  // by id, the first made
  std::map<std::string, std::string> m_leafElements;     // leaf id -> the element as written
  std::vector<std::unique_ptr<KVR::SEL::FilterItem>> m_ownedItems;
  std::vector<std::unique_ptr<KVR::SEL::FilterElement>> m_ownedElements;
  std::deque<std::string> m_displayTexts;                     // outlive the items that point at them
  std::unordered_map<std::string, std::size_t> m_panelOrder;  // PanelOrder(m_scenario)
};

}  // namespace demo

#endif  // VARNOK_DEMO_PLAYER_H
