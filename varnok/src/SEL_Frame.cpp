// The library frame: the process-wide objects, created at load in this order
// (the hash key, the registries object, the localisation registrant) and
// destroyed at unload in reverse, and the diagnostic procedures.
#include "SEL_ClassRegistry.h"
#include "SEL_Diagnostics.h"
#include "SEL_Registries.h"

#include <chrono>
#include <cstdint>
#include <new>
#include <random>

namespace KVR::SEL {

namespace idhash {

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

// Drawn before the registries below are built; it needs nothing at unload.
const Key g_key = NewKey();

}  // namespace idhash

namespace detail {

// Built in this translation unit after the hash key, so in this order; its
// destruction is scheduled as soon as it is built, and the registrant below
// is built after it. See SEL_Registries.h for its members.
bool g_registriesAlive = false;
AllRegistries g_allRegistries;
Registries& g_registries = g_allRegistries;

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
  if (!diag::CheckingOn()) return nullptr;
  return System::GetILibRzui(false);
}

// The last step of the gate: whether one of the state queries is true. These
// are the first calls into the host: whatever texts the procedure needs from
// the library's state are copied before.
bool GateOpens(System::ILibRzui* ui) { return ui->FirstStateQuery() || ui->SecondStateQuery(); }

}  // namespace

namespace diag {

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

}  // namespace diag
}  // namespace KVR::SEL
