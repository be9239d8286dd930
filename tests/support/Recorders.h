// Recorders and guards shared by the tests, the benchmarks and the fuzzing
// harness (compiled once, into varnok_test_support).
#ifndef VARNOK_TESTS_RECORDERS_H
#define VARNOK_TESTS_RECORDERS_H

#include <kvr/ServiceControls.h>
#include <kvr/SystemServices.h>

#include <functional>
#include <string>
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

  void WriteText(const char* text, bool flag) override;
  KVR::System::OutputDescriptor RequestOutputDescriptor(int kind, int channel) override;
  bool IsOutputActive(const KVR::System::OutputDescriptor&) override;
  void SignalCode(int code) override;
  bool SecondStateQuery() override;
  bool FirstStateQuery() override;
  void Clear();
};

// A RecordingUi that, after recording each call, hands it to `onCall` (when
// set) as the line it recorded: host code that may change the library or
// throw from inside any of the interface's operations.
class CallbackUi : public RecordingUi {
 public:
  std::function<void(const std::string& call)> onCall;

  void WriteText(const char* text, bool flag) override;
  KVR::System::OutputDescriptor RequestOutputDescriptor(int kind, int channel) override;
  bool IsOutputActive(const KVR::System::OutputDescriptor& d) override;
  void SignalCode(int code) override;
  bool SecondStateQuery() override;
  bool FirstStateQuery() override;

 private:
  void Notify();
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
  AssertionRecorder();
  ~AssertionRecorder();
  AssertionRecorder(const AssertionRecorder&) = delete;
  AssertionRecorder& operator=(const AssertionRecorder&) = delete;

  // The messages alone, in order.
  std::vector<std::string> Messages() const;
  void Clear() { reports.clear(); }

  std::vector<Assertion> reports;

 private:
  KVR::System::AssertionHandler m_previous;
};

// Installs an assertion handler for a scope; restores the previous one.
class ScopedAssertionHandler {
 public:
  explicit ScopedAssertionHandler(KVR::System::AssertionHandler handler);
  ~ScopedAssertionHandler();
  ScopedAssertionHandler(const ScopedAssertionHandler&) = delete;
  ScopedAssertionHandler& operator=(const ScopedAssertionHandler&) = delete;

 private:
  KVR::System::AssertionHandler m_previous;
};

// Sets the checking level for a scope; Set changes it within the scope.
class ScopedCheckingLevel {
 public:
  explicit ScopedCheckingLevel(int level);
  ~ScopedCheckingLevel();
  ScopedCheckingLevel(const ScopedCheckingLevel&) = delete;
  ScopedCheckingLevel& operator=(const ScopedCheckingLevel&) = delete;
  static void Set(int level);

 private:
  int m_previous;
};

// Installs a UI interface (or none) for a scope.
class ScopedUi {
 public:
  explicit ScopedUi(KVR::System::ILibRzui* ui);
  ~ScopedUi();
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  KVR::System::ILibRzui* m_previous;
};

}  // namespace varnok_test

#endif  // VARNOK_TESTS_RECORDERS_H
