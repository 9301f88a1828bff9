#pragma once
// The main of a benchmark that draws through Qt: the offscreen platform
// unless another is asked for, one QGuiApplication, then the benchmarks.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

namespace bench_support {

inline int run_offscreen_benchmarks(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
