// Paired comparison of two sides in one process: each pair runs both sides back to back,
// alternating which goes first so that neither always finds the caches, the allocator or the
// CPU clock in the other's wake; the figure is the min and the median of the per-pair ratios
// (side / baseline), which cancels most of what drifts between pairs.
//
//   auto r = qx::bench::run_pairs(7, [&] { return time_ours(); }, [&] { return time_base(); });
//   qx::bench::report(state, "read", r);  // counters read_x_min, read_x_med, read_ms_med, ...
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace qx::bench {

struct PairFigures {
  std::vector<double> ratios;          // side / baseline, one per pair
  std::vector<double> side, baseline;  // seconds
};

inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double min_of(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// seconds_of: the wall time of one call of `f`.
template <class F>
double seconds_of(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// run_pairs: `pairs` pairs; `side` and `baseline` each return the seconds of one run (so that
// each can leave its set-up out of the figure).
template <class Side, class Baseline>
PairFigures run_pairs(int pairs, Side&& side, Baseline&& baseline) {
  PairFigures f;
  for (int i = 0; i < pairs; ++i) {
    double s = 0, b = 0;
    if (i % 2 == 0) {
      s = side();
      b = baseline();
    } else {
      b = baseline();
      s = side();
    }
    f.side.push_back(s);
    f.baseline.push_back(b);
    f.ratios.push_back(b > 0 ? s / b : 0);
  }
  return f;
}

// median_gap: the median of the pairs' differences side - baseline, in seconds: what the side
// adds, where the ratio says by how much it multiplies.
inline double median_gap(const PairFigures& f) {
  std::vector<double> gaps;
  for (std::size_t i = 0; i < f.side.size() && i < f.baseline.size(); ++i)
    gaps.push_back(f.side[i] - f.baseline[i]);
  return median_of(gaps);
}

// report: `<name>_x_min` and `<name>_x_med` (the ratio), `<name>_ms_med` and
// `<name>_base_ms_med` (each side's median).
inline void report(benchmark::State& state, const std::string& name, const PairFigures& f) {
  state.counters[name + "_x_min"] = min_of(f.ratios);
  state.counters[name + "_x_med"] = median_of(f.ratios);
  state.counters[name + "_ms_med"] = median_of(f.side) * 1e3;
  state.counters[name + "_base_ms_med"] = median_of(f.baseline) * 1e3;
}

}  // namespace qx::bench
