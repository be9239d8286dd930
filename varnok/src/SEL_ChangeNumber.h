// The change number of the library (private): one process-wide counter that
// every operation able to change a pick verdict advances before it changes
// anything, so a change that fails half-way still counts. PickView reads it
// to tell whether a view still describes the current state.
#ifndef VARNOK_SEL_CHANGENUMBER_H
#define VARNOK_SEL_CHANGENUMBER_H

#include <atomic>
#include <cstdint>

namespace KVR::SEL::changes {

// Defined in SEL_PickView.cpp. Written on the host's thread only; read from
// any thread.
extern std::atomic<std::uint64_t> g_changeNumber;

inline void NoteChange() noexcept { g_changeNumber.fetch_add(1, std::memory_order_relaxed); }

}  // namespace KVR::SEL::changes

#endif  // VARNOK_SEL_CHANGENUMBER_H
