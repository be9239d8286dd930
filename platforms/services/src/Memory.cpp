// Counted storage and the string's out-of-line parts.
#include <kvr/ServiceControls.h>

#include "ServicesState.h"

#include <atomic>
#include <cstdlib>

namespace KVR::Memory {
namespace {

// Each block carries a header in front of the caller's storage that records
// the requested size, so LiveBytes can be kept exact.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

using Counters = System::detail::ServicesState::Memory;

Counters& counters() noexcept { return System::detail::TheState().memory; }

// Whether the armed failure is due now; counts this allocation down.
bool FailureDue(Counters& c) noexcept {
  std::uint64_t n = c.failCountdown.load(std::memory_order_relaxed);
  while (n != 0) {
    if (c.failCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
  }
  return false;
}

}  // namespace

void* CppMemory::allocate(std::size_t size) {
  Counters& c = counters();
  if (FailureDue(c)) throw std::bad_alloc();
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) throw std::bad_alloc();
  void* raw = std::malloc(sizeof(BlockHeader) + size);
  if (raw == nullptr) throw std::bad_alloc();
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  c.liveBytes.fetch_add(size, std::memory_order_relaxed);
  c.total.fetch_add(1, std::memory_order_relaxed);
  return header + 1;
}

void* CppMemory::allocate(std::size_t size, int hint) {
  counters().lastHint.store(hint, std::memory_order_relaxed);
  return allocate(size);
}

void CppMemory::free(void* p) {
  if (p == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
  Counters& c = counters();
  c.liveBytes.fetch_sub(header->size, std::memory_order_relaxed);
  c.freed.fetch_add(1, std::memory_order_relaxed);
  std::free(header);
}

void CppMemory::free(void* p, int hint) {
  counters().lastHint.store(hint, std::memory_order_relaxed);
  free(p);
}

std::size_t CppMemory::LiveBlocks() {
  const Counters& c = counters();
  const std::uint64_t freed = c.freed.load(std::memory_order_relaxed);
  return static_cast<std::size_t>(c.total.load(std::memory_order_relaxed) - freed);
}
std::uint64_t CppMemory::TotalAllocations() { return counters().total.load(std::memory_order_relaxed); }
std::size_t CppMemory::LiveBytes() { return counters().liveBytes.load(std::memory_order_relaxed); }
void CppMemory::FailNthAllocation(std::uint64_t n) { counters().failCountdown.store(n, std::memory_order_relaxed); }

int CppMemory::LastHint() noexcept { return counters().lastHint.load(std::memory_order_relaxed); }

}  // namespace KVR::Memory

namespace KVR {

namespace {
std::uint64_t Mix(std::uint64_t x) noexcept {
  x *= 0xBF58476D1CE4E5B9ull;
  return x ^ (x >> 31);
}
}  // namespace

std::uint32_t HashBytes(const char* data, std::size_t size) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = 0x243F6A8885A308D3ull ^ (size * kMul);
  while (size >= 8) {
    std::uint64_t w;
    std::memcpy(&w, data, 8);
    h = Mix(h ^ w);
    data += 8;
    size -= 8;
  }
  if (size > 0) {
    std::uint64_t w = 0;
    if (size >= 4) {
      std::uint32_t a, b;
      std::memcpy(&a, data, 4);
      std::memcpy(&b, data + size - 4, 4);
      w = (std::uint64_t{a} << 32) | b;
    } else {
      w = (std::uint64_t{static_cast<unsigned char>(data[0])} << 16) |
          (std::uint64_t{static_cast<unsigned char>(data[size >> 1])} << 8) |
          static_cast<unsigned char>(data[size - 1]);
    }
    h = Mix(h ^ w);
  }
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::uint32_t UString::hash_value() const noexcept { return HashBytes(m_data, m_size); }

void UString::assign(const char* text, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  if (size <= kInlineCapacity) {
    // Copy first: `text` may point into this string.
    char buffer[kInlineCapacity + 1];
    if (size) std::memcpy(buffer, text, size);
    release();
    m_data = m_inline;
    m_capacity = 0;
    if (size) std::memcpy(m_inline, buffer, size);
  } else if (!is_inline() && size <= m_capacity) {
    std::memmove(m_data, text, size);
  } else {
    char* fresh = static_cast<char*>(Memory::CppMemory::allocate(size + 1));
    std::memcpy(fresh, text, size);
    release();
    m_data = fresh;
    m_capacity = static_cast<std::uint32_t>(size);
  }
  m_size = static_cast<std::uint32_t>(size);
  m_data[size] = '\0';
}

void UString::steal(UString& other) noexcept {
  if (other.is_inline()) {
    std::memcpy(m_inline, other.m_inline, other.m_size + 1);
    m_data = m_inline;
    m_capacity = 0;
  } else {
    m_data = other.m_data;
    m_capacity = other.m_capacity;
    other.m_data = other.m_inline;
    other.m_capacity = 0;
  }
  m_size = other.m_size;
  other.m_size = 0;
  other.m_inline[0] = '\0';
}

}  // namespace KVR
