// BMP decoding of the layouts beyond plain rows, from memory, beside
// stb_image and Pillow decoding the same bytes:
//   - 32 bits, 4000 x 4000 (blue, green, red, a spare byte; no masks) and
//     the same with BITFIELDS masks in another order (x, blue, green, red),
//     which takes the general bit-field path;
//   - RLE8, 2000 x 2000: "runs" (bands 16 pixels wide: one run item per 16
//     pixels) and "literals" (noise: literal items of 255 bytes).
// MB/s are of the picture as the record holds it (3 bytes a pixel at 32
// bits, 1 at 8).  Pillow is timed inside Python (Image.open of the bytes in
// memory + load, process_time over a few loops), so compare its CPU time
// with the CPU column of our rows.  stb_image does not read run-length BMP
// files: its RLE8 rows are skipped.  Rows that need a missing tool (Python's
// Pillow, stb_image.h) are skipped with a message.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "images.h"

#if __has_include(<stb/stb_image.h>)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
#define HAVE_STB 1
#endif

namespace {

namespace fs = std::filesystem;
using images::image;
using images::uchar;
using Bytes = std::vector<uchar>;

void add16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uchar>(v));
    b.push_back(static_cast<uchar>(v >> 8));
}
void add32(Bytes& b, unsigned v) {
    add16(b, v & 0xFFFF);
    add16(b, v >> 16);
}

// File header and 40-byte information header; then `between` (masks or
// colour table) and the pixel data.
Bytes bmp(int w, int h, unsigned bpp, unsigned compression, const Bytes& between, const Bytes& pixels) {
    Bytes b = {'B', 'M'};
    const unsigned start = 54 + static_cast<unsigned>(between.size());
    add32(b, start + static_cast<unsigned>(pixels.size()));
    add32(b, 0);
    add32(b, start);
    add32(b, 40);
    add32(b, static_cast<unsigned>(w));
    add32(b, static_cast<unsigned>(h));
    add16(b, 1);
    add16(b, bpp);
    add32(b, compression);
    add32(b, static_cast<unsigned>(pixels.size()));
    add32(b, 2835);
    add32(b, 2835);
    add32(b, 0);
    add32(b, 0);
    b.insert(b.end(), between.begin(), between.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

enum Case { Plain32, Masks32, RleRuns, RleLiterals };
const char* const kNames[] = {"32 bits", "32 bits, masks x-b-g-r", "RLE8 runs", "RLE8 literals"};
int side(int c) { return c <= Masks32 ? 4000 : 2000; }
double picture_mb(int c) { return double(side(c)) * side(c) * (c <= Masks32 ? 3 : 1) / 1e6; }

const Bytes& file(int c) {
    static Bytes made[4];
    Bytes& f = made[c];
    if (!f.empty()) return f;
    const int n = side(c);
    std::mt19937 rng(7);
    Bytes px;
    if (c <= Masks32) {
        px.resize(static_cast<std::size_t>(n) * n * 4);
        for (auto& v : px) v = static_cast<uchar>(rng());
        Bytes masks;
        if (c == Masks32)
            for (unsigned m : {0xFF000000u, 0xFF0000u, 0xFF00u}) add32(masks, m);  // red, green, blue
        f = bmp(n, n, 32, c == Masks32 ? 3 : 0, masks, px);
    } else {
        Bytes table;
        for (int i = 0; i < 256; ++i) add32(table, static_cast<unsigned>(i * 0x010203));
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n;) {
                if (c == RleRuns) {
                    const int k = n - x < 16 ? n - x : 16;
                    px.push_back(static_cast<uchar>(k));
                    px.push_back(static_cast<uchar>((x + y) / 16));
                    x += k;
                } else {
                    const int k = n - x < 255 ? n - x : 255;  // 2000 = 7 * 255 + 215
                    px.push_back(0);
                    px.push_back(static_cast<uchar>(k));
                    for (int i = 0; i < k; ++i) px.push_back(static_cast<uchar>(rng()));
                    if (k & 1) px.push_back(0);
                    x += k;
                }
            }
            px.push_back(0);
            px.push_back(0);
        }
        px.push_back(0);
        px.push_back(1);
        f = bmp(n, n, 8, 1, table, px);
    }
    return f;
}

void cases(benchmark::internal::Benchmark* b) {
    for (int c = Plain32; c <= RleLiterals; ++c) b->Arg(c);
    b->Unit(benchmark::kMillisecond);
}

void Ours(benchmark::State& st) {
    const int c = static_cast<int>(st.range(0));
    st.SetLabel(kNames[c]);
    const Bytes& f = file(c);
    for (auto _ : st) {
        images::owned_image I;
        if (!images::bmpread(I, std::span<const uchar>(f), "bench")) st.SkipWithError("bmpread failed");
        benchmark::DoNotOptimize(I.P);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(c) * 1e6));
}

void Stb(benchmark::State& st) {
    const int c = static_cast<int>(st.range(0));
    st.SetLabel(kNames[c]);
#ifdef HAVE_STB
    const Bytes& f = file(c);
    for (auto _ : st) {
        int w, h, n;
        uchar* p = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &w, &h, &n, c <= Masks32 ? 3 : 1);
        if (!p) {
            st.SkipWithError("stb_image refuses this file");
            break;
        }
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(c) * 1e6));
#else
    st.SkipWithError("stb_image.h not found (Debian: libstb-dev)");
#endif
}

std::string python_with_pillow() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(py) + " -c 'import PIL' 2>/dev/null").c_str()) == 0) return py;
    return "";
}

// Pillow's CPU seconds for one decoding of the file's bytes, measured
// inside Python over a few loops.
double pillow_seconds(const std::string& py, const Bytes& f) {
    const fs::path path = fs::temp_directory_path() / ("korvel-bmpdecode-" + std::to_string(getpid()) + ".bmp");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    const std::string script =
        "import io,sys,time\nfrom PIL import Image\n"
        "data=open(sys.argv[1],'rb').read()\n"
        "Image.open(io.BytesIO(data)).load()\n"
        "t=time.process_time()\n"
        "for i in range(3): Image.open(io.BytesIO(data)).load()\n"
        "print((time.process_time()-t)/3)\n";
    const std::string cmd = py + " -c \"" + script + "\" '" + path.string() + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    double t = -1;
    if (p) {
        if (std::fscanf(p, "%lf", &t) != 1) t = -1;
        pclose(p);
    }
    fs::remove(path);
    return t;
}

void Pillow(benchmark::State& st) {
    const int c = static_cast<int>(st.range(0));
    st.SetLabel(kNames[c]);
    static const std::string py = python_with_pillow();
    if (py.empty()) {
        st.SkipWithError("Python's Pillow not found (Debian: python3-pil)");
        return;
    }
    for (auto _ : st) {
        const double t = pillow_seconds(py, file(c));
        if (t < 0) {
            st.SkipWithError("Pillow failed");
            break;
        }
        st.SetIterationTime(t);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(c) * 1e6));
}

BENCHMARK(Ours)->Apply(cases);
BENCHMARK(Stb)->Apply(cases);
BENCHMARK(Pillow)->Apply(cases)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
