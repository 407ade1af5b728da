/*
 * Turns win, draw and loss counts, or game-pair counts, into Elo estimates and SPRT log-likelihood
 * ratios. The trinomial and pentanomial wrappers build score bins for result_statistics. sprt_llr
 * builds ascending scores and shares, then fits one distribution for each hypothesis, using
 * fit_for_score or fit_for_t_value. Both fits solve for a Lagrange multiplier with
 * root_bracket_search, and llr_of_fits compares the two.
 */
#include "stats/stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stats {

namespace {

constexpr double SQRT2 = 1.4142135623730951;
constexpr double SQRT_PI = 1.7724538509055159;
constexpr double TWO_OVER_SQRT_PI = 1.1283791670955126;
// Replaces a zero count in sprt_llr so that no share is zero and every logarithm in llr_of_fits
// stays finite.
constexpr double EMPTY_BIN_COUNT = 0.001;

// Logistic Elo of an expected score: 0.75 gives -400 * log10(1/3) ≈ 190.8 and 0.5 gives 0; a score
// of 0 or 1 gives an infinity, and one outside [0, 1] gives NaN.
double elo_of_score(double x) { return -400.0 * std::log10(1.0 / x - 1.0); }

}  // namespace

// Computes the error function in three ranges of |r|: a power series below 2.5, a continued
// fraction for 1 - erf (evaluated from its deepest term outward) up to 6, and exactly 1 beyond
// that; the sign is restored at the end because erf is odd.
double erf(double r) {
  const double u = std::fabs(r);
  double result;
  // NaN must return here, because it fails every range test below and would otherwise fall through
  // to 1.
  if (std::isnan(u)) {
    return u;
  } else if (u < 2.5) {
    double term = u, sum = u;
    if (u != 0) {
      int j = 0;
      do {
        ++j;
        // term holds (-u²)^j · u / j!, and the sum adds it divided by 2j+1; the loop stops once a
        // term no longer moves the sum at double precision.
        term = term * (-u * u) / j;
        sum += term / (2 * j + 1);
      } while (std::fabs(term) > std::fabs(sum) * 1e-17);
    }
    result = sum * TWO_OVER_SQRT_PI;
  } else if (u <= 6) {
    const double y = 2 * u * u;
    double b = 1;
    for (int m = 60; m >= 5; m -= 5) {
      double c = m / y / b + 1;
      c = (m - 1) / y / c + 1;
      c = (m - 2) / y / c + 1;
      c = (m - 3) / y / c + 1;
      b = (m - 4) / y / c + 1;
    }
    result = 1 - std::exp(-u * u) / (SQRT_PI * u * b);
  } else {
    result = 1;
  }
  return r < 0 ? -result : result;
}

// v is the variance of the mean score over n units, and w is its 95 % half-width; each error is
// half the width of the interval mu ± w mapped to its scale, and it becomes NaN if that interval
// leaves (0, 1). LOS is the normal probability that the true mean exceeds 0.5: with mu = 0.5, r is
// 0 and LOS is 0.5.
EloEstimate result_statistics(std::span<const ResultBin> bins, double n, double unit_factor) {
  double mu = 0;
  for (const auto& b : bins) mu += b.score * b.probability;
  double var = 0;
  for (const auto& b : bins) var += b.probability * (b.score - mu) * (b.score - mu);
  const double v = var / n;
  const double w = Z95 * std::sqrt(v);
  const double sigma = std::sqrt(unit_factor * var);
  const auto nelo = [sigma](double x) { return (x - 0.5) / sigma * NELO_SCALE; };
  EloEstimate e;
  e.elo = elo_of_score(mu);
  e.elo_error = (elo_of_score(mu + w) - elo_of_score(mu - w)) / 2;
  e.nelo = nelo(mu);
  e.nelo_error = (nelo(mu + w) - nelo(mu - w)) / 2;
  const double r = -(mu - 0.5) / std::sqrt(2 * v);
  e.los = (1 - erf(r)) / 2;
  return e;
}

// g counts games; with zero games every probability is 0/0, so every field comes out NaN.
EloEstimate trinomial_statistics(const ResultCounts& c) {
  const double g = double(c.wins) + c.losses + c.draws;
  const ResultBin bins[] = {{1, c.wins / g}, {0.5, c.draws / g}, {0, c.losses / g}};
  return result_statistics(bins, g, 1);
}

// The units here are game pairs: pairs[2] (a win and a loss) and pairs[3] (two draws) share the
// 0.5 bin, and a unit_factor of 2 scales the per-pair variance for normalized Elo.
EloEstimate pentanomial_statistics(const ResultCounts& c) {
  double p = 0;
  for (uint32_t k : c.pairs) p += k;
  const ResultBin bins[] = {{1, c.pairs[0] / p},
                            {0.75, c.pairs[1] / p},
                            {0.5, (double(c.pairs[2]) + c.pairs[3]) / p},
                            {0.25, c.pairs[4] / p},
                            {0, c.pairs[5] / p}};
  return result_statistics(bins, p, 2);
}

// Assumes f is positive at lo and negative at hi: a positive value raises lo and a negative one
// lowers hi. The first step bisects because f_lo and f_hi start infinite. Later steps take the
// false-position point shifted 0.1·width² toward the midpoint, or take the midpoint itself when
// the false-position point lies nearer than that shift.
double root_bracket_search(const std::function<double(double)>& f, double lo, double hi, double epsilon) {
  // Every input must end the search: a bracket or value that is not finite gives NaN, and the
  // comparisons are written so that a NaN width stops the loop.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return std::numeric_limits<double>::quiet_NaN();
  if (!(hi - lo > 2 * epsilon)) return (lo + hi) / 2;
  double f_lo = std::numeric_limits<double>::infinity();
  double f_hi = -std::numeric_limits<double>::infinity();
  for (int step = 0; step < 100000; ++step) {
    const double m = (lo + hi) / 2;
    const double width = hi - lo;
    const double delta = 0.1 * width * width;
    double x = m;
    if (std::isfinite(f_lo) && std::isfinite(f_hi)) {
      const double x_f = (hi * f_lo - lo * f_hi) / (f_lo - f_hi);
      if (delta <= std::fabs(m - x_f)) x = x_f + delta * (m - x_f > 0 ? 1 : m - x_f < 0 ? -1 : 0);
    }
    const double y = f(x);
    if (std::isnan(y) || !std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
    if (y == 0) {
      lo = hi = x;
    } else if (y < 0) {
      hi = x;
      f_hi = y;
    } else {
      lo = x;
      f_lo = y;
    }
    if (!(hi - lo > 2 * epsilon)) break;
  }
  return (lo + hi) / 2;
}

// Reweights the shares as p_i = share_i / (1 + λ(score_i − s)) so that the mean becomes s. scores
// must be ascending, with s strictly between the first and last, so that the bracket keeps every
// denominator positive: for {0, 0.5, 1} and s = 0.6 the bracket is [-2.5, 1.67].
std::vector<double> fit_for_score(std::span<const double> scores, std::span<const double> shares, double s) {
  const double lo = -1 / (scores.back() - s);
  const double hi = -1 / (scores.front() - s);
  const auto f = [&](double x) {
    double sum = 0;
    for (size_t i = 0; i < scores.size(); ++i) sum += shares[i] * (scores[i] - s) / (1 + x * (scores[i] - s));
    return sum;
  };
  const double lambda = root_bracket_search(f, lo, hi, 0.001);
  std::vector<double> p(scores.size());
  for (size_t i = 0; i < scores.size(); ++i) p[i] = shares[i] / (1 + lambda * (scores[i] - s));
  return p;
}

// Here the constraint is (mean − 0.5) = t·σ. Since σ depends on p, each round builds weights b_i
// whose p-weighted sum is zero exactly when that holds. Each round then solves for λ and starts
// over from the uniform start's latest fit, stopping once no probability moves by 1e-4 or after 10
// rounds.
std::vector<double> fit_for_t_value(std::span<const double> scores, std::span<const double> shares, double t) {
  const size_t k = scores.size();
  std::vector<double> p(k, 1.0 / double(k));
  std::vector<double> b(k), next(k);
  for (int round = 0; round < 10; ++round) {
    double mu = 0;
    for (size_t i = 0; i < k; ++i) mu += scores[i] * p[i];
    double var = 0;
    for (size_t i = 0; i < k; ++i) var += p[i] * (scores[i] - mu) * (scores[i] - mu);
    const double sigma = std::sqrt(var);
    for (size_t i = 0; i < k; ++i) {
      const double z = (scores[i] - mu) / sigma;
      b[i] = scores[i] - 0.5 - (t / 2) * sigma * (1 + z * z);
    }
    const auto f = [&](double x) {
      double sum = 0;
      for (size_t i = 0; i < k; ++i) sum += shares[i] * b[i] / (1 + x * b[i]);
      return sum;
    };
    const double lambda =
        root_bracket_search(f, -1 / *std::max_element(b.begin(), b.end()), -1 / *std::min_element(b.begin(), b.end()), 1e-7);
    double d = 0;
    for (size_t i = 0; i < k; ++i) {
      next[i] = shares[i] / (1 + lambda * b[i]);
      d = std::max(d, std::fabs(next[i] - p[i]));
    }
    p.swap(next);
    if (d < 1e-4) break;
  }
  return p;
}

namespace {

// n times the mean log ratio of fit p1 to fit p0, weighted by the observed shares.
double llr_of_fits(double n, std::span<const double> shares, const std::vector<double>& p0, const std::vector<double>& p1) {
  double sum = 0;
  for (size_t i = 0; i < shares.size(); ++i) sum += shares[i] * (std::log(p1[i]) - std::log(p0[i]));
  return n * sum;
}

}  // namespace

double llr_normalized(double n, std::span<const double> scores, std::span<const double> shares, double t0, double t1) {
  return llr_of_fits(n, shares, fit_for_t_value(scores, shares, t0), fit_for_t_value(scores, shares, t1));
}

double llr_logistic(double n, std::span<const double> scores, std::span<const double> shares, double s0, double s1) {
  return llr_of_fits(n, shares, fit_for_score(scores, shares, s0), fit_for_score(scores, shares, s1));
}

// Scores go in ascending order, as fit_for_score's bracket needs, so the pairs are reversed
// because pairs[0] scores the most.
double sprt_llr(const SprtConfig& config, const ResultCounts& c, bool pentanomial) {
  std::vector<double> scores, counts;
  if (pentanomial) {
    scores = {0, 0.25, 0.5, 0.75, 1};
    counts = {double(c.pairs[5]), double(c.pairs[4]), double(c.pairs[2]) + c.pairs[3], double(c.pairs[1]),
              double(c.pairs[0])};
  } else {
    scores = {0, 0.5, 1};
    counts = {double(c.losses), double(c.draws), double(c.wins)};
  }
  double n = 0;
  for (double& count : counts) {
    if (count == 0) count = EMPTY_BIN_COUNT;
    n += count;
  }
  std::vector<double> shares(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) shares[i] = counts[i] / n;

  const auto logistic_score = [](double elo) { return 1 / (1 + std::pow(10.0, -elo / 400)); };
  switch (config.model) {
    case EloModel::Normalized: {
      const double scale = pentanomial ? SQRT2 : 1.0;
      return llr_normalized(n, scores, shares, config.elo0 / NELO_SCALE * scale, config.elo1 / NELO_SCALE * scale);
    }
    case EloModel::Bayesian:
      if (!pentanomial) {
        // This is checked on the raw counts, before the 0.001 substitution; without a win or a
        // loss the LLR is 0.
        if (c.wins == 0 || c.losses == 0) return 0;
        const double p_w = shares[2], p_l = shares[0];
        // drawelo is the draw Elo implied by the win and loss shares; score maps an Elo difference
        // to an expected score under it, counting each draw as half.
        const double drawelo = 200 * std::log10((1 - p_l) / p_l * (1 - p_w) / p_w);
        const auto score = [drawelo](double elo) {
          const double pw = 1 / (1 + std::pow(10.0, (drawelo - elo) / 400));
          const double pl = 1 / (1 + std::pow(10.0, (drawelo + elo) / 400));
          return pw + (1 - pw - pl) / 2;
        };
        return llr_logistic(n, scores, shares, score(config.elo0), score(config.elo1));
      }
      [[fallthrough]];
    case EloModel::Logistic:
      return llr_logistic(n, scores, shares, logistic_score(config.elo0), logistic_score(config.elo1));
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// The upper bound is tested first; a NaN LLR fails both comparisons.
SprtDecision sprt_decision(const SprtConfig& config, double llr) {
  if (llr >= config.upper) return SprtDecision::AcceptH1;
  if (llr <= config.lower) return SprtDecision::AcceptH0;
  return SprtDecision::Continue;
}

}  // namespace stats
