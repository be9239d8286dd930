#include <panel/ModelView3d.h>

#include <kvr/KernelModel.h>
#include <panel/PanelWindow.h>

#include <AIS_Selection.hxx>
#include <Aspect_DisplayConnection.hxx>
#include <Graphic3d_Camera.hxx>
#include <Image_PixMap.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <Prs3d_Drawer.hxx>
#include <Quantity_Color.hxx>
#include <Standard_Failure.hxx>

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_set>

namespace panel {

namespace {

using KVR::SEL::Change;
using KVR::SEL::ChangeListener;

// The X display and the kernel's OpenGL driver, opened on first use and kept
// to the process's end, as a host keeps its display: closing the driver
// leaves blocks of the X and OpenGL libraries behind. Null, with the reason,
// when there is no display to open.
struct Screen {
  Handle(Aspect_DisplayConnection) display;
  Handle(OpenGl_GraphicDriver) driver;
  QString whyNot;
};

const Screen& SharedScreen() {
  static const Screen* const screen = [] {
    auto* s = new Screen;  // kept: see above
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
      s->whyNot =
          QStringLiteral("No 3D view: there is no X display (DISPLAY is not set) for the kernel's OpenGL driver.");
      return s;
    }
    try {
      s->display = new Aspect_DisplayConnection();
      s->driver = new OpenGl_GraphicDriver(s->display, false);
    } catch (const Standard_Failure& failure) {
      s->display.Nullify();
      s->driver.Nullify();
      s->whyNot = QStringLiteral("No 3D view: the X display %1 cannot be opened for the kernel's OpenGL driver (%2).")
                      .arg(QString::fromLocal8Bit(name), QString::fromUtf8(failure.GetMessageString()));
    }
    return s;
  }();
  return *screen;
}

// The size of the view's image: the widget's, in device pixels, at least 1.
QSize DeviceSize(const QWidget& widget) {
  const qreal ratio = widget.devicePixelRatioF();
  return {std::max(1, qRound(widget.width() * ratio)), std::max(1, qRound(widget.height() * ratio))};
}

}  // namespace

ModelView3d::ModelView3d(QWidget* parent) : QWidget(parent), m_redetect(new QTimer(this)) {
  setObjectName(QStringLiteral("modelView3d"));
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  setMinimumSize(200, 160);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_redetect->setSingleShot(true);
  m_redetect->setInterval(0);
  connect(m_redetect, &QTimer::timeout, this, [this] { Redetect(); });
  m_namer = [](ObjectTag tag) { return QString::fromStdString(KVR::Kernel::Model::NameOf(tag)); };

  const Screen& screen = SharedScreen();
  if (screen.driver.IsNull()) {
    m_whyNot = screen.whyNot;
    return;
  }
  try {
    m_viewer = new V3d_Viewer(screen.driver);
    m_viewer->SetDefaultLights();
    m_viewer->SetLightOn();
    // The driver's context is made on this window, which is never mapped;
    // the view draws into a frame buffer of its own size, which the neutral
    // window carries: the widget's.
    m_hidden = new Xw_Window(screen.display, "varnok-panel 3D view", 0, 0, 16, 16);
    m_window = new Aspect_NeutralWindow();
    m_window->SetNativeHandles(m_hidden->NativeHandle(), 0, m_hidden->NativeFBConfig());
    const QSize size = DeviceSize(*this);
    m_window->SetSize(size.width(), size.height());
    m_view = m_viewer->CreateView();
    m_view->SetImmediateUpdate(Standard_False);  // drawn into the widget's image only
    m_view->SetWindow(m_window);
    m_view->SetBackgroundColor(Quantity_Color(0.94, 0.95, 0.97, Quantity_TOC_RGB));
    m_view->SetProj(V3d_XposYnegZpos);
    m_context = new AIS_InteractiveContext(m_viewer);
    m_context->SetPixelTolerance(3);
    // Shaded faces with their edges drawn: where one face ends and the next
    // begins shows before the mouse gets there.
    m_context->DefaultDrawer()->SetFaceBoundaryDraw(Standard_True);
    // Hover orange, selection blue, each drawn over the face or edge alone.
    for (const Prs3d_TypeOfHighlight kind : {Prs3d_TypeOfHighlight_Dynamic, Prs3d_TypeOfHighlight_LocalDynamic}) {
      m_context->HighlightStyle(kind)->SetColor(Quantity_Color(1.0, 0.50, 0.0, Quantity_TOC_RGB));
      m_context->HighlightStyle(kind)->SetDisplayMode(AIS_Shaded);
    }
    for (const Prs3d_TypeOfHighlight kind : {Prs3d_TypeOfHighlight_Selected, Prs3d_TypeOfHighlight_LocalSelected}) {
      m_context->HighlightStyle(kind)->SetColor(Quantity_Color(0.10, 0.35, 0.95, Quantity_TOC_RGB));
      m_context->HighlightStyle(kind)->SetDisplayMode(AIS_Shaded);
    }
  } catch (const Standard_Failure& failure) {
    m_view.Nullify();
    m_context.Nullify();
    m_whyNot = QStringLiteral("No 3D view: the kernel's OpenGL driver cannot draw on this display (%1).")
                   .arg(QString::fromUtf8(failure.GetMessageString()));
    return;
  }
  ChangeListener::AddListener(&ModelView3d::OnChange, this);
}

ModelView3d::~ModelView3d() {
  if (m_view.IsNull()) return;
  ChangeListener::RemoveListener(&ModelView3d::OnChange, this);
  if (!m_filter.IsNull()) m_filter->Erase(m_context);
  m_context->RemoveAll(Standard_False);
  m_view->Remove();
}

void ModelView3d::ShowModel() {
  if (m_view.IsNull()) return;
  if (!m_filter.IsNull()) m_filter->Erase(m_context);
  m_context->RemoveAll(Standard_False);
  m_hovered = 0;
  m_filter = KVR::Kernel::ViewerFilter::Display(m_context);
  // A light grey-blue, a shade apart for each part, so that neighbouring
  // parts stay apart where their faces meet.
  const Quantity_Color shades[] = {
      Quantity_Color(0.62, 0.67, 0.74, Quantity_TOC_RGB), Quantity_Color(0.78, 0.72, 0.58, Quantity_TOC_RGB),
      Quantity_Color(0.60, 0.72, 0.62, Quantity_TOC_RGB), Quantity_Color(0.76, 0.62, 0.64, Quantity_TOC_RGB)};
  const KVR::Kernel::InstanceList instances = KVR::Kernel::Model::Instances();
  const std::vector<Handle(AIS_Shape)>& shapes = m_filter->Presentations();
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const std::size_t part = instances.empty() ? i : instances[i].part;
    m_context->SetColor(shapes[i], shades[part % std::size(shades)], Standard_False);
  }
  m_fitPending = true;
  Fit();
  Changed();
}

void ModelView3d::OnChange(const Change& /*change*/, void* self) {
  // Not here: the pick view is not to be asked while the library tells of a
  // change. The filter takes the new view on its next question.
  static_cast<ModelView3d*>(self)->m_redetect->start();
}

void ModelView3d::Redetect() {
  if (m_view.IsNull()) return;
  bool moved = false;
  if (m_hasCursor && m_drag == Drag::None) {
    moved = Detect(m_cursor);
  } else if (m_context->HasDetected()) {
    m_context->ClearDetected(Standard_False);
    moved = m_hovered != 0;
    m_hovered = 0;
  }
  Changed();
  if (moved) emit hovered(m_hovered);  // last: a slot may do anything, this widget's end included
}

// Fits the model into the view (and keeps fitting it as the widget is laid
// out, until the user moves the camera).
void ModelView3d::Fit() {
  m_view->FitAll(0.05, Standard_False);
  FitDepth();
}

// The camera's depth range, fitted to the model. The kernel fits it when it
// draws into its window; this view draws only through ToPixMap, which puts
// the camera back as it was, so the range a detection uses is fitted here.
void ModelView3d::FitDepth() { m_view->AutoZFit(); }

Graphic3d_Vec2i ModelView3d::ViewPixel(const QPoint& point) const {
  const qreal ratio = devicePixelRatioF();
  return Graphic3d_Vec2i(qRound(point.x() * ratio), qRound(point.y() * ratio));
}

QPoint ModelView3d::PixelOf(double x, double y, double z) const {
  if (m_view.IsNull()) return {};
  Standard_Integer px = 0;
  Standard_Integer py = 0;
  m_view->Convert(x, y, z, px, py);
  const qreal ratio = devicePixelRatioF();
  return {qRound(px / ratio), qRound(py / ratio)};
}

bool ModelView3d::Detect(const QPoint& pixel) {
  m_cursor = pixel;
  m_hasCursor = true;
  const Graphic3d_Vec2i at = ViewPixel(pixel);
  FitDepth();
  m_context->MoveTo(at.x(), at.y(), m_view, Standard_False);
  const ObjectTag tag = m_filter.IsNull() ? 0 : m_filter->DetectedTag(m_context);
  if (tag == m_hovered) return false;
  m_hovered = tag;
  return true;
}

void ModelView3d::HoverAt(const QPoint& pixel) {
  if (m_view.IsNull()) return;
  const bool moved = Detect(pixel);
  Changed();
  if (moved) emit hovered(m_hovered);
}

void ModelView3d::SelectBox(const QRect& box, bool toggle) {
  if (m_view.IsNull()) return;
  const QRect r = box.normalized();
  FitDepth();
  m_context->SelectRectangle(ViewPixel(r.topLeft()), ViewPixel(r.bottomRight()), m_view,
                             toggle ? AIS_SelectionScheme_XOR : AIS_SelectionScheme_Replace);
  Changed();
  emit selected(SelectedTags());
}

void ModelView3d::SelectAt(const QPoint& pixel, bool toggle) {
  if (m_view.IsNull()) return;
  const bool moved = Detect(pixel);
  m_context->SelectDetected(toggle ? AIS_SelectionScheme_XOR : AIS_SelectionScheme_Replace);
  Changed();
  const std::vector<ObjectTag> tags = SelectedTags();
  if (moved) {
    const QPointer<ModelView3d> alive(this);
    emit hovered(m_hovered);
    if (alive.isNull()) return;
  }
  emit selected(tags);
}

void ModelView3d::ShowSelected(const std::vector<ObjectTag>& tags) {
  if (m_view.IsNull() || m_filter.IsNull()) return;
  m_context->ClearSelected(Standard_False);
  // Straight into the context's selection: SetSelected and
  // AddOrRemoveSelected ask the filters, and a row of the table is shown
  // whatever the switches say.
  const Handle(AIS_Selection)& selection = m_context->Selection();
  std::unordered_set<ObjectTag> seen;
  for (const ObjectTag tag : tags) {
    if (!seen.insert(tag).second) continue;
    const Handle(SelectMgr_EntityOwner) owner = m_filter->OwnerOf(tag);
    if (!owner.IsNull()) selection->AddSelect(owner);
  }
  m_context->HilightSelected(Standard_False);
  Changed();
}

ObjectTag ModelView3d::HoveredTag() const { return m_filter.IsNull() ? 0 : m_filter->DetectedTag(m_context); }

std::vector<ObjectTag> ModelView3d::SelectedTags() const {
  return m_filter.IsNull() ? std::vector<ObjectTag>() : m_filter->SelectedTags(m_context);
}

void ModelView3d::Changed() {
  m_dirty = true;
  update();
}

void ModelView3d::Render() {
  m_dirty = false;
  const QSize size = DeviceSize(*this);
  Image_PixMap pixels;
  V3d_ImageDumpOptions options;
  options.Width = size.width();
  options.Height = size.height();
  options.BufferType = Graphic3d_BT_RGB;
  options.ToAdjustAspect = Standard_True;
  ++m_renders;
  if (!m_view->ToPixMap(pixels, options) || pixels.IsEmpty()) {
    m_image = QImage();
    return;
  }
  const auto width = static_cast<int>(pixels.Width());
  const auto height = static_cast<int>(pixels.Height());
  QImage image(width, height, QImage::Format_RGB888);
  const bool rgb = pixels.Format() == Image_Format_RGB;
  for (int y = 0; y < height; ++y) {
    // Row() counts from the top whichever way the kernel keeps the rows.
    const auto row = static_cast<Standard_Size>(y);
    uchar* line = image.scanLine(y);
    if (rgb) {
      std::memcpy(line, pixels.Row(row), static_cast<std::size_t>(width) * 3);
      continue;
    }
    uchar* out = line;
    for (int x = 0; x < width; ++x) {
      const Quantity_ColorRGBA color = pixels.PixelColor(x, static_cast<Standard_Integer>(row));
      const NCollection_Vec3<float> c = color.GetRGB().Rgb();
      for (const float channel : {c.r(), c.g(), c.b()})
        *out++ = static_cast<uchar>(std::clamp(channel * 255.0F, 0.0F, 255.0F));
    }
  }
  image.setDevicePixelRatio(devicePixelRatioF());
  m_image = std::move(image);
}

void ModelView3d::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (m_view.IsNull()) {
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().placeholderText().color());
    painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, m_whyNot);
    return;
  }
  if (m_dirty) Render();
  if (m_image.isNull()) {
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, tr("The kernel's view could not be drawn."));
  } else {
    painter.drawImage(QPoint(0, 0), m_image);
  }
  if (m_drag == Drag::Band) {
    painter.setPen(QPen(QColor(0x20, 0x50, 0xc0), 1, Qt::DashLine));
    painter.setBrush(QColor(0x40, 0x70, 0xe0, 0x30));
    painter.drawRect(m_band.normalized());
  }
  // What the cursor is over, and how much is selected.
  QString caption = m_hovered == 0 ? QString() : tr("hover: %1").arg(m_namer(m_hovered));
  const int selectedCount = m_context->NbSelected();
  if (selectedCount > 0) {
    caption += (caption.isEmpty() ? QString() : QStringLiteral("   ")) +
               (selectedCount == 1 ? tr("1 selected") : tr("%1 selected").arg(selectedCount));
  }
  if (!caption.isEmpty()) {
    const QRect band(0, height() - fontMetrics().height() - 8, width(), fontMetrics().height() + 8);
    painter.fillRect(band, QColor(255, 255, 255, 200));
    painter.setPen(Qt::black);
    painter.drawText(band.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
  }
}

void ModelView3d::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Resized();
}

void ModelView3d::Resized() {
  if (m_view.IsNull()) return;
  const QSize size = DeviceSize(*this);
  if (m_window->SetSize(size.width(), size.height())) m_view->MustBeResized();
  if (m_fitPending) Fit();
  Changed();
}

void ModelView3d::mousePressEvent(QMouseEvent* event) {
  if (m_view.IsNull()) return;
  const QPoint at = event->position().toPoint();
  m_pressAt = at;
  m_lastAt = at;
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  if (event->button() == Qt::LeftButton) {
    m_drag = Drag::Pending;
  } else if (event->button() == Qt::MiddleButton && !shift) {
    m_drag = Drag::Rotate;
    const Graphic3d_Vec2i p = ViewPixel(at);
    m_view->StartRotation(p.x(), p.y());
  } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
    m_drag = Drag::Pan;
  }
}

void ModelView3d::mouseMoveEvent(QMouseEvent* event) {
  if (m_view.IsNull()) return;
  const QPoint at = event->position().toPoint();
  m_cursor = at;
  m_hasCursor = true;
  switch (m_drag) {
    case Drag::None:
      HoverAt(at);
      return;
    case Drag::Pending:
      if ((at - m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
      m_drag = Drag::Band;
      [[fallthrough]];
    case Drag::Band:
      m_band = QRect(m_pressAt, at);
      update();
      return;
    case Drag::Rotate: {
      m_fitPending = false;
      const Graphic3d_Vec2i p = ViewPixel(at);
      m_view->Rotation(p.x(), p.y());
      break;
    }
    case Drag::Pan: {
      m_fitPending = false;
      const Graphic3d_Vec2i from = ViewPixel(m_lastAt);
      const Graphic3d_Vec2i to = ViewPixel(at);
      m_view->Pan(to.x() - from.x(), from.y() - to.y());
      break;
    }
  }
  m_lastAt = at;
  Changed();
}

void ModelView3d::mouseReleaseEvent(QMouseEvent* event) {
  if (m_view.IsNull()) return;
  const Drag drag = m_drag;
  m_drag = Drag::None;
  const bool toggle = (event->modifiers() & Qt::ShiftModifier) != 0;
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton && drag == Drag::Band) {
    SelectBox(QRect(m_pressAt, at), toggle);
  } else if (event->button() == Qt::LeftButton && drag == Drag::Pending) {
    SelectAt(at, toggle);
  } else if (drag == Drag::Rotate || drag == Drag::Pan) {
    HoverAt(at);  // the model moved under the cursor
  }
}

void ModelView3d::mouseDoubleClickEvent(QMouseEvent* event) {
  if (m_view.IsNull()) return;
  if (event->button() == Qt::MiddleButton) {
    Fit();
    HoverAt(event->position().toPoint());
    return;
  }
  // A second click of a double click selects as the first did.
  mousePressEvent(event);
}

void ModelView3d::wheelEvent(QWheelEvent* event) {
  if (m_view.IsNull()) return;
  const QPoint at = event->position().toPoint();
  const Graphic3d_Vec2i p = ViewPixel(at);
  // An eighth of a degree per unit; 15 degrees a notch: 15 pixels of the
  // kernel's zoom drag.
  const int step = event->angleDelta().y() / 8;
  if (step == 0) return;
  m_fitPending = false;
  m_view->StartZoomAtPoint(p.x(), p.y());
  m_view->ZoomAtPoint(p.x(), p.y(), p.x() + step, p.y() + step);
  HoverAt(at);
  event->accept();
}

void ModelView3d::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  m_hasCursor = false;
  if (m_view.IsNull() || m_drag != Drag::None) return;
  m_context->ClearDetected(Standard_False);
  const bool moved = m_hovered != 0;
  m_hovered = 0;
  Changed();
  if (moved) emit hovered(0);
}

ModelView3d* AttachModelView3d(PanelWindow& window) {
  auto* view = new ModelView3d;
  window.SetModelView(view, ModelView3d::tr("3D view (left: select, drag: box; middle: rotate; right: pan)"));
  if (!view->IsAvailable()) {
    window.Note(view->WhyNot());
    return view;
  }
  view->SetNamer([&window](ObjectTag tag) { return window.ObjectName(tag); });
  view->ShowModel();
  QObject::connect(view, &ModelView3d::selected, &window,
                   [&window](const std::vector<ObjectTag>& tags) { window.SelectTags(tags); });
  QObject::connect(&window, &PanelWindow::tagsSelected, view,
                   [view](const std::vector<ObjectTag>& tags) { view->ShowSelected(tags); });
  view->ShowSelected(window.SelectedTags());
  return view;
}

}  // namespace panel
