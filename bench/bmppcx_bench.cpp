// BMP and PCX reading and writing, in MB/s of picture (width x height x
// bytes a pixel), beside what bounds them or competes with them:
//   - BMP 8000 x 8000 at 24 and 8 bits: bmpread and bmpwrite beside a plain
//     read() of the same file into fresh memory (and a plain write() of the
//     same bytes), and stb_image's decoding of the same file;
//   - PCX 4000 x 4000 at 8 and 24 bits, noise and smooth: pcxread and
//     pcxwrite (into a file and into memory) beside Pillow's own time for the
//     same file (interpreter start left out) and netpbm's pcxtoppm as a
//     whole process.
// The files are made once in a temporary folder and stay in the page cache.
// On a shared machine wall time depends on the other load, so the rows of
// other programs give CPU time (Pillow's process_time, pcxtoppm's user and
// system time as a child) as their manual time: compare them with the CPU
// column of our rows.
// Rows that need a missing tool (Python's Pillow, pcxtoppm, stb_image.h)
// are skipped with a message.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

fs::path folder() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("korvel-bmppcx-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("korvel-bmppcx-bench-" + std::to_string(getpid()))); });
        return d;
    }();
    return dir;
}

// A picture: noise (every byte random) or smooth (bands 16 pixels wide that
// shift by one a row, so runs of about 16 equal bytes).
void make_picture(image& I, int side, int bpp, bool smooth) {
    I.reset(side, side, static_cast<short>(bpp), -1);
    std::mt19937 rng(7);
    const int bytes = bpp / 8;
    for (short y = 0; y < side; ++y) {
        uchar* r = I.row(y);
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < bytes; ++c)
                r[bytes * x + c] = smooth ? static_cast<uchar>((x + y) / 16 * (c + 1)) : static_cast<uchar>(rng());
    }
    for (int i = 0; i < 256; ++i) I.pal[i] = images::pal4(static_cast<uchar>(i), static_cast<uchar>(255 - i), 7, 0);
}

double picture_mb(int side, int bpp) { return double(side) * side * (bpp / 8) / 1e6; }

// The test files, made on first use.
std::string bmp_file(int bpp) {
    static std::map<int, std::string> made;
    auto it = made.find(bpp);
    if (it != made.end()) return it->second;
    images::owned_image I;
    make_picture(I, 8000, bpp, false);
    char name[32];
    std::snprintf(name, sizeof name, "p%d.bmp", bpp);
    std::string f = (folder() / name).string();
    images::bmpwrite(f.c_str(), I);
    return made[bpp] = f;
}

std::string pcx_file(int bpp, bool smooth) {
    static std::map<int, std::string> made;
    const int key = bpp * 2 + smooth;
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    images::owned_image I;
    make_picture(I, 4000, bpp, smooth);
    char name[32];
    std::snprintf(name, sizeof name, "p%d%c.pcx", bpp, smooth ? 's' : 'n');
    std::string f = (folder() / name).string();
    images::pcxwrite(f.c_str(), I);
    return made[key] = f;
}

const char* kind(bool smooth) { return smooth ? "smooth" : "noise"; }

// ---------------------------------------------------------------- BMP

void BmpRead(benchmark::State& st) {
    const int bpp = static_cast<int>(st.range(0));
    const std::string f = bmp_file(bpp);
    for (auto _ : st) {
        images::owned_image I;
        if (!images::bmpread(I, f.c_str())) st.SkipWithError("bmpread failed");
        benchmark::DoNotOptimize(I.P);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(8000, bpp) * 1e6));
}

// The bound: read() of the whole file into fresh memory.
void BmpPlainRead(benchmark::State& st) {
    const int bpp = static_cast<int>(st.range(0));
    const std::string f = bmp_file(bpp);
    const std::size_t size = fs::file_size(f);
    for (auto _ : st) {
        auto* p = static_cast<uchar*>(std::malloc(size));
        int fd = open(f.c_str(), O_RDONLY);
        std::size_t got = 0;
        while (got < size) {
            ssize_t n = read(fd, p + got, size - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(fd);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(8000, bpp) * 1e6));
}

void BmpStbDecode(benchmark::State& st) {
#ifdef HAVE_STB
    const int bpp = static_cast<int>(st.range(0));
    const std::string f = bmp_file(bpp);
    for (auto _ : st) {
        int w, h, n;
        uchar* p = stbi_load(f.c_str(), &w, &h, &n, 0);
        if (!p) st.SkipWithError("stb_image failed");
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(8000, bpp) * 1e6));
#else
    st.SkipWithError("stb/stb_image.h not found (Debian: libstb-dev)");
#endif
}

void BmpWrite(benchmark::State& st) {
    const int bpp = static_cast<int>(st.range(0));
    images::owned_image I;
    make_picture(I, 8000, bpp, false);
    const std::string f = (folder() / "w.bmp").string();
    for (auto _ : st)
        if (!images::bmpwrite(f.c_str(), I)) st.SkipWithError("bmpwrite failed");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(8000, bpp) * 1e6));
}

// The bound for writing: one write() of the same number of bytes.
void BmpPlainWrite(benchmark::State& st) {
    const int bpp = static_cast<int>(st.range(0));
    const std::string src = bmp_file(bpp);
    const std::size_t size = fs::file_size(src);
    auto* p = static_cast<uchar*>(std::malloc(size));
    std::memset(p, 1, size);
    const std::string f = (folder() / "plain.bmp").string();
    for (auto _ : st) {
        int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::size_t put = 0;
        while (put < size) {
            ssize_t n = write(fd, p + put, size - put);
            if (n <= 0) break;
            put += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    std::free(p);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(8000, bpp) * 1e6));
}

// ---------------------------------------------------------------- PCX

void PcxRead(benchmark::State& st) {
    const int bpp = static_cast<int>(st.range(0));
    const bool smooth = st.range(1) != 0;
    const std::string f = pcx_file(bpp, smooth);
    st.SetLabel(kind(smooth));
    for (auto _ : st) {
        images::owned_image I;
        if (!images::pcxread(I, f.c_str())) st.SkipWithError("pcxread failed");
        benchmark::DoNotOptimize(I.P);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(4000, bpp) * 1e6));
}

void PcxWrite(benchmark::State& st) {
    const int bpp = static_cast<int>(st.range(0));
    const bool smooth = st.range(1) != 0;
    st.SetLabel(kind(smooth));
    images::owned_image I;
    make_picture(I, 4000, bpp, smooth);
    const std::string f = (folder() / "w.pcx").string();
    for (auto _ : st)
        if (!images::pcxwrite(f.c_str(), I)) st.SkipWithError("pcxwrite failed");
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(4000, bpp) * 1e6));
}

// The same into memory: a fresh vector each time, as a caller writing one
// file would have, or (third argument 1) one vector used again, whose
// memory has been touched before.
void PcxWriteMemory(benchmark::State& st) {
    const int bpp = static_cast<int>(st.range(0));
    const bool smooth = st.range(1) != 0;
    st.SetLabel(std::string(kind(smooth)) + (st.range(2) ? ", vector used again" : ""));
    images::owned_image I;
    make_picture(I, 4000, bpp, smooth);
    const bool reuse = st.range(2) != 0;
    std::vector<uchar> kept;
    if (reuse) images::pcxwrite(kept, I, "m");  // its first touches, untimed
    for (auto _ : st) {
        std::vector<uchar> fresh;
        std::vector<uchar>& out = reuse ? kept : fresh;
        if (!images::pcxwrite(out, I, "m")) st.SkipWithError("pcxwrite failed");
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(4000, bpp) * 1e6));
}

std::string python_with_pillow() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(py) + " -c 'import PIL' 2>/dev/null").c_str()) == 0) return py;
    return "";
}

// Pillow's own time for one read (open and load) or one write of the file,
// measured inside Python.
double pillow_seconds(const std::string& py, const std::string& f, bool write) {
    const std::string out = (folder() / "pil.pcx").string();
    const std::string script =
        "import sys,time\nfrom PIL import Image\n"
        "im=Image.open(sys.argv[1]); im.load()\n"
        "t=time.process_time()\n"
        "if sys.argv[2]=='w': im.save(sys.argv[3], 'PCX')\n"
        "else:\n im=Image.open(sys.argv[1]); im.load()\n"
        "print(time.process_time()-t)\n";
    const std::string cmd = py + " -c \"" + script + "\" '" + f + "' " + (write ? "w" : "r") + " '" + out + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    double t = -1;
    if (p) {
        if (std::fscanf(p, "%lf", &t) != 1) t = -1;
        pclose(p);
    }
    return t;
}

void PillowPcx(benchmark::State& st, bool write) {
    const int bpp = static_cast<int>(st.range(0));
    const bool smooth = st.range(1) != 0;
    st.SetLabel(kind(smooth));
    static const std::string py = python_with_pillow();
    if (py.empty()) {
        st.SkipWithError("Python's Pillow not found (Debian: python3-pil)");
        return;
    }
    const std::string f = pcx_file(bpp, smooth);
    for (auto _ : st) {
        const double t = pillow_seconds(py, f, write);
        if (t < 0) {
            st.SkipWithError("Pillow failed");
            break;
        }
        st.SetIterationTime(t);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(4000, bpp) * 1e6));
}
void PillowPcxRead(benchmark::State& st) { PillowPcx(st, false); }
void PillowPcxWrite(benchmark::State& st) { PillowPcx(st, true); }

// netpbm's pcxtoppm, start to end, output thrown away.
void PcxtoppmProcess(benchmark::State& st) {
    const int bpp = static_cast<int>(st.range(0));
    const bool smooth = st.range(1) != 0;
    st.SetLabel(kind(smooth));
    if (std::system("command -v pcxtoppm >/dev/null 2>&1") != 0) {
        st.SkipWithError("pcxtoppm not found (Debian: netpbm)");
        return;
    }
    const std::string cmd = "pcxtoppm '" + pcx_file(bpp, smooth) + "' > /dev/null 2>&1";
    auto children = [] {
        rusage u;
        getrusage(RUSAGE_CHILDREN, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    for (auto _ : st) {
        const double before = children();
        if (std::system(cmd.c_str()) != 0) st.SkipWithError("pcxtoppm failed");
        st.SetIterationTime(children() - before);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * picture_mb(4000, bpp) * 1e6));
}

void depths(benchmark::internal::Benchmark* b) { b->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime(); }
void pcx_cases(benchmark::internal::Benchmark* b) {
    for (int bpp : {8, 24})
        for (int smooth : {0, 1}) b->Args({bpp, smooth});
    b->Unit(benchmark::kMillisecond);
}

void memory_cases(benchmark::internal::Benchmark* b) {
    for (int bpp : {8, 24})
        for (int smooth : {0, 1}) b->Args({bpp, smooth, 0});
    b->Args({24, 0, 1});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BmpPlainRead)->Apply(depths);
BENCHMARK(BmpRead)->Apply(depths);
BENCHMARK(BmpStbDecode)->Apply(depths);
BENCHMARK(BmpPlainWrite)->Apply(depths);
BENCHMARK(BmpWrite)->Apply(depths);
BENCHMARK(PcxRead)->Apply(pcx_cases)->UseRealTime();
BENCHMARK(PillowPcxRead)->Apply(pcx_cases)->UseManualTime()->Iterations(3);
BENCHMARK(PcxtoppmProcess)->Apply(pcx_cases)->UseManualTime()->Iterations(5);
BENCHMARK(PcxWrite)->Apply(pcx_cases)->UseRealTime();
BENCHMARK(PcxWriteMemory)->Apply(memory_cases)->UseRealTime();
BENCHMARK(PillowPcxWrite)->Apply(pcx_cases)->UseManualTime()->Iterations(3);

BENCHMARK_MAIN();
