#pragma once
// Frame times of a benchmark run: each measured step is timed, and the run
// reports the median and the 99th percentile as counters (milliseconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench_support {

class FrameTimes {
 public:
  // Runs `step` and keeps how long it took.
  template <typename Step>
  void time(Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    ms_.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }

  // "median_ms" and "p99_ms".
  void report(benchmark::State& state) const {
    state.counters["median_ms"] = percentile(0.5);
    state.counters["p99_ms"] = percentile(0.99);
  }

  double percentile(double p) const {
    if (ms_.empty()) return 0;
    std::vector<double> v = ms_;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
  }

 private:
  std::vector<double> ms_;
};

}  // namespace bench_support
