// Uses every service of the platform contract once, and nothing else, so
// that the symbols it leaves undefined are the contract's services as a
// header turns them into symbols. .ci/contract.sh compiles it against
// platforms/contract alone (so it can use nothing beyond the contract) and
// against the header libvarnok is built with, builds each into a shared
// object that names the services it needs, checks that the stand-in platform
// defines all of them, and allows libvarnok.so to need those and no other
// symbols of the platform. Never run.
#include <kvr/SystemServices.h>

#include <utility>

namespace {

// A host's UI interface, which defines the interface's operations and so
// needs its destructor and its type information.
class ProbeUi : public KVR::System::ILibRzui {
 public:
  void WriteText(const char*, bool) override {}
  KVR::System::OutputDescriptor RequestOutputDescriptor(int kind, int channel) override {
    return KVR::System::OutputDescriptor(kind, channel);
  }
  bool IsOutputActive(const KVR::System::OutputDescriptor&) override { return false; }
  void SignalCode(int) override {}
  bool SecondStateQuery() override { return false; }
  bool FirstStateQuery() override { return false; }
};

}  // namespace

// Exported, so that none of it is dropped. The returned value keeps every
// call's result in use.
__attribute__((visibility("default"))) long VarnokContractProbe(const char* text, ObjectTag tag);

long VarnokContractProbe(const char* text, ObjectTag tag) {
  long used = 0;

  // UString: every constructor, both assignments, the destructor, the
  // queries, the comparator and equality.
  KVR::UString empty;
  KVR::UString given(text);
  KVR::UString copied(given);
  KVR::UString moved(std::move(copied));
  empty = given;
  copied = std::move(moved);
  copied.assign(text);
  used += copied.utf8_str()[0];
  used += static_cast<long>(given.hash_value());
  used += KVR::UString::BytewiseComparator()(empty, given) ? 1 : 0;
  used += empty == given ? 1 : 0;

  // CppMemory, both forms of each call, and the allocator over it.
  KVR::Memory::CppMemory::free(KVR::Memory::CppMemory::allocate(8));
  KVR::Memory::CppMemory::free(KVR::Memory::CppMemory::allocate(8, 1), 1);
  KVR::vector<KVR::UString> strings;
  strings.push_back(given);
  used += static_cast<long>(strings.size());

  // The class tree and the object queries.
  used += KVR::OM::IsSubClass(1, 2) ? 1 : 0;
  if (const auto* record = static_cast<const KVR::OM::ObjectRecord*>(TAG_ask_pointer_of_tag(tag))) {
    used += record->objectClass;
  }
  used += OCC_is_occurrence(tag) ? 1 : 0;
  used += static_cast<long>(OCC_ask_prototype_of_occ(tag));

  // The UI interface, output descriptors and localisation.
  if (KVR::System::ILibRzui* ui = KVR::System::GetILibRzui(false)) {
    KVR::System::OutputDescriptor first = ui->RequestOutputDescriptor(1, 33);
    KVR::System::OutputDescriptor second(std::move(first));
    first = std::move(second);
    used += first.kind() + first.channel() + (first.storage() != nullptr ? 1 : 0);
  }
  ProbeUi ui;
  used += ui.FirstStateQuery() ? 1 : 0;
  static const KVR::System::L10N::LibraryRegistrant registrant("probe");

  // Formatting, assertion reports and the checking level.
  char* formatted = SM_sprintf("%s", text);
  SM_free(formatted);
  if (MACH__checking_level > 0) ERROR_assertion_failed(__FILE__, __LINE__, "%s", text);
  return used;
}
