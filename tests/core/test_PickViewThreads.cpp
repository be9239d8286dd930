// Eight threads answer through shared views while the host's thread keeps
// changing the library and building new views. Run under ThreadSanitizer by
// .ci/tsan.sh; in the other builds it checks the answers alone.
#include "PickAnswer.h"
#include "VarnokTest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using KVR::UString;
using KVR::SEL::ExpressionFE;
using KVR::SEL::FilterElement;
using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::SEL::ObjectClassSet;
using KVR::SEL::PickCheck;
using KVR::SEL::PickView;

constexpr int kReaders = 8;
constexpr int kRounds = 60;
constexpr int kClasses = 8;  // classes 1..8, a small tree

using Seen = varnok_test::PickAnswer;

using varnok_test::OddTagElement;

// A view and the pick check's answers for the state it was built from.
struct Published {
  std::shared_ptr<const PickView> view;
  std::shared_ptr<const std::vector<Seen>> expected;
};

class PickViewThreadsTest : public varnok_test::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    AllowRegistryGrowth();  // object-class elements make class-registry entries
    // Classes 1..kClasses, each c > 2 below c / 2; 0 and kClasses + 1 are no
    // class. m_class holds the platform's number of each.
    varnok_test::TestModel model;
    int handle[kClasses + 2];
    handle[0] = model.UnknownClass(0);
    for (int c = 1; c <= kClasses; ++c)
      handle[c] = model.Class(c, c <= 2 ? varnok_test::TestModel::kRoot : handle[c / 2]);
    handle[kClasses + 1] = model.UnknownClass(kClasses + 1);
    std::vector<int> declared;
    for (int i = 0; i < 200; ++i) {
      const int object = model.Object(handle[1 + i % (kClasses + 1)]);
      declared.push_back(object);
      if (i % 3 == 0) declared.push_back(model.Occurrence(object));
    }
    declared.push_back(model.Occurrence(varnok_test::TestModel::kNone));
    ASSERT_TRUE(model.Build()) << model.Why();
    PickView::AdvanceChangeNumber();  // a new class tree
    for (int c = 0; c <= kClasses + 1; ++c) m_class[c] = model.ClassNumber(handle[c]);
    for (const int t : declared) tags.push_back(model.Tag(t));
    tags.push_back(0);
    tags.push_back(100000);
  }
  void TearDown() override {
    items.clear();
    elements.clear();
    FilterItem::DisableAllItems();
    PickView::ReleaseCurrent();
    ObjectModelTest::TearDown();
  }

  std::vector<Seen> Reference() const {
    std::vector<Seen> out;
    for (const ObjectTag tag : tags) out.push_back(varnok_test::FromResult(PickCheck::Check(tag)));
    return out;
  }

  // One change of the library, chosen by the round.
  void Change(int round) {
    const std::string id = "e" + std::to_string(round % 7);
    switch (round % 5) {
      case 0:
        elements.push_back(std::make_unique<ObjectClassFE>(id.c_str(), Cls(1 + round % kClasses)));
        break;
      case 1:
        items.emplace_back(FilterItem::Create(("i" + std::to_string(round)).c_str(), "Leaf", id.c_str()));
        break;
      case 2:
        if (!elements.empty()) static_cast<ObjectClassFE&>(*elements.back()).AddObjectClass(Cls(round % kClasses));
        break;
      case 3:
        if (!items.empty()) FilterItem::RemoveEnabledItem(UString(items[round % items.size()]->GetItemId()));
        break;
      default:
        if (!elements.empty()) elements.erase(elements.begin());
        if (items.size() > 4) items.erase(items.begin());
        break;
    }
  }

  struct Outcome {
    long mismatches = 0;
    long rounds = 0;
    int builtViews = 1;
  };

  // kReaders threads answer for every tag through the view published last
  // and compare with the pick check's answers taken right after its build;
  // the host's thread lets them through a few times, calls `change`, builds
  // a view now and then and publishes the shared one, kRounds times.
  Outcome Race(const std::function<void(int)>& change) {
    std::mutex mutex;
    Published published{PickView::Current(), std::make_shared<const std::vector<Seen>>(Reference())};
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::atomic<long> mismatches{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.emplace_back([&] {
        std::vector<PickView::Answer> answers(tags.size());
        while (!stop.load()) {
          Published mine;
          {
            const std::lock_guard<std::mutex> lock(mutex);
            mine = published;
          }
          // The host's thread may replace the view meanwhile: then this
          // thread's reference is the last, and the view is freed here.
          mine.view->CheckBatch(tags.data(), tags.size(), answers.data());
          for (std::size_t i = 0; i < tags.size(); ++i) {
            const PickView::Answer& a = answers[i];
            const Seen seen = varnok_test::FromAnswer(a);
            if (!(seen == (*mine.expected)[i])) mismatches.fetch_add(1);
          }
          rounds.fetch_add(1);
          std::this_thread::yield();  // a fair share for the host's thread on a small machine
        }
      });
    }

    Outcome outcome;
    for (int round = 0; round < kRounds; ++round) {
      // Let the readers through the current view a few times, then change the
      // library under them.
      const long target = rounds.load() + kReaders;
      while (rounds.load() < target) std::this_thread::yield();
      change(round);
      if (round % 4 == 0) PickView::Build();  // a view built and dropped at once
      Published next{PickView::Current(), std::make_shared<const std::vector<Seen>>(Reference())};
      if (next.view != published.view) ++outcome.builtViews;
      const std::lock_guard<std::mutex> lock(mutex);
      published = std::move(next);
    }
    stop.store(true);
    for (std::thread& t : readers) t.join();
    outcome.mismatches = mismatches.load();
    outcome.rounds = rounds.load();
    return outcome;
  }

  // The platform's number of class `c` (0..kClasses + 1) above.
  int Cls(int c) const { return m_class[c]; }

  std::vector<ObjectTag> tags;
  std::vector<std::unique_ptr<FilterElement>> elements;
  std::vector<std::unique_ptr<FilterItem>> items;

 private:
  int m_class[kClasses + 2] = {};
};

// A host's subclass of the object-class element that only keeps a note of
// its own: the view asks it per object, and the inherited answer decides.
class NotedClassElement : public ObjectClassFE {
 public:
  using ObjectClassFE::ObjectClassFE;
  int note = 0;
};

TEST_F(PickViewThreadsTest, EightReadersShareViewsWhileTheLibraryChanges) {
  OddTagElement odd("odd");
  items.emplace_back(FilterItem::Create("odd_item", "Odd tags", "odd"));
  FilterItem::RemoveEnabledItem("odd_item");  // asked, in the end, for "no enabled item"

  const Outcome outcome = Race([this](int round) { Change(round); });
  EXPECT_EQ(outcome.mismatches, 0);
  EXPECT_GE(outcome.rounds, static_cast<long>(kRounds) * kReaders);
  EXPECT_GT(outcome.builtViews, kRounds / 2);
}

// The host's thread keeps adding and removing classes of a host's subclass
// of ObjectClassFE in an enabled item while the readers ask it through views
// built before: each view answers from the classes the element held when it
// was built, and the readers never read the live set.
TEST_F(PickViewThreadsTest, InheritedClassAnswerIsTheViewsOwnWhileTheHostEditsTheClasses) {
  NotedClassElement noted("noted", ObjectClassSet{Cls(3), Cls(4)});
  ObjectClassFE second("second", Cls(2));  // compiled, after the host's element
  items.emplace_back(FilterItem::Create("noted_item", "Noted", "noted"));
  items.emplace_back(FilterItem::Create("second_item", "Second", "second"));

  const Outcome outcome = Race([this, &noted](int round) {
    for (int i = 0; i < 16; ++i) {
      noted.AddObjectClass(Cls(1 + (round + i) % kClasses));
      noted.RemoveObjectClass(Cls(1 + (round + 3 * i + 1) % kClasses));
      ++noted.note;
    }
  });
  EXPECT_EQ(outcome.mismatches, 0);
  EXPECT_GE(outcome.rounds, static_cast<long>(kRounds) * kReaders);
  EXPECT_GT(outcome.builtViews, kRounds / 2);
}

// Expressions asked per object (their host leaves: an odd-tag element and a
// host's subclass of ObjectClassFE whose inherited answer decides) and one
// answered from the table, while the host's thread rewrites them, edits the
// group they name and the leaf's classes: every view answers from what it
// resolved at its build, and the readers never read the registry or the
// live classes.
TEST_F(PickViewThreadsTest, ExpressionsAnswerFromTheirBuildWhileTheHostRewritesThem) {
  OddTagElement odd("odd");
  NotedClassElement noted("noted", ObjectClassSet{Cls(3), Cls(4)});
  ObjectClassFE low("low", Cls(1));
  ObjectClassFE high("high", Cls(5));
  FilterGroup both("both", varnok_test::MakeIdSet({"low", "noted"}));
  ExpressionFE asked("asked", ExpressionFE::Parse("odd & !noted | both & !high"));
  ExpressionFE compiled("compiled", ExpressionFE::Parse("!low & (high | both)"));
  items.emplace_back(FilterItem::Create("asked_item", "Asked", "asked"));
  items.emplace_back(FilterItem::Create("compiled_item", "Compiled", "compiled"));
  const char* const texts[] = {"noted | !odd & low", "both & !(odd | high)", "!compiled & odd", "noted & both"};

  const Outcome outcome = Race([&](int round) {
    for (int i = 0; i < 8; ++i) {
      noted.AddObjectClass(Cls(1 + (round + i) % kClasses));
      noted.RemoveObjectClass(Cls(1 + (round + 3 * i + 1) % kClasses));
    }
    const ExpressionFE next("next", ExpressionFE::Parse(texts[round % 4]));
    (round % 2 == 0 ? asked : compiled) = next;
    if (round % 3 == 0) {
      both.RemoveElement("low");
    } else {
      both.AddElement("low");
    }
  });
  EXPECT_EQ(outcome.mismatches, 0);
  EXPECT_GE(outcome.rounds, static_cast<long>(kRounds) * kReaders);
  EXPECT_GT(outcome.builtViews, kRounds / 2);
}

}  // namespace
