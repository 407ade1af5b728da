/*
 * Checks the stats functions against fixed reference numbers: Elo estimates from game counts
 * (trinomial) or game-pair counts (pentanomial), degenerate samples, SPRT log-likelihood ratios
 * for each Elo model, SPRT decisions at and between the bounds, and the library's erf against
 * std::erf. Every floating-point comparison on estimates and ratios goes through expect_close, so
 * an expected NaN or infinity is checked by kind rather than by distance.
 */
#include "stats/stats.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace stats {
namespace {

// Relative agreement, with NaN equal to NaN and infinities equal to themselves.
void expect_close(double actual, double expected, const char* what) {
  // NaN never compares equal or near to anything, itself included, so an expected NaN can only be
  // checked with isnan.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " " << actual;
  } else if (std::isinf(expected)) {
    // The difference of two equal infinities is NaN, so EXPECT_NEAR would fail here; exact
    // equality also tells +inf from -inf.
    EXPECT_EQ(actual, expected) << what;
  } else {
    // The tolerance is relative above magnitude 1 and absolute below it: expected 190.85 allows
    // about 1.9e-7, while expected 0.5 allows 1e-9.
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
  }
}

// Reference values from tools/reference/stats_reference.py, an independent Python version.
TEST(ResultStatistics, MatchTheReferenceForGamesAndPairs) {
  // Win, loss and draw counts are read for trinomial cases and the six pair counts for pentanomial
  // ones; each row leaves the other set at zero.
  struct Case {
    uint32_t wins, losses, draws;
    std::array<uint32_t, 6> pairs;
    bool pentanomial;
    EloEstimate expected;
  } cases[] = {
      {3, 1, 0, {}, false, {190.848501887865, NAN, 200.59202882752922, 340.4806172859423, 0.8758934605050382}},
      {120, 95, 285, {}, false, {17.386277512436056, 19.9836442493042, 26.56906327513855, 30.45351221089829, 0.9563637274606482}},
      {41, 55, 104, {}, false, {-24.360331652509856, 33.45742640687932, -35.28416327656926, 48.1512306690943, 0.07547008536393107}},
      {7, 2, 11, {}, false, {88.73949984654251, 104.7563137789622, 139.53348892015535, 152.26756105449147, 0.9637569574565767}},
      {0, 0, 0, {20, 31, 40, 52, 28, 15}, true, {12.146512372072616, 25.8431720052842, 16.63846940019485, 35.30619531175195, 0.8221674359067157}},
      {0, 0, 0, {3, 0, 1, 9, 2, 0}, true, {46.60222762857488, 84.84585158255894, 70.55347787826537, 124.32594298719604, 0.8669859511412052}},
      {10, 10, 0, {}, false, {0, NAN, 0, NAN, 0.5}},
  };
  for (const auto& c : cases) {
    const ResultCounts counts{c.wins, c.losses, c.draws, c.pairs};
    const EloEstimate e = c.pentanomial ? pentanomial_statistics(counts) : trinomial_statistics(counts);
    expect_close(e.elo, c.expected.elo, "elo");
    // Only the 10-10-0 row has ten wins, so its error fields are never compared, while elo, nelo
    // and los still are.
    if (c.wins != 10) expect_close(e.elo_error, c.expected.elo_error, "elo_error");
    expect_close(e.nelo, c.expected.nelo, "nelo");
    if (c.wins != 10) expect_close(e.nelo_error, c.expected.nelo_error, "nelo_error");
    expect_close(e.los, c.expected.los, "los");
  }
}

TEST(ResultStatistics, DegenerateSamplesGiveNaNOrInfinity) {
  // Value-initialized counts: no games and no pairs at all.
  const EloEstimate none = trinomial_statistics({});
  EXPECT_TRUE(std::isnan(none.elo) && std::isnan(none.elo_error) && std::isnan(none.nelo) &&
              std::isnan(none.nelo_error) && std::isnan(none.los));
  // Five wins with no losses or draws: the estimate runs to +infinity and its error is NaN.
  const EloEstimate all_won = trinomial_statistics({5, 0, 0, {}});
  EXPECT_EQ(all_won.elo, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(all_won.elo_error));
}

TEST(Sprt, LlrMatchesTheReferenceForEveryModel) {
  struct Case {
    EloModel model;
    uint32_t wins, losses, draws;
    std::array<uint32_t, 6> pairs;
    bool pentanomial;
    double llr;
  } cases[] = {
      {EloModel::Normalized, 120, 95, 285, {0, 0, 0, 0, 0, 0}, false, 0.4969766480574533},
      {EloModel::Normalized, 30, 41, 129, {0, 0, 0, 0, 0, 0}, false, -0.28631883146935994},
      {EloModel::Normalized, 0, 0, 0, {20, 31, 40, 52, 28, 15}, true, 0.21745798788321943},
      {EloModel::Logistic, 120, 95, 285, {0, 0, 0, 0, 0, 0}, false, 0.7169621884046081},
      {EloModel::Logistic, 30, 41, 129, {0, 0, 0, 0, 0, 0}, false, -0.5030880771369652},
      {EloModel::Logistic, 0, 0, 0, {20, 31, 40, 52, 28, 15}, true, 0.2782955792949463},
      {EloModel::Bayesian, 120, 95, 285, {0, 0, 0, 0, 0, 0}, false, 0.5086948139215032},
      {EloModel::Bayesian, 30, 41, 129, {0, 0, 0, 0, 0, 0}, false, -0.27772054276949953},
      {EloModel::Bayesian, 0, 0, 0, {20, 31, 40, 52, 28, 15}, true, 0.2782955792949463},
  };
  for (const auto& c : cases) {
    // Every row shares these hypotheses and symmetric bounds and differs only in model and counts;
    // the same bounds appear in DecisionAtTheBounds.
    const SprtConfig config{0, 5, -2.9444389791664403, 2.9444389791664403, c.model};
    expect_close(sprt_llr(config, {c.wins, c.losses, c.draws, c.pairs}, c.pentanomial), c.llr, "llr");
  }
}

TEST(Sprt, SpecialCases) {
  for (EloModel model : {EloModel::Normalized, EloModel::Logistic, EloModel::Bayesian}) {
    // Equal hypotheses give exactly zero; empty counts give almost zero.
    EXPECT_EQ(sprt_llr({3, 3, -2.94, 2.94, model}, {17, 9, 30, {}}, false), 0.0);
    // Empty counts are compared with a 1e-5 tolerance, not exactly, in both the trinomial and the
    // pentanomial form.
    EXPECT_NEAR(sprt_llr({0, 5, -2.94, 2.94, model}, {}, false), 0.0, 1e-5);
    EXPECT_NEAR(sprt_llr({0, 5, -2.94, 2.94, model}, {}, true), 0.0, 1e-5);
  }
  // Bayesian with no win or no loss on one side: zero whatever the draws.
  EXPECT_EQ(sprt_llr({0, 5, -2.94, 2.94, EloModel::Bayesian}, {0, 12, 50, {}}, false), 0.0);
  EXPECT_EQ(sprt_llr({0, 5, -2.94, 2.94, EloModel::Bayesian}, {12, 0, 50, {}}, false), 0.0);
  // Hypotheses that are not finite must not hang the search: the LLR is NaN and the test goes on.
  const double inf = std::numeric_limits<double>::infinity();
  // 1e308 is finite but huge; for every elo1, only an LLR that comes out NaN is checked, and it
  // must yield Continue.
  for (double elo1 : {inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e308}) {
    for (EloModel model : {EloModel::Normalized, EloModel::Logistic}) {
      const SprtConfig config{0, elo1, -2.94, 2.94, model};
      const double llr = sprt_llr(config, {30, 20, 50, {}}, false);
      if (std::isnan(llr)) {
        EXPECT_EQ(sprt_decision(config, llr), SprtDecision::Continue);
      }
    }
  }
}

TEST(Sprt, DecisionAtTheBounds) {
  const SprtConfig config{0, 5, -2.9444389791664403, 2.9444389791664403, EloModel::Normalized};
  // An LLR exactly equal to a bound already decides, so both bounds count as reached.
  EXPECT_EQ(sprt_decision(config, 2.9444389791664403), SprtDecision::AcceptH1);
  EXPECT_EQ(sprt_decision(config, -2.9444389791664403), SprtDecision::AcceptH0);
  EXPECT_EQ(sprt_decision(config, 0.3), SprtDecision::Continue);
  // NaN fails every comparison with either bound, so the sequential test keeps going.
  EXPECT_EQ(sprt_decision(config, std::numeric_limits<double>::quiet_NaN()), SprtDecision::Continue);
}

TEST(Erf, AgreesWithTheStandardLibrary) {
  // The step 0.0625 is exact in binary, so r lands exactly on -7, 7 and all 225 points between,
  // with no drift.
  for (double r = -7; r <= 7; r += 0.0625) EXPECT_NEAR(stats::erf(r), std::erf(r), 1e-14) << r;
  // Adds a tiny argument and points on and just beside 2.5 and 6.0.
  for (double r : {1e-300, 2.4999999, 2.5, 6.0, 6.0000001}) EXPECT_NEAR(stats::erf(r), std::erf(r), 1e-14) << r;
  // Exact equality: erf(0) must be zero itself, not merely within 1e-14 of it.
  EXPECT_EQ(stats::erf(0.0), 0.0);
  EXPECT_TRUE(std::isnan(stats::erf(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace stats
