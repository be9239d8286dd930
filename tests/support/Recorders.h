// Recorders and guards shared by the tests.
#ifndef VARNOK_TESTS_RECORDERS_H
#define VARNOK_TESTS_RECORDERS_H

#include <kvr/Platform.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace varnok_test {

// An ILibRzui that records every call, in order, as a line of text:
//   "WriteText(<text>)"  "RequestOutputDescriptor(1,33)"  "IsOutputActive"
//   "SignalCode(12)"     "SecondStateQuery"              "FirstStateQuery"
// Its answers are set through the public members.
class RecordingUi : public KVR::System::ILibRzui {
 public:
  bool firstAnswer = true;
  bool secondAnswer = false;
  bool outputActive = true;
  bool descriptorWithStorage = true;  // hand out descriptors that own storage

  std::vector<std::string> calls;
  std::vector<std::string> texts;  // the texts of WriteText only
  int descriptorsHandedOut = 0;

  void WriteText(const char* text, bool flag) override {
    calls.push_back(std::string("WriteText(") + (text ? text : "<null>") + (flag ? ")" : ",false)"));
    texts.emplace_back(text ? text : "<null>");
  }
  KVR::System::OutputDescriptor RequestOutputDescriptor(int kind, int channel) override {
    calls.push_back("RequestOutputDescriptor(" + std::to_string(kind) + "," + std::to_string(channel) + ")");
    ++descriptorsHandedOut;
    void* storage = descriptorWithStorage ? KVR::Memory::CppMemory::allocate(16) : nullptr;
    return KVR::System::OutputDescriptor(kind, channel, storage);
  }
  bool IsOutputActive(const KVR::System::OutputDescriptor&) override {
    calls.emplace_back("IsOutputActive");
    return outputActive;
  }
  void SignalCode(int code) override { calls.push_back("SignalCode(" + std::to_string(code) + ")"); }
  bool SecondStateQuery() override {
    calls.emplace_back("SecondStateQuery");
    return secondAnswer;
  }
  bool FirstStateQuery() override {
    calls.emplace_back("FirstStateQuery");
    return firstAnswer;
  }
  void Clear() {
    calls.clear();
    texts.clear();
  }
};

// A RecordingUi that, after recording each call, hands it to `onCall` (when
// set) as the line it recorded: host code that may change the library or
// throw from inside any of the interface's operations.
class CallbackUi : public RecordingUi {
 public:
  std::function<void(const std::string& call)> onCall;

  void WriteText(const char* text, bool flag) override {
    RecordingUi::WriteText(text, flag);
    Notify();
  }
  KVR::System::OutputDescriptor RequestOutputDescriptor(int kind, int channel) override {
    KVR::System::OutputDescriptor d = RecordingUi::RequestOutputDescriptor(kind, channel);
    Notify();
    return d;
  }
  bool IsOutputActive(const KVR::System::OutputDescriptor& d) override {
    const bool active = RecordingUi::IsOutputActive(d);
    Notify();
    return active;
  }
  void SignalCode(int code) override {
    RecordingUi::SignalCode(code);
    Notify();
  }
  bool SecondStateQuery() override {
    const bool answer = RecordingUi::SecondStateQuery();
    Notify();
    return answer;
  }
  bool FirstStateQuery() override {
    const bool answer = RecordingUi::FirstStateQuery();
    Notify();
    return answer;
  }

 private:
  void Notify() {
    if (!onCall) return;
    const std::string call = calls.back();  // onCall may record more calls
    onCall(call);
  }
};

// One report of ERROR_assertion_failed.
struct Assertion {
  std::string file;
  int line;
  std::string message;
};

// Installs an assertion handler that records every report; restores the
// previous handler when it goes.
class AssertionRecorder {
 public:
  AssertionRecorder()
      : m_previous(KVR::System::SetAssertionHandler([this](const char* file, int line, const char* message) {
          reports.push_back({file ? file : "", line, message ? message : ""});
        })) {}
  ~AssertionRecorder() { KVR::System::SetAssertionHandler(std::move(m_previous)); }
  AssertionRecorder(const AssertionRecorder&) = delete;
  AssertionRecorder& operator=(const AssertionRecorder&) = delete;

  // The messages alone, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const Assertion& a : reports) out.push_back(a.message);
    return out;
  }
  void Clear() { reports.clear(); }

  std::vector<Assertion> reports;

 private:
  KVR::System::AssertionHandler m_previous;
};

// Installs an assertion handler for a scope; restores the previous one.
class ScopedAssertionHandler {
 public:
  explicit ScopedAssertionHandler(KVR::System::AssertionHandler handler)
      : m_previous(KVR::System::SetAssertionHandler(std::move(handler))) {}
  ~ScopedAssertionHandler() { KVR::System::SetAssertionHandler(std::move(m_previous)); }
  ScopedAssertionHandler(const ScopedAssertionHandler&) = delete;
  ScopedAssertionHandler& operator=(const ScopedAssertionHandler&) = delete;

 private:
  KVR::System::AssertionHandler m_previous;
};

// Sets the checking level for a scope.
class ScopedCheckingLevel {
 public:
  explicit ScopedCheckingLevel(int level) : m_previous(MACH__checking_level) { MACH__checking_level = level; }
  ~ScopedCheckingLevel() { MACH__checking_level = m_previous; }
  ScopedCheckingLevel(const ScopedCheckingLevel&) = delete;
  ScopedCheckingLevel& operator=(const ScopedCheckingLevel&) = delete;

 private:
  int m_previous;
};

// Installs a UI interface (or none) for a scope.
class ScopedUi {
 public:
  explicit ScopedUi(KVR::System::ILibRzui* ui) : m_previous(KVR::System::SetILibRzui(ui)) {}
  ~ScopedUi() { KVR::System::SetILibRzui(m_previous); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  KVR::System::ILibRzui* m_previous;
};

}  // namespace varnok_test

#endif  // VARNOK_TESTS_RECORDERS_H
