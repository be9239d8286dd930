#include "Recorders.h"

#include <utility>

namespace varnok_test {

void RecordingUi::WriteText(const char* text, bool flag) {
  calls.push_back(std::string("WriteText(") + (text ? text : "<null>") + (flag ? ")" : ",false)"));
  texts.emplace_back(text ? text : "<null>");
}

KVR::System::OutputDescriptor RecordingUi::RequestOutputDescriptor(int kind, int channel) {
  calls.push_back("RequestOutputDescriptor(" + std::to_string(kind) + "," + std::to_string(channel) + ")");
  ++descriptorsHandedOut;
  void* storage = descriptorWithStorage ? KVR::Memory::CppMemory::allocate(16) : nullptr;
  return KVR::System::OutputDescriptor(kind, channel, storage);
}

bool RecordingUi::IsOutputActive(const KVR::System::OutputDescriptor&) {
  calls.emplace_back("IsOutputActive");
  return outputActive;
}

void RecordingUi::SignalCode(int code) { calls.push_back("SignalCode(" + std::to_string(code) + ")"); }

bool RecordingUi::SecondStateQuery() {
  calls.emplace_back("SecondStateQuery");
  return secondAnswer;
}

bool RecordingUi::FirstStateQuery() {
  calls.emplace_back("FirstStateQuery");
  return firstAnswer;
}

void RecordingUi::Clear() {
  calls.clear();
  texts.clear();
}

void CallbackUi::WriteText(const char* text, bool flag) {
  RecordingUi::WriteText(text, flag);
  Notify();
}

KVR::System::OutputDescriptor CallbackUi::RequestOutputDescriptor(int kind, int channel) {
  KVR::System::OutputDescriptor d = RecordingUi::RequestOutputDescriptor(kind, channel);
  Notify();
  return d;
}

bool CallbackUi::IsOutputActive(const KVR::System::OutputDescriptor& d) {
  const bool active = RecordingUi::IsOutputActive(d);
  Notify();
  return active;
}

void CallbackUi::SignalCode(int code) {
  RecordingUi::SignalCode(code);
  Notify();
}

bool CallbackUi::SecondStateQuery() {
  const bool answer = RecordingUi::SecondStateQuery();
  Notify();
  return answer;
}

bool CallbackUi::FirstStateQuery() {
  const bool answer = RecordingUi::FirstStateQuery();
  Notify();
  return answer;
}

void CallbackUi::Notify() {
  if (!onCall) return;
  const std::string call = calls.back();  // onCall may record more calls
  onCall(call);
}

AssertionRecorder::AssertionRecorder()
    : m_previous(KVR::System::SetAssertionHandler([this](const char* file, int line, const char* message) {
        reports.push_back({file ? file : "", line, message ? message : ""});
      })) {}

AssertionRecorder::~AssertionRecorder() { KVR::System::SetAssertionHandler(std::move(m_previous)); }

std::vector<std::string> AssertionRecorder::Messages() const {
  std::vector<std::string> out;
  for (const Assertion& a : reports) out.push_back(a.message);
  return out;
}

ScopedAssertionHandler::ScopedAssertionHandler(KVR::System::AssertionHandler handler)
    : m_previous(KVR::System::SetAssertionHandler(std::move(handler))) {}

ScopedAssertionHandler::~ScopedAssertionHandler() { KVR::System::SetAssertionHandler(std::move(m_previous)); }

ScopedCheckingLevel::ScopedCheckingLevel(int level) : m_previous(MACH__checking_level) { MACH__checking_level = level; }

ScopedCheckingLevel::~ScopedCheckingLevel() { MACH__checking_level = m_previous; }

void ScopedCheckingLevel::Set(int level) { MACH__checking_level = level; }

ScopedUi::ScopedUi(KVR::System::ILibRzui* ui) : m_previous(KVR::System::SetILibRzui(ui)) {}

ScopedUi::~ScopedUi() { KVR::System::SetILibRzui(m_previous); }

}  // namespace varnok_test
