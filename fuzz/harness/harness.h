// The differential fuzzing harness: reads an input as a sequence of
// operations over a small alphabet of ids, runs each one on the library and
// on the reference model (reference.h), and after every operation compares
// all that the library answers. Shared by the libFuzzer target and by the
// regression test that replays the corpus (harness.cpp, built with any C++17
// compiler, holds the runner).
//
// In the callback mode the host code that the library calls (the assertion
// handler, every operation of the UI interface, the dump's line sink and the
// cache-clearing functions) reads the input too, and performs further
// operations and throws as it says. The reference cannot follow what such
// callbacks do in the middle of an operation, so in that mode the library is
// checked against the invariants that hold whatever the callbacks did (the
// registries agree with each other and point only at live objects) and,
// under the sanitizers, for memory safety. A callback never destroys an
// object whose operation is running, nor one passed to it: that is the
// host's part of the contract.
//
// An input starts from empty element and item registries and leaves them
// empty: everything it creates is destroyed at its end, and the classes it
// moved in the class tree are put back. The class registry and the
// cache-clearing functions outlive inputs in the library, and so they do in
// the reference; so do the pick view's class answers, which the reference
// does not model.
#ifndef VARNOK_FUZZ_HARNESS_H
#define VARNOK_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnok_fuzz {

// Exact: every answer compared with the reference. Callbacks: host code
// that changes the library from inside its operations, checked for
// consistency (see the top of this file).
enum class Mode { Exact, Callbacks };

// Runs one input; the first mismatch found, or "" when the library and the
// reference agreed throughout (in the callback mode: when every invariant
// held).
std::string RunInput(const std::uint8_t* data, std::size_t size, Mode mode = Mode::Exact);

}  // namespace varnok_fuzz

#endif  // VARNOK_FUZZ_HARNESS_H
