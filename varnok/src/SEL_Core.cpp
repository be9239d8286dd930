// The library's core, defined (SEL_Core.h declares it): every process-wide
// object of the library, created at load in this order (the hash key, the
// core, the detached key, the localisation registrant) and destroyed at
// unload in reverse (the core; the others need nothing), the operations that
// open, close and tell a change, and the diagnostic procedures.
#include <varnok/SEL_PickView.h>

#include <exception>

#include "SEL_Core.h"
#include "SEL_Diagnostics.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <random>

namespace KVR::SEL {

namespace detail {

Key NewKey() noexcept {
  // A stream from the clocks and an address, folded into every word: it alone
  // keys the hash should the random device fail (or give the same words in
  // every run, as some do).
  std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&state));
  const auto next = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  Key key{};
  try {
    std::random_device device;
    const auto draw = [&device] { return (std::uint64_t{device()} << 32) ^ device(); };
    for (std::uint32_t& word : key.nh) word = device() ^ static_cast<std::uint32_t>(next());
    key.sip = {draw() ^ next(), draw() ^ next()};
  } catch (...) {
    for (std::uint32_t& word : key.nh) word = static_cast<std::uint32_t>(next());
    key.sip = {next(), next()};
  }
  CompletePadding(key);
  return key;
}

// Drawn before the core below is built; it needs nothing at unload.
const Key g_key = NewKey();

// The core, built after the hash key; its destruction is scheduled as soon
// as it is built, and the registrant below is built after it.
bool g_alive = false;
Core g_core;

Core::Core() { g_alive = true; }

Core::~Core() {
  g_alive = false;
  Memory::CppMemory::free(changes.slots);
}

namespace {
// Built in storage of its own and never destroyed: host statics finalised
// after this library's compare their keys with it.
alignas(UString) unsigned char g_detachedKeyStorage[sizeof(UString)];
const UString* const g_detachedKey = new (g_detachedKeyStorage) UString();
}  // namespace

const UString& DetachedKey() noexcept { return *g_detachedKey; }

}  // namespace detail

namespace {
// The registrant is built in storage of its own and never destroyed, so
// nothing is scheduled for it at unload, whatever its type's destructor.
alignas(System::L10N::LibraryRegistrant) unsigned char g_registrantStorage[sizeof(System::L10N::LibraryRegistrant)];
const System::L10N::LibraryRegistrant* const g_registrant =
    new (g_registrantStorage) System::L10N::LibraryRegistrant("libvarnok");

// A text from SM_sprintf, released when it leaves scope.
struct FormattedText {
  char* text;
  ~FormattedText() { SM_free(text); }
};

constexpr const char* kAnnotationMarker = "## ## ## ## ## GIT_DBG_ANOTE ## ## ## ## ##";
constexpr int kAnnotationCode = 12;
constexpr int kReportKind = 1;
constexpr int kReportChannel = 33;

// The first two steps of the diagnostic gate: the interface, or null when
// checking is off or there is none. Nothing of the host has run yet.
System::ILibRzui* FindInterface() {
  if (!detail::CheckingOn()) return nullptr;
  return System::GetILibRzui(false);
}

// The last step of the gate: whether one of the state queries is true. These
// are the first calls into the host: whatever texts the procedure needs from
// the library's state are copied before.
bool GateOpens(System::ILibRzui* ui) { return ui->FirstStateQuery() || ui->SecondStateQuery(); }

}  // namespace

namespace detail {

void ReportAssertion(const char* file, int line, const char* condition) {
  ERROR_assertion_failed(file, line, "%s", condition);
}

// The interface that answered the gate serves the whole procedure; a callback
// may install another one, but must keep this one alive until it returns.
void AnnotateDuplicate(const char* file, int line, const char* format, const char* id) {
  System::ILibRzui* ui = FindInterface();
  if (ui == nullptr) return;
  const UString text(id);
  if (!GateOpens(ui)) return;
  const FormattedText message{SM_sprintf(format, text.utf8_str())};
  ui->WriteText(kAnnotationMarker, true);
  ui->WriteText(message.text, true);
  ui->SignalCode(kAnnotationCode);
  ERROR_assertion_failed(file, line, "%s", message.text);
}

void ReportLine(const char* format, const char* first, const char* second) {
  System::ILibRzui* ui = FindInterface();
  if (ui == nullptr) return;
  const UString firstText(first != nullptr ? first : "");
  const UString secondText(second != nullptr ? second : "");
  if (!GateOpens(ui)) return;
  const System::OutputDescriptor descriptor = ui->RequestOutputDescriptor(kReportKind, kReportChannel);
  if (!ui->IsOutputActive(descriptor)) return;
  // Unused arguments are ignored by the formatter.
  const FormattedText message{SM_sprintf(format, firstText.utf8_str(), secondText.utf8_str())};
  ui->WriteText(message.text, true);
}

// --- Changes ------------------------------------------------------------------

bool CloseChange(bool outer, bool gathering, int uncaught, ReportSource source) noexcept {
  ChangeState& c = g_core.changes;
  --c.depth;
  if (!outer) return false;
  g_core.changeNumber.fetch_add(1, std::memory_order_relaxed);
  c.subject = nullptr;  // it may be a notice's own address
  const bool folded = c.folded;
  c.folded = false;
  if (c.listeners == 0) return false;
  if (c.telling) {
    c.resetPending = true;
    return false;
  }
  if (folded) {
    Tell(Change::Kind::Reset, nullptr, nullptr, source);
    return false;
  }
  return gathering && std::uncaught_exceptions() <= uncaught;
}

namespace {

void ReportListener(ReportSource source) noexcept {
  if (source == ReportSource::Element) {
    ReportElementListenerThrew();
  } else {
    ReportItemListenerThrew();
  }
}

}  // namespace

void CompactListeners() noexcept {
  ChangeState& c = g_core.changes;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < c.slotCount; ++i) {
    if (c.slots[i].fn != nullptr) c.slots[kept++] = c.slots[i];
  }
  c.slotCount = kept;
  if (c.slotCount == 0) {
    Memory::CppMemory::free(c.slots);
    c.slots = nullptr;
    c.slotCapacity = 0;
  }
}

void Tell(Change::Kind kind, const char* id, const UStringSet* ids, ReportSource source, bool construction) noexcept {
  ChangeState& c = g_core.changes;
  if (c.telling) {
    c.resetPending = true;
    return;
  }
  c.telling = true;
  if (construction) ++c.constructionsTold;
  Change change{kind, id, ids, g_core.changeNumber.load(std::memory_order_relaxed)};
  for (;;) {
    // Listeners added meanwhile come after `count`; the slots may move, so
    // each one is read afresh.
    const std::size_t count = c.slotCount;
    for (std::size_t i = 0; i < count; ++i) {
      const ListenerSlot slot = c.slots[i];
      if (slot.fn == nullptr) continue;
      try {
        slot.fn(change, slot.context);
      } catch (...) {
        ReportListener(source);
      }
    }
    if (!c.resetPending || c.listeners == 0) break;
    c.resetPending = false;
    change = Change{Change::Kind::Reset, nullptr, nullptr, g_core.changeNumber.load(std::memory_order_relaxed)};
  }
  if (construction) --c.constructionsTold;
  c.resetPending = false;
  c.telling = false;
  CompactListeners();
}

bool TellWatching(const void* watched, Change::Kind kind, const char* id, const UStringSet* ids, ReportSource source,
                  bool construction) noexcept {
  ChangeState& c = g_core.changes;
  c.watched = watched;
  Tell(kind, id, ids, source, construction);
  const bool alive = c.watched == watched;
  c.watched = nullptr;
  return alive;
}

}  // namespace detail
}  // namespace KVR::SEL
