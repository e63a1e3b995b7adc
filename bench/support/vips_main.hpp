// The main function of a benchmark program that may hold libvips peers: with QV_PEER_VIPS the library
// starts before the benchmarks run and shuts down after them, otherwise it is Google Benchmark's own.
// Written as BENCHMARK_MAIN() is, followed by a semicolon.
#pragma once

#include <benchmark/benchmark.h>

#ifdef QV_PEER_VIPS
#include <vips/vips8>

#define QV_BENCHMARK_MAIN_WITH_VIPS()    \
  int main(int argc, char** argv) {      \
    if (VIPS_INIT(argv[0])) return 1;    \
    benchmark::Initialize(&argc, argv);  \
    benchmark::RunSpecifiedBenchmarks(); \
    benchmark::Shutdown();               \
    vips_shutdown();                     \
    return 0;                            \
  }                                      \
  int main(int, char**)
#else
#define QV_BENCHMARK_MAIN_WITH_VIPS() BENCHMARK_MAIN()
#endif
