// A host that leaves an element, a group, an item, a cache-clearing function
// and its UI interface with the library when it ends, with checking on.
// Unloading the library (after main returns) must call none of that code and
// destroy none of those objects. Every piece of host code here ends the
// process with a status of its own if it runs after main has returned, and
// CTest expects status 0. Arguments are ignored.
#include <kvr/ServiceControls.h>
#include <varnok/varnok.h>

#include <cstdio>
#include <cstdlib>

namespace {

using KVR::SEL::FilterGroup;
using KVR::SEL::FilterItem;
using KVR::SEL::ObjectClassFE;
using KVR::System::ILibRzui;
using KVR::System::OutputDescriptor;

enum Status {
  kOk = 0,
  kSetupFailed = 1,
  kElementDestroyed,
  kGroupDestroyed,
  kItemDestroyed,
  kCacheFnCalled,
  kUiCalled
};

// Plain globals: they need no destruction, so they outlast the library.
bool g_mainReturned = false;
int g_cacheCalls = 0;
int g_uiCalls = 0;

void AfterMain(Status status, const char* what) {
  if (!g_mainReturned) return;
  std::fprintf(stderr, "test_Unload: %s after main returned\n", what);
  std::_Exit(status);
}

class HostElement : public ObjectClassFE {
 public:
  HostElement(const char* id, int objectClass) : ObjectClassFE(id, objectClass) {}
  ~HostElement() override { AfterMain(kElementDestroyed, "an element was destroyed"); }
};

class HostGroup : public FilterGroup {
 public:
  HostGroup(const char* id, const char* member) : FilterGroup(id, member) {}
  ~HostGroup() override { AfterMain(kGroupDestroyed, "a group was destroyed"); }
};

class HostItem : public FilterItem {
 public:
  HostItem(const char* id, const char* text) : FilterItem(id, text) {}
  ~HostItem() override { AfterMain(kItemDestroyed, "an item was destroyed"); }
};

void ClearCache() {
  ++g_cacheCalls;
  AfterMain(kCacheFnCalled, "a cache-clearing function was called");
}

// An interface that opens the diagnostic gate and writes nowhere.
class HostUi : public ILibRzui {
 public:
  void WriteText(const char*, bool) override { Called(); }
  OutputDescriptor RequestOutputDescriptor(int kind, int channel) override {
    Called();
    return OutputDescriptor(kind, channel);
  }
  bool IsOutputActive(const OutputDescriptor&) override {
    Called();
    return true;
  }
  void SignalCode(int) override { Called(); }
  bool SecondStateQuery() override {
    Called();
    return true;
  }
  bool FirstStateQuery() override {
    Called();
    return true;
  }

 private:
  static void Called() {
    ++g_uiCalls;
    AfterMain(kUiCalled, "the UI interface was called");
  }
};

// Never deleted; the pointers keep them reachable for the leak checkers
// (volatile, so that the stores to them are kept although nothing reads them).
HostUi* volatile g_ui = nullptr;
HostElement* volatile g_element = nullptr;
HostGroup* volatile g_group = nullptr;
HostItem* volatile g_item = nullptr;

}  // namespace

int main() {
  MACH__checking_level = 1;
  HostUi* ui = new HostUi;
  g_ui = ui;
  KVR::System::SetILibRzui(ui);
  g_element = new HostElement("UnloadElement", 7);
  g_group = new HostGroup("UnloadGroup", "UnloadElement");
  HostItem* item = new HostItem("UnloadItem", "text");
  g_item = item;
  item->AddFilter("UnloadGroup");
  ObjectClassFE::RegisterClearRepInPartCacheFn(&ClearCache);

  // The library reaches all of this while the host runs: the cache function
  // when asked to clear, the interface when it validates.
  ObjectClassFE::ClearAllRepresentedPartCache();
  const int uiCallsBefore = g_uiCalls;
  const bool valid = FilterItem::ValidateItems();
  if (g_cacheCalls != 1 || g_uiCalls == uiCallsBefore || !valid || FilterItem::GetLookupItem("UnloadElement") != item) {
    std::fprintf(stderr, "test_Unload: the host's objects are not set up as expected\n");
    return kSetupFailed;
  }
  std::printf("test_Unload: leaving an element, a group, an item, a cache function and the interface\n");
  g_mainReturned = true;
  return kOk;
}
