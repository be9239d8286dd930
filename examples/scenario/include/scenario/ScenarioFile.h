// Reading a scenario file for the example hosts: what may be a scenario and
// what is refused, worded the same in varnok-demo and varnok-panel.
#ifndef VARNOK_DEMO_SCENARIOFILE_H
#define VARNOK_DEMO_SCENARIOFILE_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <scenario/Scenario.h>

namespace demo {

// The largest scenario read: 256 MiB.
constexpr std::size_t kMaxScenarioBytes = std::size_t{256} << 20;

// Reads and checks the scenario at `path` ("-": standard input). On success
// fills `scenario` and returns true. Otherwise returns false with `errors`
// filled: the bad lines as ReadScenario reports them, or one error not tied
// to a line for an empty path, a directory, a file that cannot be opened or
// read, a file over kMaxScenarioBytes (refused as soon as reading passes the
// limit), a binary file (a NUL byte anywhere; reading stops there), and a
// file that holds no command (empty, or only comments and blank lines). The
// scenario keeps the text read, which its commands refer into. `model` and
// `prelude` are as for ReadScenario.
bool ReadScenarioFile(const std::string& path, Scenario& scenario, std::vector<ReadError>& errors,
                      const Model* model = nullptr, std::string_view prelude = {});

// How a scenario's source is named in messages: "<stdin>" for "-", the path
// with unprintable bytes escaped otherwise ("" for an empty path).
std::string SourceName(const std::string& path);

// Writes each error as "PROGRAM: SOURCE:LINE: MESSAGE" (without ":LINE" for
// an error not tied to a line, and without "SOURCE:" for an empty source),
// unprintable bytes escaped.
void WriteReadErrors(std::ostream& out, const char* program, const std::string& source,
                     const std::vector<ReadError>& errors);

}  // namespace demo

#endif  // VARNOK_DEMO_SCENARIOFILE_H
