// The kernel's reader on a thread of its own, under the checks and the time
// budget (SafeRead.h).
#include "SafeRead.h"

#include <pthread.h>
#include <signal.h>

#include <cfenv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <IFSelect_WorkLibrary.hxx>
#include <Interface_Graph.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Interface_Protocol.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_ProgressIndicator.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <XSControl_WorkSession.hxx>

#include "StepChecks.h"

namespace KVR::Kernel::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the kernel's messages off the process's output while a file is read:
// what matters of them reaches the caller as the load's error.
class QuietKernel {
 public:
  QuietKernel() : m_messenger(Message::DefaultMessenger()), m_printers(m_messenger->Printers()) {
    m_messenger->ChangePrinters().Clear();
  }
  ~QuietKernel() { m_messenger->ChangePrinters() = m_printers; }
  QuietKernel(const QuietKernel&) = delete;
  QuietKernel& operator=(const QuietKernel&) = delete;

 private:
  Handle(Message_Messenger) m_messenger;
  Message_SequenceOfPrinters m_printers;
};

// The kernel's progress points ask it whether to stop: past the deadline,
// yes. Between them nothing can stop the kernel.
class Deadline : public Message_ProgressIndicator {
 public:
  explicit Deadline(Clock::time_point end) : m_end(end) {}
  Standard_Boolean UserBreak() override { return Clock::now() > m_end; }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}

 private:
  Clock::time_point m_end;
};

// A budget of a billion seconds or more is no limit.
Clock::time_point DeadlineOf(double seconds) {
  if (seconds >= 1e9) return Clock::time_point::max();
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string OverBudget(double seconds) {
  char text[96];
  std::snprintf(text, sizeof text, "reading it took longer than its time budget of %g s", seconds);
  return text;
}

struct Job {
  const std::function<std::string()>* work;
  std::string result;
  std::exception_ptr failure;
};

void* RunJob(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  // The faults stay deliverable (a fault that is blocked ends the process);
  // every other signal is for the host's threads.
  sigset_t others;
  sigfillset(&others);
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&others, fault);
  pthread_sigmask(SIG_BLOCK, &others, nullptr);
  // The thread started with its creator's environment; the kernel computes
  // with infinities and NaNs and expects no traps.
  std::fesetenv(FE_DFL_ENV);
  try {
    job.result = (*job.work)();
  } catch (...) {
    job.failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::string OnLoaderThread(const std::function<std::string()>& work) {
  Job job{&work, {}, {}};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return "no thread could be started to read it";
  int started = pthread_attr_setstacksize(&attributes, kLoaderStackBytes);
  pthread_t thread;
  if (started == 0) started = pthread_create(&thread, &attributes, RunJob, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) return std::string("no thread could be started to read it: ") + std::strerror(started);
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
  return job.result;
}

std::string ReadDocument(const char* path, Handle(TDocStd_Document) & document, const LoadOptions& options) {
  const double budget = options.timeBudget;
  if (!(budget >= 0)) return "its time budget is not zero or more seconds";
  const Clock::time_point end = DeadlineOf(budget);
  const QuietKernel quiet;
  STEPCAFControl_Reader reader;
  // Names and the assembly structure only: the rest is read by code the
  // model does not need, and every mode left on is more of the reader that
  // meets a malformed file.
  reader.SetNameMode(true);
  reader.SetColorMode(false);
  reader.SetLayerMode(false);
  reader.SetPropsMode(false);
  reader.SetSHUOMode(false);
  reader.SetGDTMode(false);
  reader.SetMatMode(false);
  reader.SetViewMode(false);
  // The parse alone, as the reader's ReadFile does it but without the
  // checks of the entities' contents that it makes next (they follow the
  // references too, and recurse without end on a cycle): those wait until
  // the model has passed the checks here. The parse has no progress points;
  // its time is bounded by the file's size.
  const Handle(XSControl_WorkSession) session = reader.ChangeReader().WS();
  Handle(Interface_InterfaceModel) parsed;
  if (session->WorkLibrary().IsNull() || session->Protocol().IsNull() ||
      session->WorkLibrary()->ReadFile(path, parsed, session->Protocol()) != 0 || parsed.IsNull()) {
    return "the kernel's STEP reader could not read it";
  }
  if (Clock::now() > end) return OverBudget(budget);
  const Handle(StepData_StepModel) model = Handle(StepData_StepModel)::DownCast(parsed);
  if (model.IsNull()) return "the kernel's STEP reader could not read it";
  if (model->NbEntities() == 0) return "it holds no shape";
  if (std::string fault = CheckReadModel(model, Interface_Graph(model, session->Protocol())); !fault.empty()) {
    return fault;
  }
  session->SetModel(model);
  session->SetLoadedFile(path);
  session->InitTransferReader(4);
  if (reader.NbRootsForTransfer() == 0) return "it holds no shape";
  const Handle(Deadline) deadline = new Deadline(end);
  const bool transferred = reader.Transfer(document, deadline->Start());
  if (deadline->UserBreak()) return OverBudget(budget);
  if (!transferred) return "the kernel's STEP reader could not translate its shapes";
  return "";
}

}  // namespace KVR::Kernel::detail
