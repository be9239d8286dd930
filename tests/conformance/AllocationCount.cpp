// The global allocation functions of the suite's binary, replaced so that
// CountAllocations sees every allocation, from any library of the process:
// over malloc and free, counting while armed.
#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both are constant-initialized, so allocations made during static initialization already find the
// counter disarmed.
std::atomic<bool> g_armed{false};
std::atomic<std::uint64_t> g_count{0};

void* Allocate(std::size_t size) {
  // Relaxed order is enough, as only the total matters and no other data hangs on it. The call is
  // counted before malloc, so a failed one counts too.
  if (g_armed.load(std::memory_order_relaxed)) g_count.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may answer null, which would pass for a failure below.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (g_armed.load(std::memory_order_relaxed)) g_count.fetch_add(1, std::memory_order_relaxed);
  const auto a = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + a - 1) / a * a;
  // Size 20 at alignment 16 becomes 32; size 0 rounds to 0 and takes one whole alignment unit
  // instead.
  void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace varnok::conformance {

CountAllocations::CountAllocations() {
  // Cleared before arming, since the other order could wipe out allocations counted in between.
  // The counter is global, so a second object would clear the first one's count.
  g_count.store(0);
  g_armed.store(true);
}
CountAllocations::~CountAllocations() { g_armed.store(false); }
std::uint64_t CountAllocations::Stop() {
  g_armed.store(false);
  return g_count.load();
}

}  // namespace varnok::conformance

// NOLINTBEGIN(cppcoreguidelines-no-malloc,hicpp-no-malloc)
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // Goes through the same function as the throwing form, so it is counted alike; only the
    // exception becomes null.
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
// Memory from malloc and from aligned_alloc both goes back through free, so the forms below can
// ignore size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
// NOLINTEND(cppcoreguidelines-no-malloc,hicpp-no-malloc)
