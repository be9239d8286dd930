// Checks and diagnostic output of the library (private).
//
// Every procedure here that reports runs host code (the assertion handler,
// the operations of the UI interface), which may change any registry,
// destroy elements and items, or throw. A caller holds no iterator, pointer
// or reference into the library's state across one of them, or finds its
// place again by key afterwards. The procedures copy the texts they are given
// before the first call into the host.
#ifndef VARNOK_SEL_DIAGNOSTICS_H
#define VARNOK_SEL_DIAGNOSTICS_H

#include <kvr/SystemServices.h>

namespace KVR::SEL::detail {

// Checking is on from level 1; the level is read afresh at every check.
inline bool CheckingOn() { return MACH__checking_level >= 1; }

// Reports that `condition` (its source text) should have held.
void ReportAssertion(const char* file, int line, const char* condition);

// The duplicate-registration annotation: behind the diagnostic gate, writes
// the marker line and the message (formatted with `id` as its argument),
// signals code 12 and reports the message as an assertion.
void AnnotateDuplicate(const char* file, int line, const char* format, const char* id);

// The validation report line: behind the diagnostic gate, and only while the
// output descriptor it requests is active, writes the message formatted with
// the ids `first` and `second` as its arguments (a format may use fewer).
void ReportLine(const char* format, const char* first = nullptr, const char* second = nullptr);

// Whether an element id was given; a null one is reported (with checking
// on) from SEL_FilterElement.cpp, for groups and object-class elements too.
bool ElementIdGiven(const char* elementId);
// Whether an item id was given; a null one is reported (with checking on)
// from SEL_FilterItem.cpp, for the inspector too.
bool ItemIdGiven(const char* itemId);

}  // namespace KVR::SEL::detail

// Evaluates `cond` only when checking is on, and reports its source text when
// it does not hold.
#define VARNOK_CHECK(cond)                                                                                           \
  do {                                                                                                               \
    if (::KVR::SEL::detail::CheckingOn() && !(cond)) ::KVR::SEL::detail::ReportAssertion(__FILE__, __LINE__, #cond); \
  } while (false)

// As VARNOK_CHECK, but reports `text` in place of the condition's source: for
// a check whose report hosts know by a fixed text.
#define VARNOK_CHECK_AS(cond, text)                                                                                   \
  do {                                                                                                                \
    if (::KVR::SEL::detail::CheckingOn() && !(cond)) ::KVR::SEL::detail::ReportAssertion(__FILE__, __LINE__, (text)); \
  } while (false)

// As VARNOK_CHECK, but on at every non-zero level, negative ones included.
#define VARNOK_CHECK_NONZERO(cond)                                                                            \
  do {                                                                                                        \
    if (MACH__checking_level != 0 && !(cond)) ::KVR::SEL::detail::ReportAssertion(__FILE__, __LINE__, #cond); \
  } while (false)

#endif  // VARNOK_SEL_DIAGNOSTICS_H
