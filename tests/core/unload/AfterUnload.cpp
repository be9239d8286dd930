// Destroys a host's elements and items after libvarnok's process-wide
// objects are gone, as a host library that is finalised after it would.
//
// The library comes in with dlopen (through the host library UnloadHelper),
// after this program registered its exit handler; at exit the library's
// statics, registered later, are destroyed first, and then the handler
// destroys the objects. It prints what it destroyed and how many CppMemory
// blocks are left (the registries gave theirs back at unload, the objects
// give back their own).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Build = void* (*)();
using Destroy = int (*)(void*);
using LiveBlocks = unsigned long (*)();

Destroy g_destroy = nullptr;
LiveBlocks g_liveBlocks = nullptr;
void* g_objects = nullptr;

void DestroyAfterUnload() {
  if (g_objects == nullptr) return;
  const int count = g_destroy(g_objects);
  std::printf("destroyed %d objects after unload; %lu CppMemory blocks left\n", count, g_liveBlocks());
  std::fflush(stdout);
}

}  // namespace

int main() {
  if (std::atexit(DestroyAfterUnload) != 0) return 3;
  void* helper = dlopen(VARNOK_UNLOAD_HELPER, RTLD_NOW);
  if (helper == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const auto build = reinterpret_cast<Build>(dlsym(helper, "varnok_unload_build"));
  g_destroy = reinterpret_cast<Destroy>(dlsym(helper, "varnok_unload_destroy"));
  g_liveBlocks = reinterpret_cast<LiveBlocks>(dlsym(helper, "varnok_unload_live_blocks"));
  if (build == nullptr || g_destroy == nullptr || g_liveBlocks == nullptr) return 2;
  g_objects = build();
  std::printf("built; exiting\n");
  return 0;
}
