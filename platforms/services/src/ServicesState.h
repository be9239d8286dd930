// The shared services' process-wide state, in one struct: the counted
// memory's counters, the assertion handler, the UI interface and the
// registered localisation modules. ServicesState.cpp defines the one
// instance; Memory.cpp and System.cpp read and change it through TheState().
// (The per-thread service call counts are ServiceCallCounts.h's.)
#ifndef KVR_PLATFORM_SERVICESSTATE_H
#define KVR_PLATFORM_SERVICESSTATE_H

#include <kvr/ServiceControls.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace KVR::System::detail {

struct ServicesState {
  // The counted memory. Safe to update from several threads at once (a view
  // of the library may be released on any thread). Live blocks are the
  // allocations less the frees, so each call updates two counters.
  struct Memory {
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> freed{0};
    std::atomic<std::size_t> liveBytes{0};
    std::atomic<std::uint64_t> failCountdown{0};  // 0: no failure armed
    std::atomic<int> lastHint{0};                 // of the hinted calls; 0 before the first
  } memory;

  AssertionHandler assertionHandler;        // never empty: the default one writes to stderr
  ILibRzui* ui = nullptr;                   // SetILibRzui's; null: no UI interface
  std::set<std::string> registeredModules;  // LibraryRegistrant's module names

  ServicesState();
};

// Writes "file:line: message" to stderr.
void DefaultAssertionHandler(const char* file, int line, const char* message);

// The one state of the process, built on first use: the services are called
// from other shared objects' static constructors (a library's localisation
// registrant as it loads), which may run before this object's own statics.
ServicesState& TheState() noexcept;

}  // namespace KVR::System::detail

#endif  // KVR_PLATFORM_SERVICESSTATE_H
