// Counted storage and the string's out-of-line parts.
#include <kvr/Platform.h>

#include <cstdlib>

namespace KVR::Memory {
namespace {

// Each block carries a header in front of the caller's storage that records
// the requested size, so LiveBytes can be kept exact.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

struct Counters {
  std::size_t liveBlocks = 0;
  std::size_t liveBytes = 0;
  std::uint64_t total = 0;
  std::uint64_t failCountdown = 0;  // 0: no failure armed
};

Counters& counters() noexcept {
  static Counters c;
  return c;
}

}  // namespace

void* CppMemory::allocate(std::size_t size) {
  Counters& c = counters();
  if (c.failCountdown != 0 && --c.failCountdown == 0) throw std::bad_alloc();
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) throw std::bad_alloc();
  void* raw = std::malloc(sizeof(BlockHeader) + size);
  if (raw == nullptr) throw std::bad_alloc();
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  ++c.liveBlocks;
  c.liveBytes += size;
  ++c.total;
  return header + 1;
}

void* CppMemory::allocate(std::size_t size, int /*hint*/) { return allocate(size); }

void CppMemory::free(void* p) {
  if (p == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
  Counters& c = counters();
  --c.liveBlocks;
  c.liveBytes -= header->size;
  std::free(header);
}

void CppMemory::free(void* p, int /*hint*/) { free(p); }

std::size_t CppMemory::LiveBlocks() { return counters().liveBlocks; }
std::uint64_t CppMemory::TotalAllocations() { return counters().total; }
std::size_t CppMemory::LiveBytes() { return counters().liveBytes; }
void CppMemory::FailNthAllocation(std::uint64_t n) { counters().failCountdown = n; }

}  // namespace KVR::Memory

namespace KVR {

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
