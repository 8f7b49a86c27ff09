// Depth conversion and colour reduction on a 4000 x 4000 picture, in
// megapixels per second (MP/s), beside a memcpy of the source picture into
// fresh memory.  Every conversion writes into a fresh block too, so first
// touches of new pages count on both sides.
//
//   build/bench/convert_bench --benchmark_min_time=1
//
// Compare ratios within one run: the machines are shared.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "images.h"

using namespace images;

namespace {

constexpr int kSide = 4000;
constexpr double kMegapixels = kSide * double(kSide) / 1e6;

std::uint32_t next(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// A photograph's stand-in: smooth gradients with a little noise.
const image& photo() {
    static owned_image I;
    if (!I.P) {
        I.reset(kSide, kSide, 24, -1);
        std::uint32_t s = 1;
        for (short j = 0; j < kSide; ++j)
            for (int x = 0; x < kSide; ++x) {
                const int n = static_cast<int>(next(s) % 9) - 4;
                auto c = [&](int v) { return static_cast<uchar>(v < 0 ? 0 : v > 255 ? 255 : v); };
                I.Row(j)[x] = pal3(c(x * 255 / kSide + n), c(j * 255 / kSide - n), c((x + j) * 255 / (2 * kSide) + n));
            }
    }
    return I;
}

// Every pixel a random colour: no two neighbours alike.
const image& noise() {
    static owned_image I;
    if (!I.P) {
        I.reset(kSide, kSide, 24, -1);
        std::uint32_t s = 2;
        for (short j = 0; j < kSide; ++j)
            for (int x = 0; x < kSide; ++x) {
                const std::uint32_t v = next(s);
                I.Row(j)[x] = pal3(static_cast<uchar>(v), static_cast<uchar>(v >> 8), static_cast<uchar>(v >> 16));
            }
    }
    return I;
}

// A 256-colour picture, and the same held as a 16-colour one.
const image& indexed(short rbpp) {
    static owned_image I8, I4;
    owned_image& I = rbpp == 8 ? I8 : I4;
    if (!I.P) {
        I.reset(kSide, kSide, 8, rbpp);
        std::uint32_t s = 3;
        for (short j = 0; j < kSide; ++j)
            for (int x = 0; x < kSide; ++x)
                I.row(j)[x] = static_cast<uchar>(rbpp == 8 ? (x / 16 + j / 16 + next(s) % 3) : next(s) % 16);
        for (int i = 16; i < 256; ++i) I.pal[i] = pal4(static_cast<uchar>(i), static_cast<uchar>(i * 3), static_cast<uchar>(i * 7));
    }
    return I;
}

void rate(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(kMegapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void copy_into_fresh(benchmark::State& state, const image& I) {
    const std::size_t n = static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y) + 7;
    for (auto _ : state) {
        void* p = std::malloc(n);
        std::memcpy(p, I.P, n);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    rate(state);
}

void convert(benchmark::State& state, const image& I, short request) {
    for (auto _ : state) {
        owned_image J;
        if (!imageconv(J, I, request)) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(J.P);
    }
    rate(state);
}

void BM_memcpy_24bit(benchmark::State& state) { copy_into_fresh(state, photo()); }
void BM_memcpy_8bit(benchmark::State& state) { copy_into_fresh(state, indexed(8)); }
void BM_24_to_8_cube(benchmark::State& state) { convert(state, photo(), 8); }
void BM_24_to_8_dithered(benchmark::State& state) { convert(state, photo(), 1329); }
void BM_24_to_4_checkerboard(benchmark::State& state) { convert(state, photo(), 100); }
void BM_24_to_4_checkerboard_noise(benchmark::State& state) { convert(state, noise(), 100); }
void BM_8_to_24(benchmark::State& state) { convert(state, indexed(8), 24); }
void BM_8_to_1(benchmark::State& state) { convert(state, indexed(1), 1); }
void BM_8_to_4(benchmark::State& state) { convert(state, indexed(4), 4); }

void BM_24_to_16_to_24(benchmark::State& state) {
    for (auto _ : state) {
        owned_image J, K;
        if (!imageconv(J, photo(), 16) || !imageconv(K, J, 24)) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(K.P);
    }
    rate(state);
}

// The checkerboard as first written: the nearest of all 256 pair averages
// searched for every pixel, then the nibble of each pixel's place.  Checked
// against imageconv's result before it counts.
void literal_checkerboard(image& J, const image& I) {
    J.reset(I.X, I.Y, 8, 4);
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b)
            J.pal[16 * a + b] = pal4(static_cast<uchar>((STDCOLS[a].blue + STDCOLS[b].blue) / 2),
                                     static_cast<uchar>((STDCOLS[a].green + STDCOLS[b].green) / 2),
                                     static_cast<uchar>((STDCOLS[a].red + STDCOLS[b].red) / 2));
    for (short j = 0; j < I.Y; ++j) {
        const pal3* s = I.Row(j);
        uchar* d = J.row(j);
        for (int x = 0; x < I.X; ++x) d[x] = J.nearest(pal4(s[x]), 1);
    }
    for (int i = 0; i < 16; ++i) J.pal[i] = pal4(STDCOLS[i]);
    for (short j = 0; j < I.Y; ++j) {
        uchar* d = J.row(j);
        for (int x = 0; x < I.X; ++x) d[x] = (x + j) % 2 ? d[x] & 15 : d[x] >> 4;
    }
    J.bkgd = I.bkgd;
}

void literal(benchmark::State& state, const image& I) {
    owned_image fast;
    imageconv(fast, I, 100);
    for (auto _ : state) {
        owned_image J;
        literal_checkerboard(J, I);
        state.PauseTiming();
        for (short j = 0; j < I.Y; ++j)
            if (std::memcmp(J.row(j), fast.row(j), static_cast<std::size_t>(I.X)) != 0) {
                state.SkipWithError("imageconv's checkerboard differs from the full search");
                break;
            }
        state.ResumeTiming();
    }
    rate(state);
}

void BM_24_to_4_checkerboard_literal(benchmark::State& state) { literal(state, photo()); }
void BM_24_to_4_checkerboard_literal_noise(benchmark::State& state) { literal(state, noise()); }

}  // namespace

BENCHMARK(BM_memcpy_24bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_24_to_8_cube)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_24_to_8_dithered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_24_to_16_to_24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_8_to_24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_8_to_1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_8_to_4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_24_to_4_checkerboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_24_to_4_checkerboard_noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_24_to_4_checkerboard_literal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_24_to_4_checkerboard_literal_noise)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // Every large block from its own mapping, so that each iteration's
    // target is fresh memory (glibc would otherwise start reusing freed
    // blocks of up to 32 MB once it had seen them).
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
