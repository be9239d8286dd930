// varnok-demo: a small host that loads libvarnok and shows it at work.
#include <varnok/varnok.h>

#include <cstdio>

namespace {

// A console UI interface: diagnostics are marked apart from the program's own
// lines.
class ConsoleUi : public KVR::System::ILibRzui {
 public:
  void WriteText(const char* text, bool) override { std::printf("  | ui: %s\n", text); }
  KVR::System::OutputDescriptor RequestOutputDescriptor(int kind, int channel) override { return {kind, channel}; }
  bool IsOutputActive(const KVR::System::OutputDescriptor&) override { return true; }
  void SignalCode(int code) override { std::printf("  | ui: code %d\n", code); }
  bool SecondStateQuery() override { return false; }
  bool FirstStateQuery() override { return true; }
};

void PrintRegistered() {
  std::printf("registered elements:");
  for (const KVR::UString& id : *KVR::SEL::FilterElement::GetRegisteredIdList()) std::printf(" %s", id.utf8_str());
  std::printf("\n");
}

}  // namespace

int main() {
  ConsoleUi ui;
  KVR::System::SetILibRzui(&ui);
  KVR::System::SetAssertionHandler([](const char* file, int line, const char* message) {
    std::printf("  | assertion: %s (%s:%d)\n", message, file, line);
  });
  MACH__checking_level = 1;

  KVR::SEL::ObjectClassFE solid("SolidBody", 10);
  KVR::SEL::ObjectClassFE sheet("SheetBody", 11);
  KVR::SEL::FilterGroup bodies("AllBodies", KVR::SEL::UStringSet{"SolidBody", "SheetBody"});
  PrintRegistered();

  std::printf("registering \"SolidBody\" a second time:\n");
  KVR::SEL::ObjectClassFE again("SolidBody", 12);
  std::printf("\"SolidBody\" is still the first element: %s\n",
              KVR::SEL::FilterElement::GetRegisteredFilter("SolidBody") == &solid ? "yes" : "no");

  KVR::SEL::FilterList list("AllBodies");
  std::printf("the list made from \"AllBodies\" holds %d ids:", list.GetSize());
  for (int i = 0; i < list.GetSize(); ++i) std::printf(" %s", list.GetAt(i));
  std::printf("\n");
  KVR::System::SetILibRzui(nullptr);
  return 0;
}
