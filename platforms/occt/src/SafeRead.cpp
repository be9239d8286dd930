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
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <Interface_Check.hxx>
#include <Interface_EntityIterator.hxx>
#include <Interface_Graph.hxx>
#include <Interface_Protocol.hxx>
#include <Interface_Static.hxx>
#include <Message_ProgressIndicator.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPConstruct_ExternRefs.hxx>
#include <STEPControl_Reader.hxx>
#include <StepAP214_AppliedExternalIdentificationAssignment.hxx>
#include <StepBasic_Document.hxx>
#include <StepBasic_DocumentFile.hxx>
#include <StepBasic_ExternalSource.hxx>
#include <StepBasic_ProductDefinitionWithAssociatedDocuments.hxx>
#include <StepData_Protocol.hxx>
#include <StepData_SelectNamed.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_UndefinedEntity.hxx>
#include <StepFile_Read.hxx>
#include <TCollection_HAsciiString.hxx>
#include <XSControl_WorkSession.hxx>

#include "ReaderModes.h"
#include "StepChecks.h"

namespace KVR::Kernel::detail {
namespace {

using Clock = std::chrono::steady_clock;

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

// The kernel's code page setting, "read.step.codepage", process-wide: the
// kernel gives it to every model it makes of a file. The models parsed here
// are given their code page themselves; only the part files, which the
// kernel's transfer reads itself, need the setting, and it is changed for
// them only when it is not the code page already. The host's value is back
// afterwards.
class CodePageSetting {
 public:
  CodePageSetting(int codePage, bool needed)
      : m_saved(Interface_Static::IVal(kName)), m_changed(needed && codePage != m_saved) {
    if (m_changed) Interface_Static::SetIVal(kName, codePage);
  }
  ~CodePageSetting() {
    if (m_changed) Interface_Static::SetIVal(kName, m_saved);
  }
  CodePageSetting(const CodePageSetting&) = delete;
  CodePageSetting& operator=(const CodePageSetting&) = delete;

 private:
  static constexpr const char* kName = "read.step.codepage";
  int m_saved;
  bool m_changed;
};

// The code pages Load takes, by the names of LoadOptions::codePage; -1 for
// another name.
int CodePageOf(std::string_view name) {
  struct Entry {
    const char* name;
    Resource_FormatType type;
  };
  static constexpr Entry kPages[] = {
      {"utf8", Resource_FormatType_UTF8},
      {"cp1250", Resource_FormatType_CP1250},
      {"cp1251", Resource_FormatType_CP1251},
      {"cp1252", Resource_FormatType_CP1252},
      {"cp1253", Resource_FormatType_CP1253},
      {"cp1254", Resource_FormatType_CP1254},
      {"cp1255", Resource_FormatType_CP1255},
      {"cp1256", Resource_FormatType_CP1256},
      {"cp1257", Resource_FormatType_CP1257},
      {"cp1258", Resource_FormatType_CP1258},
      {"iso8859-1", Resource_FormatType_iso8859_1},
      {"latin1", Resource_FormatType_iso8859_1},
      {"iso8859-2", Resource_FormatType_iso8859_2},
      {"iso8859-3", Resource_FormatType_iso8859_3},
      {"iso8859-4", Resource_FormatType_iso8859_4},
      {"iso8859-5", Resource_FormatType_iso8859_5},
      {"iso8859-6", Resource_FormatType_iso8859_6},
      {"iso8859-7", Resource_FormatType_iso8859_7},
      {"iso8859-8", Resource_FormatType_iso8859_8},
      {"iso8859-9", Resource_FormatType_iso8859_9},
      {"cp850", Resource_FormatType_CP850},
      {"sjis", Resource_FormatType_SJIS},
      {"euc", Resource_FormatType_EUC},
      {"gb", Resource_FormatType_GB},
  };
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const Entry& page : kPages) {
    if (lower == page.name) return static_cast<int>(page.type);
  }
  return -1;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A read-only stream over text in memory, without a copy of it.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode) override {
    char* base = eback();
    char* at = way == std::ios_base::beg ? base : way == std::ios_base::cur ? gptr() : egptr();
    if (at + offset < base || at + offset > egptr()) return pos_type(off_type(-1));
    setg(base, at + offset, egptr());
    return pos_type(gptr() - base);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode mode) override {
    return seekoff(off_type(position), std::ios_base::beg, mode);
  }
};

// Parses a file into `model`, a model of the code page `codePage` (a
// Resource_FormatType), with the session's protocol, as the session's work
// library does but without the kernel's code page setting; from the byte
// after a UTF-8 byte order mark. Read as UTF-8, a file with bytes that are
// not is read with U+FFFD in their place (the reader would cut each name at
// the first). "" or what is wrong.
std::string Parse(const std::string& path, const Handle(XSControl_WorkSession) & session,
                  Handle(StepData_StepModel) & model, int codePage) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "the kernel's STEP reader could not read it";
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.close();
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (codePage == Resource_FormatType_UTF8) RepairUtf8(text);
  TextBuffer buffer(text);
  std::istream in(&buffer);
  const Handle(StepData_Protocol) protocol = Handle(StepData_Protocol)::DownCast(session->Protocol());
  if (protocol.IsNull()) return "the kernel's STEP reader could not read it";
  const Handle(StepData_StepModel) parsed = new StepData_StepModel();
  parsed->SetSourceCodePage(static_cast<Resource_FormatType>(codePage));
  if (StepFile_Read(path.c_str(), &in, parsed, protocol) != 0) return "the kernel's STEP reader could not read it";
  model = parsed;
  return "";
}

bool HasByteOrderMark(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[3] = {};
  in.read(head, 3);
  return in.gcount() == 3 && head[0] == '\xEF' && head[1] == '\xBB' && head[2] == '\xBF';
}

// Whether an entity is of the tessellated geometry of AP242, which the
// kernel's reader parses (or keeps as an entity of no known type) but does
// not transfer.
bool IsTessellated(const Handle(Standard_Transient) & entity) {
  if (std::string_view(entity->DynamicType()->Name()).rfind("StepVisual_Tessellated", 0) == 0) return true;
  const Handle(StepData_UndefinedEntity) unknown = Handle(StepData_UndefinedEntity)::DownCast(entity);
  return !unknown.IsNull() && unknown->StepType() != nullptr &&
         std::string_view(unknown->StepType()).rfind("TESSELLATED", 0) == 0;
}

// The kernel's reader names a referenced file by the first of several texts
// of the reference that is not empty (STEPConstruct_ExternRefs::FileName):
// emptied, the reference names no file and the reader skips it.
void Unname(const STEPConstruct_ExternRefs& refs, int i, const Interface_Graph& graph) {
  const auto clear = [](const Handle(TCollection_HAsciiString) & text) {
    if (!text.IsNull()) text->Clear();
  };
  if (const Handle(StepBasic_DocumentFile) file = refs.DocFile(i); !file.IsNull()) {
    clear(file->Id());
    clear(file->Name());
    for (Interface_EntityIterator it = graph.Sharings(file); it.More(); it.Next()) {
      const auto assignment = Handle(StepAP214_AppliedExternalIdentificationAssignment)::DownCast(it.Value());
      if (assignment.IsNull()) continue;
      clear(assignment->AssignedId());
      const Handle(StepBasic_ExternalSource) source = assignment->Source();
      if (source.IsNull()) continue;
      const auto named = Handle(StepData_SelectNamed)::DownCast(source->SourceId().Value());
      if (!named.IsNull()) named->SetString("");
    }
  }
  const auto withDocuments = Handle(StepBasic_ProductDefinitionWithAssociatedDocuments)::DownCast(refs.ProdDef(i));
  if (!withDocuments.IsNull() && !withDocuments->DocIds().IsNull()) {
    for (int d = 1; d <= withDocuments->NbDocIds(); ++d) {
      if (!withDocuments->DocIdsValue(d).IsNull()) clear(withDocuments->DocIdsValue(d)->Name());
    }
  }
}

// The part files of the loaded files, checked before the kernel reads any:
// the session's model is a parsed file that passed its checks.
class PartFiles {
 public:
  PartFiles(ReadNotes& notes, int codePage) : m_notes(notes), m_codePage(codePage) {}

  // Whether the kernel will read part files: a reference of the loaded file
  // names one that is not left out.
  bool Read() const { return m_read; }

  // Checks the files the session's model (of `path`, absolute) refers to and
  // leaves out of it those that are missing or refused, each named in a
  // warning when `warn`; "" when the kernel may read the model with those
  // left, else what is wrong with one (for a part file: why it is left out).
  std::string Check(const Handle(XSControl_WorkSession) & session, const std::string& path, bool warn) {
    m_chain.push_back(path);
    STEPConstruct_ExternRefs refs(session);
    refs.LoadExternRefs();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::string fault;
    bool unnamed = false;
    for (int i = 1; i <= refs.NbExternRefs(); ++i) {
      const char* name = refs.FileName(i);
      if (name == nullptr || *name == '\0' || refs.ProdDef(i).IsNull()) continue;
      const std::string full = (folder / name).lexically_normal().string();
      std::string why = Verdict(full);
      if (why.empty()) {
        m_read = m_read || warn;
        continue;
      }
      if (fault.empty()) fault = "its part file " + Quoted(name) + " is left out: " + why;
      if (warn) m_notes.warnings.push_back(Quoted(path) + ": its part file " + Quoted(name) + " is left out: " + why);
      Unname(refs, i, session->Graph());
      unnamed = true;
    }
    m_chain.pop_back();
    if (unnamed) {
      // What the reader will see: no reference left out may still name a file.
      STEPConstruct_ExternRefs again(session);
      again.LoadExternRefs();
      for (int i = 1; i <= again.NbExternRefs(); ++i) {
        const char* name = again.FileName(i);
        if (name == nullptr || *name == '\0' || again.ProdDef(i).IsNull()) continue;
        const std::string full = (folder / name).lexically_normal().string();
        const auto known = m_verdicts.find(full);
        if (known != m_verdicts.end() && !known->second.empty()) {
          return "its part file " + Quoted(name) + " cannot be left out of what the kernel reads";
        }
      }
    }
    return warn ? std::string() : fault;
  }

 private:
  // "" when the kernel may read the part file `path` (absolute) as it is,
  // else why not; each file is checked once.
  std::string Verdict(const std::string& path) {
    for (std::size_t i = 0; i < m_chain.size(); ++i) {
      if (m_chain[i] != path) continue;
      std::string chain;
      for (std::size_t j = i; j < m_chain.size(); ++j) chain += Quoted(m_chain[j]) + " \u2192 ";
      return "the part files refer to one another in a cycle: " + chain + Quoted(path);
    }
    if (const auto known = m_verdicts.find(path); known != m_verdicts.end()) return known->second;
    std::string why;
    if (m_chain.size() > static_cast<std::size_t>(kMaxAssemblyLevels)) {
      why = "its part files nest deeper than " + std::to_string(kMaxAssemblyLevels) + " levels";
    } else if (std::string fault = CheckFile(path.c_str()); !fault.empty()) {
      why = fault;
    } else if (HasByteOrderMark(path)) {
      // The kernel reads a part file itself, from its first byte.
      why = Quoted(path) + " begins with a byte order mark, which the kernel's reader of part files does not skip";
    } else {
      STEPControl_Reader reader;
      const Handle(XSControl_WorkSession) session = reader.WS();
      Handle(StepData_StepModel) model;
      why = Parse(path, session, model, m_codePage);
      if (why.empty()) why = CheckReadModel(model, Interface_Graph(model, session->Protocol()));
      if (why.empty()) {
        session->SetModel(model);
        session->SetLoadedFile(path.c_str());
        session->InitTransferReader(4);
        why = Check(session, path, false);
      }
      if (!why.empty() && why.rfind('"', 0) != 0) why = Quoted(path) + ": " + why;
    }
    m_verdicts[path] = why;
    return why;
  }

  ReadNotes& m_notes;
  int m_codePage;
  bool m_read = false;
  std::vector<std::string> m_chain;  // the files being checked, the loaded one first
  std::unordered_map<std::string, std::string> m_verdicts;
};

// The parse's faults that the checks let through (the entity is left out
// of what the transfer reads), as warnings: the first few by entity, the
// rest counted.
void SkippedEntities(const Handle(StepData_StepModel) & model, const std::string& path, ReadNotes& notes) {
  constexpr int kNamed = 10;
  int count = 0;
  for (int number = 1; number <= model->NbEntities(); ++number) {
    const Handle(Interface_Check)& check = model->Check(number, true);
    if (check.IsNull() || !check->HasFailed()) continue;
    // Presentation (styles, layers, annotations) is not read with the
    // reader's modes here: nothing of the model is missing for it.
    const Handle(Standard_Transient) entity = model->Value(number);
    if (entity.IsNull() || std::string_view(entity->DynamicType()->Name()).rfind("StepVisual_", 0) == 0) continue;
    if (++count > kNamed) continue;
    notes.warnings.push_back(Quoted(path) + ": its entity " + std::string(model->StringLabel(entity)->ToCString()) +
                             " could not be read and was left out (the kernel's reader says: " + check->CFail(1) + ")");
  }
  if (count > kNamed) {
    notes.warnings.push_back(Quoted(path) + ": and " + std::to_string(count - kNamed) +
                             " more of its entities could not be read and were left out");
  }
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

std::string ReadDocument(const char* path, Handle(TDocStd_Document) & document, const LoadOptions& options,
                         ReadNotes& notes) {
  const double budget = options.timeBudget;
  if (!(budget >= 0)) return "its time budget is not zero or more seconds";
  const int codePage = CodePageOf(options.codePage);
  if (codePage < 0) return "its code page " + Quoted(options.codePage) + " is not one the loader knows";
  const Clock::time_point end = DeadlineOf(budget);
  STEPCAFControl_Reader reader;
  SetReaderModes(reader);
  // The parse alone, as the reader's ReadFile does it but without the
  // checks of the entities' contents that it makes next (they follow the
  // references too, and recurse without end on a cycle): those wait until
  // the model has passed the checks here. The parse has no progress points;
  // its time is bounded by the file's size.
  const Handle(XSControl_WorkSession) session = reader.ChangeReader().WS();
  Handle(StepData_StepModel) model;
  if (std::string fault = Parse(path, session, model, codePage); !fault.empty()) {
    return fault;
  }
  if (Clock::now() > end) return OverBudget(budget);
  for (int number = 1; number <= model->NbEntities() && !notes.tessellated; ++number) {
    notes.tessellated = !model->Value(number).IsNull() && IsTessellated(model->Value(number));
  }
  if (model->NbEntities() == 0) return kNoShape;
  if (std::string fault = CheckReadModel(model, Interface_Graph(model, session->Protocol())); !fault.empty()) {
    return fault;
  }
  SkippedEntities(model, path, notes);
  // The part files are found beside the file, whatever the working
  // directory: the reader takes their folder from the loaded file's name.
  std::error_code failed;
  const std::string absolute = std::filesystem::absolute(path, failed).lexically_normal().string();
  session->SetModel(model);
  session->SetLoadedFile(failed ? path : absolute.c_str());
  session->InitTransferReader(4);
  PartFiles partFiles(notes, codePage);
  if (std::string fault = partFiles.Check(session, failed ? path : absolute, true); !fault.empty()) {
    return fault;
  }
  if (reader.NbRootsForTransfer() == 0) return kNoShape;
  const CodePageSetting codePageSetting(codePage, partFiles.Read());
  const Handle(Deadline) deadline = new Deadline(end);
  const bool transferred = reader.Transfer(document, deadline->Start());
  if (deadline->UserBreak()) return OverBudget(budget);
  if (!transferred) return "the kernel's STEP reader could not translate its shapes";
  return "";
}

}  // namespace KVR::Kernel::detail
