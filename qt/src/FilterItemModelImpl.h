// What FilterItemModel holds behind its pointer: the item mirror, the row
// tree, and the glue between them and the views: following the library's
// notices, telling the views what changed, the texts of the rows.
#ifndef VARNOK_QT_SRC_FILTERITEMMODELIMPL_H
#define VARNOK_QT_SRC_FILTERITEMMODELIMPL_H

#include "ItemMirror.h"
#include "RowTree.h"

#include <varnok/SEL_ChangeListener.h>
#include <varnok/qt/FilterItemModel.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <utility>

namespace varnok::qt {

class FilterItemModel::Impl final : public detail::RowSignals {
 public:
  using Info = detail::Info;
  using Node = detail::Node;

  explicit Impl(FilterItemModel& model);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() = default;

  // Held by every operation that emits a signal or calls into the library:
  // a slot may destroy the model meanwhile. The model's destructor then
  // leaves this Impl to the outermost Busy, which frees it; until then
  // `gone` is set, nothing reaches the model any more and the operations
  // return at their next step. So after every call out, an operation uses
  // only its Impl and returns when `gone`.
  class Busy {
   public:
    explicit Busy(Impl& impl) : m_impl(impl) { ++impl.busy; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    ~Busy() {
      if (--m_impl.busy == 0 && m_impl.gone) delete &m_impl;
    }

   private:
    Impl& m_impl;
  };

  // The change listener: follows one notice of the library.
  static void OnChange(const KVR::SEL::Change& change, void* self);
  // Runs `step`, or when the model is busy already (a slot connected to its
  // signals changed something) compares everything once it is done.
  template <class Step>
  void Run(Step step);
  // Makes the rows again, untold (within a model reset).
  void ResetRows();
  // A reset asked while an operation is under way (from a slot): made with
  // the roots and the order asked last once the event loop runs, when no
  // operation is.
  void ResetLater();
  void ResetNow();
  // Reads every item again and compares every made row with it.
  void SyncAll(bool announce);

  // The row of a valid index of this model; null otherwise.
  Node* NodeOf(const QModelIndex& index) const;
  // The text of Qt::ToolTipRole and of ConflictRole.
  QString ToolTipOf(const Info& info) const;
  QString ConflictText(const Info& info) const;

  bool Gone() const override { return gone; }
  QModelIndex MakeIndex(int row, const Node& node) const override;
  void BeginInsertRows(const QModelIndex& parent, int first, int last) override;
  void EndInsertRows() override;
  void BeginRemoveRows(const QModelIndex& parent, int first, int last) override;
  void EndRemoveRows() override;
  bool BeginMoveRows(const QModelIndex& parent, int row, const QModelIndex& target, int targetRow) override;
  void EndMoveRows() override;

  FilterItemModel& q;
  // The items as the model last read them; declared before the rows, which
  // point into it and go first.
  detail::ItemMirror items;
  detail::RowTree tree;
  unsigned toolTipEpoch = 0;
  // The operations under way (Busy), and whether the model was destroyed
  // under them.
  int busy = 0;
  bool gone = false;
  bool switching = false;
  bool updating = false;
  bool wantAll = false;
  bool resetting = false;
  bool fetching = false;
  QTimer resetTimer;  // single shot: ResetNow once the event loop runs
  std::optional<QStringList> laterRoots;
  std::optional<FilterItemModel::ItemOrder> laterOrder;

 private:
  void ApplyItem(const QByteArray& id);
  void ApplyEnabled(const KVR::SEL::Change& change);
  // Emits dataChanged for the check state (and the rest) of every row of
  // the items touched since the last call whose state changed.
  void EmitTouched();
  // Emits dataChanged with `roles` for every row of `info`; stops when the
  // model is gone.
  void EmitRows(const Info& info, const QList<int>& roles);
  // After SyncAll has read everything: updates what the rows show and, when
  // `announce`, emits dataChanged where it differs from `before` (the
  // display text and tooltip each shown item had).
  void AnnounceChanges(const QHash<const Info*, std::pair<QString, QString>>& before, bool announce);
};

template <class Step>
void FilterItemModel::Impl::Run(Step step) {
  if (updating) {
    wantAll = true;
    return;
  }
  updating = true;
  struct Done {
    bool& updating;
    ~Done() { updating = false; }
  } const done{updating};
  step();
  while (wantAll && !gone) {
    wantAll = false;
    SyncAll(true);
  }
  items.FlushGarbage();
}

}  // namespace varnok::qt

#endif  // VARNOK_QT_SRC_FILTERITEMMODELIMPL_H
