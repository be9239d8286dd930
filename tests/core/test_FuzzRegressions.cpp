// Replays every input of the differential fuzzer's corpus (fuzz/corpus/):
// the seeds and each minimised input that once exposed a crash or a
// disagreement with the reference model. Each input runs on the library and
// on the reference exactly as under the fuzzer, and must leave the registries
// empty. The inputs of the callback mode (fuzz/corpus-callbacks/) are
// replayed in that mode.
#include <gtest/gtest.h>
#include <kvr/PlatformControls.h>  // the stand-in's controls
#include <varnok/varnok.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// fuzz/<name>, or the directory the environment variable names.
fs::path CorpusDirectory(const char* name = "corpus", const char* variable = "VARNOK_FUZZ_CORPUS") {
  if (const char* dir = std::getenv(variable)) return dir;
  return fs::path(VARNOK_FUZZ_DIR) / name;
}

std::vector<fs::path> CorpusFiles(const fs::path& directory = CorpusDirectory()) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An input leaves no element or item registered and no id enabled.
void ExpectRegistriesEmpty() {
  EXPECT_TRUE(KVR::SEL::FilterElement::GetRegisteredIdList()->empty());
  EXPECT_TRUE(KVR::SEL::FilterItem::GetRegisteredItemList()->empty());
  EXPECT_TRUE(KVR::SEL::FilterItem::GetEnabledItemList()->empty());
}

TEST(FuzzRegressions, EveryCorpusInputAgreesWithTheReference) {
  const std::vector<fs::path> files = CorpusFiles();
  ASSERT_FALSE(files.empty()) << "no corpus in " << CorpusDirectory();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::uint8_t> input = ReadFile(file);
    EXPECT_EQ(varnok_fuzz::RunInput(input.data(), input.size()), "");
    ExpectRegistriesEmpty();
  }
}

// The same inputs in reverse order: the class registry and the cache-clearing
// functions carry over from one input to the next, and the reference must
// follow them whatever came before.
TEST(FuzzRegressions, CorpusInReverseOrderAgreesToo) {
  std::vector<fs::path> files = CorpusFiles();
  std::reverse(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::uint8_t> input = ReadFile(file);
    EXPECT_EQ(varnok_fuzz::RunInput(input.data(), input.size()), "");
  }
}

// Callbacks that change the library and throw from inside its operations:
// every invariant holds after every operation (and, under the sanitizers,
// nothing touches freed memory).
TEST(FuzzRegressions, CallbackCorpusKeepsTheRegistriesConsistent) {
  const fs::path directory = CorpusDirectory("corpus-callbacks", "VARNOK_FUZZ_CALLBACK_CORPUS");
  const std::vector<fs::path> files = CorpusFiles(directory);
  ASSERT_FALSE(files.empty()) << "no corpus in " << directory;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::uint8_t> input = ReadFile(file);
    EXPECT_EQ(varnok_fuzz::RunInput(input.data(), input.size(), varnok_fuzz::Mode::Callbacks), "");
    ExpectRegistriesEmpty();
  }
}

}  // namespace
