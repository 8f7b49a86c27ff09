// Geometry on large pictures: the flips, the quarter turn and the trim on a
// 4000 x 4000 24-bit picture (48 MB) beside memcpy of the same bytes, and
// the affine paste of a 2000 x 2000 24-bit source onto a 4000 x 4000
// destination, in destination megapixels per second.
//
//   build-rel/bench/geometry_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Two memcpy baselines: into a block touched before (the flips work in
// place) and into a block allocated for the copy (the turn builds its new
// picture in fresh memory, whose first touch costs page faults).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "images.h"

namespace {

using images::image;
using images::xy;

constexpr int kSide = 4000;

struct Pic : images::owned_image {
    Pic(int x, int y) {
        reset(x, y, 24, -1);
        const std::size_t n = static_cast<std::size_t>(LL) * Y;
        for (std::size_t k = 0; k < n; ++k) P[k] = static_cast<unsigned char>(k * 7 + (k >> 12));
    }
    std::size_t bytes() const { return static_cast<std::size_t>(LL) * Y; }
};

Pic& big() {
    static Pic p(kSide, kSide);
    return p;
}

void MemcpyWarm(benchmark::State& state) {
    Pic& p = big();
    const std::size_t n = p.bytes();
    auto* to = static_cast<unsigned char*>(std::malloc(n));
    std::memset(to, 0, n);
    for (auto _ : state) {
        std::memcpy(to, p.P, n);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    std::free(to);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void MemcpyFresh(benchmark::State& state) {
    Pic& p = big();
    const std::size_t n = p.bytes();
    for (auto _ : state) {
        auto* to = static_cast<unsigned char*>(std::malloc(n + 7));
        std::memcpy(to, p.P, n);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
        std::free(to);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void TbFlip(benchmark::State& state) {
    Pic& p = big();
    for (auto _ : state) {
        p.tbflip();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes()));
}

void LrFlip(benchmark::State& state) {
    Pic& p = big();
    for (auto _ : state) {
        p.lrflip();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes()));
}

void R90deg(benchmark::State& state) {
    Pic& p = big();
    for (auto _ : state) {
        if (!p.r90deg()) state.SkipWithError("turn failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes()));
}

// A picture with a one-pixel background frame: each trim scans it all and
// copies 3998 x 3998 pixels into a new picture.
void Trim(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Pic p(kSide, kSide);
        p.bkgd = images::pal4(1, 2, 3, 0);
        for (int r = 0; r < kSide; ++r) {
            images::pal3* q = p.Row(static_cast<short>(r));
            q[0] = q[kSide - 1] = images::pal3(1, 2, 3);
            if (r == 0 || r == kSide - 1)
                for (int c = 0; c < kSide; ++c) q[c] = images::pal3(1, 2, 3);
        }
        state.ResumeTiming();
        if (!p.trim()) state.SkipWithError("trim failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big().bytes()));
}

// Paste at the angle (degrees) and scale given as arguments (scale in
// hundredths), centred on the destination.
void Add(benchmark::State& state) {
    static Pic src(2000, 2000);
    Pic& dst = big();
    const double a = static_cast<double>(state.range(0)) * std::numbers::pi / 180;
    const double s = static_cast<double>(state.range(1)) / 100;
    const xy theta(std::cos(a), std::sin(a)), scale(s, s);
    // Centre the pasted picture: or = centre - (scale (.) (1000, 1000)) (x) theta.
    const xy origin = xy(2000, 2000) - (scale & xy(1000, 1000)) * theta;
    const double pixels = 2000.0 * 2000.0 * s * s;  // destination pixels written
    for (auto _ : state) {
        if (!dst.Add(src, origin, scale, theta, 0, nullptr, 0)) state.SkipWithError("paste refused");
        benchmark::ClobberMemory();
    }
    state.counters["dest_MP/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(MemcpyWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(TbFlip)->Unit(benchmark::kMillisecond);
BENCHMARK(LrFlip)->Unit(benchmark::kMillisecond);
BENCHMARK(R90deg)->Unit(benchmark::kMillisecond);
BENCHMARK(Trim)->Unit(benchmark::kMillisecond);
BENCHMARK(Add)->Args({0, 100})->Args({30, 100})->Args({0, 50})->Args({0, 200})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
