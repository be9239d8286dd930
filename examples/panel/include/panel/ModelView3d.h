// The kernel tree's 3D view of the loaded model, beside the panel's tree and
// object table: the kernel's V3d view of the model that ViewerFilter displays,
// in a Qt widget, so that hovering and picking obey the switches.
//
// How it renders. The kernel's OpenGL driver draws into an offscreen frame
// buffer (V3d_View::ToPixMap) at the widget's size, and the widget paints
// that image; the driver's context is made on a small X window of its own
// that is never mapped. The other way, embedding the widget's native X window
// through Xw_Window, needs Qt's xcb platform: with it the panel could not run
// on the offscreen platform its tests and screenshots use, QWidget::grab
// would leave the view black, and Qt and the kernel would both paint one
// window. The frame buffer works under every Qt platform; what it needs is an
// X display for the kernel's OpenGL driver (a real one, or xvfb). Without one
// the widget shows a line saying why, and the rest of the panel works as
// before.
//
// The mouse, as CAD users expect:
//   move                  hover: what the switches let through is highlighted
//   left click            select that one entity (Shift: add or remove it)
//   left drag             rubber band: select what the box holds (Shift: add
//                         or remove those)
//   middle drag           rotate
//   right drag, or Shift+middle drag   pan
//   wheel                 zoom at the cursor
//   double middle click   fit the model into the view
//
// The switches. Every selection mode stays active and the library's filter
// answers each candidate from the current pick view, which it takes anew
// when the library's change number moved: a switch flipped between two
// mouse moves changes the second detection. The widget listens to the
// library's changes too, and once the event loop runs after one it detects
// again at the cursor (or clears the highlight), so what is highlighted
// follows a flip with the mouse still.
#ifndef VARNOK_PANEL_MODELVIEW3D_H
#define VARNOK_PANEL_MODELVIEW3D_H

#include <kvr/ViewerFilter.h>
#include <varnok/varnok.h>

#include <AIS_InteractiveContext.hxx>
#include <Aspect_NeutralWindow.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <Xw_Window.hxx>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QTimer;

namespace panel {

class PanelWindow;

class ModelView3d : public QWidget {
  Q_OBJECT

 public:
  explicit ModelView3d(QWidget* parent = nullptr);
  ~ModelView3d() override;
  ModelView3d(const ModelView3d&) = delete;
  ModelView3d& operator=(const ModelView3d&) = delete;

  // Whether the kernel's view could be made; when not, WhyNot() says why in
  // one line, which the widget shows.
  bool IsAvailable() const { return !m_view.IsNull(); }
  QString WhyNot() const { return m_whyNot; }

  // Displays the model loaded now (replacing what was shown) and fits it
  // into the view.
  void ShowModel();

  // The names the caption gives hovered entities (by default the model's).
  void SetNamer(std::function<QString(ObjectTag)> namer) { m_namer = std::move(namer); }

  // Hovers at `pixel` (the widget's coordinates), as a mouse move does.
  void HoverAt(const QPoint& pixel);
  // Selects what the box between two corners holds (the widget's
  // coordinates), as a rubber band does, and says so through selected().
  void SelectBox(const QRect& box, bool toggle = false);
  // Selects the entity detected at `pixel`, as a click does, and says so
  // through selected().
  void SelectAt(const QPoint& pixel, bool toggle = false);

  // Makes `tags` the view's selection, whatever the switches say (a row the
  // user chose in the table is shown even when the switches refuse it); tags
  // the view does not show are left out. Emits nothing.
  void ShowSelected(const std::vector<ObjectTag>& tags);

  // The tag hovered now (0: nothing, or not the model's) and the selected
  // ones, in the context's order.
  ObjectTag HoveredTag() const;
  std::vector<ObjectTag> SelectedTags() const;

  // The kernel's objects, for a host's own calls and for tests; null when
  // the view is not available.
  const Handle(V3d_View) & View() const { return m_view; }
  const Handle(AIS_InteractiveContext) & Context() const { return m_context; }
  const Handle(KVR::Kernel::ViewerFilter) & Filter() const { return m_filter; }

  // The widget pixel a point of the model projects to.
  QPoint PixelOf(double x, double y, double z) const;

  // How many times the view was drawn into its image.
  int RenderCount() const { return m_renders; }

 signals:
  // The user selected in the view (a click or a rubber band): the tags now
  // selected.
  void selected(const std::vector<ObjectTag>& tags);
  // What is hovered changed: the new tag, 0 for nothing.
  void hovered(ObjectTag tag);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  enum class Drag { None, Pending, Band, Rotate, Pan };

  static void OnChange(const KVR::SEL::Change& change, void* self);
  void Redetect();
  // Detects at `pixel`; true when what is hovered changed (nothing emitted).
  bool Detect(const QPoint& pixel);
  void FitDepth();
  void Fit();
  void Changed();
  void Render();
  void Resized();
  // The view's pixel of a widget point (device pixels).
  Graphic3d_Vec2i ViewPixel(const QPoint& point) const;

  Handle(V3d_Viewer) m_viewer;
  Handle(Xw_Window) m_hidden;             // the X window the driver's context is made on
  Handle(Aspect_NeutralWindow) m_window;  // the view's size: the widget's
  Handle(V3d_View) m_view;
  Handle(AIS_InteractiveContext) m_context;
  Handle(KVR::Kernel::ViewerFilter) m_filter;
  QString m_whyNot;
  std::function<QString(ObjectTag)> m_namer;
  QImage m_image;
  bool m_dirty = true;
  bool m_fitPending = false;  // fitted again on a resize, until the user moves the camera
  int m_renders = 0;
  ObjectTag m_hovered = 0;
  QPoint m_cursor;
  bool m_hasCursor = false;
  Drag m_drag = Drag::None;
  QPoint m_pressAt;
  QPoint m_lastAt;
  QRect m_band;
  QTimer* m_redetect;  // single shot: detects again once the event loop runs after a change
};

// Puts a 3D view of the loaded model beside the window's table and ties the
// two selections together: the view's selection selects the table's rows,
// a row selected in the table is selected in the view, and neither echoes
// the other back. Without an X display the view is a line saying why, and
// the window's log says so. Call it after ShowPlayed; the window owns the
// view.
ModelView3d* AttachModelView3d(PanelWindow& window);

}  // namespace panel

#endif  // VARNOK_PANEL_MODELVIEW3D_H
