// Formatting, assertion reports, the checking level, the UI interface and
// localisation registration.
#include <kvr/ServiceControls.h>

#include "ServiceCallCounts.h"
#include "ServicesState.h"

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

int MACH__checking_level = 0;  // NOLINT(bugprone-reserved-identifier): the host's fixed name

namespace {

// Formats into a new CppMemory block.
char* FormatV(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  if (n < 0) {
    va_end(again);
    char* empty = static_cast<char*>(KVR::Memory::CppMemory::allocate(1));
    empty[0] = '\0';
    return empty;
  }
  char* text = nullptr;
  try {
    text = static_cast<char*>(KVR::Memory::CppMemory::allocate(static_cast<std::size_t>(n) + 1));
  } catch (...) {
    va_end(again);
    throw;
  }
  std::vsnprintf(text, static_cast<std::size_t>(n) + 1, format, again);
  va_end(again);
  return text;
}

KVR::System::AssertionHandler& handler() { return KVR::System::detail::TheState().assertionHandler; }

KVR::System::ILibRzui*& currentUi() { return KVR::System::detail::TheState().ui; }

std::set<std::string>& registeredModules() { return KVR::System::detail::TheState().registeredModules; }

}  // namespace

char* SM_sprintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  char* text = nullptr;
  try {
    text = FormatV(format ? format : "", args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return text;
}

void SM_free(void* text) { KVR::Memory::CppMemory::free(text); }

void ERROR_assertion_failed(const char* file, int line, const char* format, ...) {
  // The message is formatted on the ordinary heap: a report must not depend on
  // (or disturb) the counted memory it may be reporting about.
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = format != nullptr ? std::vsnprintf(nullptr, 0, format, args) : 0;
  va_end(args);
  std::string message(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(message.data(), message.size() + 1, format, again);
  va_end(again);
  const KVR::System::AssertionHandler h = handler();  // a handler may replace itself
  h(file, line, message.c_str());
}

namespace KVR::System {

ILibRzui::~ILibRzui() = default;

namespace detail {
// Each thread counts its own calls: the object queries may run on several
// threads at once, and a shared counter would be a data race (or, made
// atomic, a contended cache line in every query).
ServiceCalls& ServiceCallCounts() noexcept {
  static thread_local ServiceCalls calls;
  return calls;
}
}  // namespace detail

ServiceCalls GetServiceCalls() { return detail::ServiceCallCounts(); }

void ResetServiceCalls() { detail::ServiceCallCounts() = ServiceCalls(); }

ILibRzui* GetILibRzui(bool create) {
  ServiceCalls& calls = detail::ServiceCallCounts();
  ++calls.getILibRzui;
  if (create) ++calls.getILibRzuiCreating;
  return currentUi();
}

ILibRzui* SetILibRzui(ILibRzui* ui) { return std::exchange(currentUi(), ui); }

AssertionHandler SetAssertionHandler(AssertionHandler h) {
  AssertionHandler previous = std::move(handler());
  handler() = h ? std::move(h) : AssertionHandler(detail::DefaultAssertionHandler);
  return previous;
}

namespace L10N {

LibraryRegistrant::LibraryRegistrant(const char* moduleName) {
  registeredModules().insert(moduleName ? moduleName : "");
}

bool IsLibraryRegistered(const char* moduleName) {
  return moduleName != nullptr && registeredModules().count(moduleName) != 0;
}

}  // namespace L10N
}  // namespace KVR::System
