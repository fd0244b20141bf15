// Replays the fuzz targets' inputs through the same checks the fuzzer runs:
// the seed inputs of fuzz/corpus/<target>/ and the inputs that once broke a
// target, kept in tests/data/fuzz/<target>/. A failure names the input file
// and the invariant it broke.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "fuzz/targets/csv.h"
#include "fuzz/targets/exchange.h"
#include "fuzz/targets/image.h"
#include "fuzz/targets/list_file.h"
#include "fuzz/targets/net_list.h"
#include "fuzz/targets/port_url.h"
#include "fuzz/targets/reference.h"
#include "fuzz/targets/reprog.h"
#include "fuzz/targets/settings.h"
#include "fuzz/targets/telnet.h"
#include "fuzz/targets/user_config.h"

namespace fs = std::filesystem;
using namespace namelor;

namespace {

using RunFunction = std::function<void(const std::uint8_t*, std::size_t, fuzz::Report&)>;

struct FuzzTarget {
  const char* name;
  RunFunction run;
  bool found = false;  // inputs that once broke it are kept in tests/data/fuzz/<name>/
};
void PrintTo(const FuzzTarget& t, std::ostream* os) { *os << t.name; }

const FuzzTarget kTargets[] = {
    {"list_file", fuzz::RunListFile}, {"reference", fuzz::RunReference}, {"settings", fuzz::RunSettings},
    {"exchange", fuzz::RunExchange, true},  {"reprog", fuzz::RunReprog},       {"image", fuzz::RunImage},
    {"telnet", fuzz::RunTelnet},            {"csv", fuzz::RunCsv},             {"user_config", fuzz::RunUserConfig, true},
    {"port_url", fuzz::RunPortUrl, true},   {"net_list", fuzz::RunNetList},
};

const fs::path kTestData = NAMELOR_TEST_DATA;

std::vector<fs::path> InputsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().extension() != ".py") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

void Replay(const FuzzTarget& target, const fs::path& file) {
  const auto bytes = fuzz::ReadFileBytes(file.string());
  fuzz::Report report;
  target.run(bytes.data(), bytes.size(), report);
  EXPECT_TRUE(report.Ok()) << file << " (" << fuzz::HexOf(bytes) << "):\n" << report.Text();
}

class FuzzInputs : public ::testing::TestWithParam<FuzzTarget> {};

// Every seed passes every check: the seeds are well-formed cases, so a
// failure here is a fault of the code under test or of its checks.
TEST_P(FuzzInputs, SeedsPassAllChecks) {
  const auto seeds = InputsIn(kTestData / ".." / ".." / "fuzz" / "corpus" / GetParam().name);
  ASSERT_FALSE(seeds.empty()) << "no seeds for " << GetParam().name;
  for (const auto& f : seeds) Replay(GetParam(), f);
}

// Inputs that broke the target once.
TEST_P(FuzzInputs, FoundInputsStayFixed) {
  const fs::path folder = kTestData / "fuzz" / GetParam().name;
  ASSERT_EQ(fs::is_directory(folder), GetParam().found)
      << folder << (GetParam().found ? " is missing" : " exists: mark the target as having found inputs");
  if (!GetParam().found) return;
  const auto inputs = InputsIn(folder);
  ASSERT_FALSE(inputs.empty()) << "no input replayed from " << folder;
  for (const auto& f : inputs) Replay(GetParam(), f);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// The exchange seeds reach the cases they were written for, so the fuzzer
// starts from answers that pass every check and from each kind of refusal.
TEST(FuzzExchangeSeeds, ReachTheirCase) {
  struct Case {
    const char* seed;
    ExchangeStatus status;
  };
  const Case cases[] = {
      {"trad_status", ExchangeStatus::Ok},           {"trad_twowire_echo", ExchangeStatus::Ok},
      {"trad_nak", ExchangeStatus::SendChecksumRejected}, {"ft12_fixed", ExchangeStatus::Ok},
      {"ft12_crc_instead", ExchangeStatus::Ok},      {"ft12_block_crc_in_data", ExchangeStatus::Ok},
      {"ft12_single_a2", ExchangeStatus::Ok},        {"custom_long", ExchangeStatus::BadRequest},
  };
  for (const auto& c : cases) {
    const auto bytes = fuzz::ReadFileBytes((kTestData / ".." / ".." / "fuzz" / "corpus" / "exchange" / c.seed).string());
    ASSERT_FALSE(bytes.empty()) << c.seed;
    fuzz::InputReader in(bytes.data(), bytes.size());
    const fuzz::ExchangeCase ex = fuzz::ReadExchangeCase(in);
    const auto script = in.Rest();
    const auto out = fuzz::RunExchangeOnce(ex, script.data(), script.size(), 0x00);
    EXPECT_EQ(Code(out.status), Code(c.status)) << c.seed;
  }
}

}  // namespace
