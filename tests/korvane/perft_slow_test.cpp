#include "helpers.h"

namespace korvane {
namespace {

class PerftDeep : public ::testing::TestWithParam<test::PerftCase> {};

// The deepest published count kept here for each position: depth 6 where listed, else 5.
TEST_P(PerftDeep, PublishedCount) {
  const test::PerftCase& c = GetParam();
  // 706 million nodes is beyond what CI can spend on one position.
  const int depth = c.nodes[5] != 0 && c.nodes[5] < 200'000'000 ? 6 : 5;
  EXPECT_EQ(perft_count(test::board(c.fen), depth), c.nodes[depth - 1]) << c.name << " depth " << depth;
}

INSTANTIATE_TEST_SUITE_P(Standard, PerftDeep, ::testing::ValuesIn(test::PERFT_CASES),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace korvane
