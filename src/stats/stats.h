#pragma once
// Match statistics: Elo with its 95 % margin, normalized Elo, LOS, and the SPRT's log-likelihood
// ratio under three Elo models. Pure double arithmetic; NaN and infinities pass through.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace stats {

// Results of one pair of engines, from the first engine's side. pairs: game pairs scoring
// 2, 1.5, 1 (win + loss), 1 (two draws), 0.5 and 0 points.
struct ResultCounts {
  uint32_t wins = 0;
  uint32_t losses = 0;
  uint32_t draws = 0;
  std::array<uint32_t, 6> pairs{};
};

struct ResultBin {
  double score;
  double probability;
};

struct EloEstimate {
  double elo;
  double elo_error;
  double nelo;
  double nelo_error;
  double los;
};

enum class SprtDecision : uint8_t { AcceptH0 = 0, AcceptH1 = 1, Continue = 2 };

enum class EloModel : uint8_t { Normalized = 0, Logistic = 1, Bayesian = 2 };

struct SprtConfig {
  double elo0;
  double elo1;
  double lower;  // ln(beta / (1 - alpha)): H0 accepted at or below
  double upper;  // ln((1 - beta) / alpha): H1 accepted at or above
  EloModel model;
};

inline constexpr double Z95 = 1.959963984540054;
inline constexpr double NELO_SCALE = 347.43558552260146;

EloEstimate result_statistics(std::span<const ResultBin> bins, double n, double unit_factor);

// The bins and unit count the results text uses: pentanomial when every encounter has 2 games.
EloEstimate trinomial_statistics(const ResultCounts& counts);
EloEstimate pentanomial_statistics(const ResultCounts& counts);

double sprt_llr(const SprtConfig& config, const ResultCounts& counts, bool pentanomial);

// An LLR at or beyond a bound decides the test; NaN continues it.
SprtDecision sprt_decision(const SprtConfig& config, double llr);

double llr_normalized(double n, std::span<const double> scores, std::span<const double> shares, double t0, double t1);
double llr_logistic(double n, std::span<const double> scores, std::span<const double> shares, double s0, double s1);
std::vector<double> fit_for_score(std::span<const double> scores, std::span<const double> shares, double s);
std::vector<double> fit_for_t_value(std::span<const double> scores, std::span<const double> shares, double t);
double root_bracket_search(const std::function<double(double)>& f, double lo, double hi, double epsilon);
double erf(double r);

}  // namespace stats
