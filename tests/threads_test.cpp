// Readers on several threads at once: each thread gets its own pictures,
// its own PCX header (ph) and its own last error.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

using images::Error;
using namespace testing_util;
using Bytes = std::vector<std::uint8_t>;

#if KORVEL_TEST_THREADS

namespace {

std::atomic<int> messages{0};
int count_message(void*, const char*, const char*, unsigned) {
    ++messages;
    return 0;
}

// A w x h picture whose pixels depend on seed, at bpp 8 or 24.
void picture(images::image& I, int w, int h, short bpp, int seed) {
    I.reset(w, h, bpp, -1);
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y + 7);
    const int n = bpp / 8;
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < n * w; ++i) I.row(static_cast<short>(r))[i] = static_cast<std::uint8_t>(seed + 31 * r + i);
}

bool same_pixels(const images::image& A, const images::image& B) {
    if (A.X != B.X || A.Y != B.Y || A.bpp != B.bpp || !A.P || !B.P) return false;
    const int n = A.X * A.bpp / 8;
    for (int r = 0; r < A.Y; ++r)
        if (std::memcmp(A.row(static_cast<short>(r)), B.row(static_cast<short>(r)), static_cast<std::size_t>(n)) != 0)
            return false;
    return true;
}

// A w x 1 GIF whose two-entry table is (c, c + 1, c + 2), (0, 0, 0); it
// ends before its data, so every pixel is index 0.
Bytes gif(int w, std::uint8_t c) {
    return {'G', 'I', 'F', '8', '7', 'a', static_cast<std::uint8_t>(w), 0, 1, 0, 0x80, 0, 0,
            c,   static_cast<std::uint8_t>(c + 1), static_cast<std::uint8_t>(c + 2), 0, 0, 0,
            ',', 0, 0, 0, 0, static_cast<std::uint8_t>(w), 0, 1, 0, 0};
}

}  // namespace

TEST(Threads, ReadersOnSeveralThreadsKeepTheirOwnState) {
    const images::MessageHandler old = images::set_message_handler(count_message);
    messages = 0;
    TempDir dir;
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;

    // Thread k reads a PCX picture 10 + k wide (memory, then file), a BMP
    // picture 20 + k wide (memory, then file) and a GIF 30 + k wide; thread
    // 0 also reads a broken file each round and expects its own code.
    struct Job {
        images::owned_image pcx_pic, bmp_pic;
        Bytes pcx, bmp, gif;
        std::string pcx_file, bmp_file;
        int failures = 0;
    };
    std::vector<Job> jobs(kThreads);
    for (int k = 0; k < kThreads; ++k) {
        Job& j = jobs[k];
        picture(j.pcx_pic, 10 + k, 3 + k, 8, 17 * k);
        picture(j.bmp_pic, 20 + k, 2 + k, 24, 5 * k);
        ASSERT_EQ(images::pcxwrite(j.pcx, j.pcx_pic, "t.pcx"), 1);
        std::string stem = std::to_string(k);
        stem.insert(stem.begin(), 't');
        j.pcx_file = dir.file(stem + ".pcx");
        write_file(j.pcx_file, j.pcx);
        j.bmp_file = dir.file(stem + ".bmp");
        ASSERT_EQ(images::bmpwrite(j.bmp_file.c_str(), j.bmp_pic), 1);
        j.bmp = read_file(j.bmp_file);
        j.gif = gif(30 + k, static_cast<std::uint8_t>(40 * k));
    }

    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([k, &jobs] {
            Job& j = jobs[k];
            images::owned_image I;
            const Bytes broken(j.bmp.begin(), j.bmp.begin() + 40);
            auto fail = [&] { ++j.failures; };
            for (int round = 0; round < kRounds; ++round) {
                if (!images::pcxread(I, j.pcx, "m.pcx") || !same_pixels(I, j.pcx_pic)) fail();
                if (images::ph.X1 != 10 + k - 1 || images::ph.Y1 != 3 + k - 1) fail();
                if (!images::bmpread(I, j.bmp, "m.bmp") || !same_pixels(I, j.bmp_pic)) fail();
                // The BMP reader leaves this thread's PCX header alone.
                if (images::ph.X1 != 10 + k - 1) fail();
                if (!images::pcxread(I, j.pcx_file.c_str()) || !same_pixels(I, j.pcx_pic)) fail();
                if (!images::bmpread(I, j.bmp_file.c_str()) || !same_pixels(I, j.bmp_pic)) fail();
                if (!images::gifread_memory(I, j.gif, images::pal4(0, 0, 0, 0), "m.gif") || I.X != 30 + k ||
                    I.pal[0] != images::pal4(static_cast<std::uint8_t>(40 * k + 2), static_cast<std::uint8_t>(40 * k + 1),
                                             static_cast<std::uint8_t>(40 * k), 0))
                    fail();
                if (k == 0) {
                    if (images::bmpread(I, broken, "broken.bmp") || images::last_error() != Error::broken) fail();
                } else if (images::last_error() != Error::none) {
                    fail();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    images::set_message_handler(old);

    for (int k = 0; k < kThreads; ++k) EXPECT_EQ(jobs[k].failures, 0) << "thread " << k;
    EXPECT_EQ(messages.load(), kRounds);  // thread 0's broken file, once a round
}

#else

TEST(Threads, ReadersOnSeveralThreadsKeepTheirOwnState) {
    GTEST_SKIP() << "this build has no std::thread (MinGW's win32 thread model): skipped";
}

#endif
