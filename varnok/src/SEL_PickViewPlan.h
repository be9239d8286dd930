// The layout of a pick view's tables (private): how SEL_PickViewBuild.cpp
// writes them and SEL_PickView.cpp reads them. The tables are PickView's own
// members, of the types it declares beside them (Plan, Branch, HostStep in
// SEL_PickView.h); this header holds the numbers both sides index them by.
//
// Class numbers. ObjectRecord::objectClass is 16 bits wide: a class number k
// is one of kClassCount, in kPages pages of kPageSize. The plan of k is
// m_plans[m_planOfClass[m_pageStart[k / kPageSize] + k % kPageSize]]; the
// pages that no class accepts anything of share the table's first page.
//
// Class answers. The answer of an object class (kept in the core, see
// SEL_Core.h) or of a part of an expression that asks no host element is
// kWords words, bit k % 64 of word k / 64 set when it accepts class number
// k, then kPageWords words, bit p set when it accepts a class number of page
// p (the class numbers p * kPageSize and on). The copies a view keeps for
// its branches (m_leafBits) have the kWords words only.
//
// Programs. An expression asked per object is a run of branches in
// m_branches: each goes on to the branch ifTrue or ifFalse, or past the last
// one to a decision, kAccept or kRefuse. A shared part of an expression has
// a program of its own, which a branch calls: its decision is the call's
// answer. The answer of one object keeps in a scratch of 32-bit words (on
// the answering thread's stack, kInlineScratch words; past that one block
// for the call) the slots that remember answers, each the number of the
// object it was set for times two plus the answer, then the calls open.
#ifndef VARNOK_SEL_PICKVIEWPLAN_H
#define VARNOK_SEL_PICKVIEWPLAN_H

#include <cstddef>
#include <cstdint>
#include <limits>

namespace KVR::SEL::detail {

constexpr std::size_t kClassCount = 65536;
constexpr std::size_t kPageSize = 256;
constexpr std::size_t kPages = kClassCount / kPageSize;
constexpr std::size_t kWords = kClassCount / 64;
constexpr std::size_t kWordsPerPage = kPageSize / 64;
constexpr std::size_t kPageWords = kPages / 64;
// The words of a class answer with its page words.
constexpr std::size_t kAnswerWords = kWords + kPageWords;

// Where an expression's program ends: the two decisions, past every branch.
constexpr std::uint32_t kRefuse = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kAccept = kRefuse - 1;
// No slot, and no call.
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();
// The scratch words an answer has on the stack.
constexpr std::size_t kInlineScratch = 256;

}  // namespace KVR::SEL::detail

#endif  // VARNOK_SEL_PICKVIEWPLAN_H
