// Reading a STEP file through the kernel's document reader without lending
// it anything of the host's process: the read runs on a thread of its own,
// whose stack is sized for the product structure the checks let through and
// whose floating-point environment is the default one; no signal handler is
// installed. What the kernel's reader would fault, recurse or run on without
// end is refused by the checks of StepChecks.h before the transfer.
#ifndef KVR_KERNEL_SAFEREAD_H
#define KVR_KERNEL_SAFEREAD_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <TDocStd_Document.hxx>

#include <kvr/KernelModel.h>

namespace KVR::Kernel::detail {

// The loader thread's stack. The transfer of a chain of nested assemblies
// takes about 2 KiB of stack a level on top of some 35 KiB (measured on
// chains of 1 to 128 levels written by the kernel), so the 64 levels the
// checks allow need well under 1 MiB; the thread gets twice the 8 MiB a
// main thread has by default, for the kernel's geometry and healing, whose
// own depth the checks do not bound. The pages are reserved, not used,
// until the kernel reaches them.
constexpr std::size_t kLoaderStackBytes = std::size_t{16} << 20;

// Runs `work` on a new thread with a stack of kLoaderStackBytes, the default
// floating-point environment (no traps) and the asynchronous signals blocked
// (they go to the host's threads), and waits for it; an exception it throws
// is thrown again here. The calling thread's floating-point environment,
// signal mask and handlers are never touched. Returns what `work` returned,
// or a sentence when no thread could be started.
std::string OnLoaderThread(const std::function<std::string()>& work);

// The checks of a file made before the kernel reads a byte of it (size,
// binary, header, trailer): "" when it may read it, else a sentence that
// names the file (KernelModel.cpp).
std::string CheckFile(const char* path);

// The refusals of a file without shapes the kernel could read.
inline constexpr const char* kNoShape = "it holds no shape";
inline constexpr const char* kNoReadableShape = "it holds no shape that the kernel could read";
inline constexpr const char* kOnlyTessellated =
    "it holds only tessellated geometry, which the kernel's reader does not read";

// What a read found beside its outcome.
struct ReadNotes {
  bool tessellated = false;           // the file holds tessellated geometry
  std::vector<std::string> warnings;  // sentences that name a file
};

// Parses `path` with the kernel's document reader (from the byte after a
// UTF-8 byte order mark, in the code page of `options`), checks the parsed
// model (CheckReadModel) and the part files it refers to, and transfers it
// into `document` under the time budget of `options`; "" on success, else
// what is wrong, as the end of a sentence that begins with the file's name.
// The kernel's messenger is left as the host set it up. The kernel's code page setting is changed only while its
// transfer reads part files, and only when it is not that code page already; it is the host's again on return.
std::string ReadDocument(const char* path, Handle(TDocStd_Document) & document, const LoadOptions& options,
                         ReadNotes& notes);

}  // namespace KVR::Kernel::detail

#endif  // KVR_KERNEL_SAFEREAD_H
