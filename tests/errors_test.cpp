// Why a call failed: the code each failure leaves, checked by code rather
// than by message, and kept for each thread apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gif.h"
#include "images.h"
#include "report.h"
#include "testing.h"

using images::Error;
using images::owned_image;
using namespace testing_util;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Stores the low 16 bits of v with the low byte first, the order BMP and PCX headers use: 40000 is
// 0x9C40, so b[at] gets 0x40 and b[at + 1] gets 0x9C. Nothing checks the range, so at + 1 has to
// lie inside b.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A 4 x 2 picture at 24 bits (bpp 24) or 256 colours (bpp 8).
void small_picture(images::image& I, short bpp) {
    I.reset(4, 2, bpp, -1);
    // The fill goes seven bytes past the LL * Y bytes of the rows, so it relies on reset()
    // allocating at least that much. Values step by 7 and wrap at 256 (i = 37 gives 259, stored as
    // 3), which keeps the picture the same on every run.
    for (int i = 0; i < I.LL * I.Y + 7; ++i) I.P[i] = static_cast<std::uint8_t>(i * 7);
}

// Goes by way of a real file: bmpwrite() is given a path here, where pcx_file() has its bytes
// written straight into a vector. The file stays in dir as small.bmp, but the bytes returned are
// the caller's own.
Bytes bmp_file(const TempDir& dir) {
    owned_image I;
    small_picture(I, 24);
    const std::string f = dir.file("small.bmp");
    EXPECT_EQ(images::bmpwrite(f.c_str(), I), 1);
    return read_file(f);
}

Bytes pcx_file() {
    owned_image I;
    small_picture(I, 8);
    Bytes out;
    EXPECT_EQ(images::pcxwrite(out, I, "small.pcx"), 1);
    return out;
}

// A 2 x 1 GIF with a two-entry table that ends before its data (every
// pixel index 0), or with the given LZW minimum code size after it.
Bytes gif_file(int lzw_min = -1) {
    // Thirteen bytes of signature and screen. The flag byte 0x80 announces a global table, and its
    // low three bits, 0, give 2^(0+1) = 2 entries, hence the six table bytes that follow.
    Bytes g = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen, 2-entry table
               10,  20,  30,  40,  50,  60,                            // the table
               ',', 0,   0,   0,   0,   2,   0,   1,   0,   0};        // image header
    // The default of -1 adds nothing, so the file ends right after the image header, at 29 bytes.
    // A value from 0 up adds one byte, and gif_file(0) is the form the table below expects to be
    // refused.
    if (lzw_min >= 0) g.push_back(static_cast<std::uint8_t>(lzw_min));
    return g;
}

// Takes b by value and lets f edit that copy in place, so one good file can be damaged in a
// different way for each case and stays good itself.
template <class F>
Bytes changed(Bytes b, F f) {
    f(b);
    return b;
}

// One row of the table. The call is stored and run later, in the loop, so that the error code can
// be cleared just before it. Many of the calls refer to locals of the test and must not outlive
// them.
struct Case {
    const char* what;
    std::function<int()> call;  // returns the call's result
    Error want;
};

}  // namespace

TEST(Errors, EachFailureLeavesItsCode) {
    TempDir dir;
    const std::string missing = dir.file("missing");
    // The parent folder is never made, so a write to this path cannot open its file. The end of
    // the test checks that no writer made the folder either.
    const std::string nowhere = (dir.path() / "no such folder" / "out").string();
    const Bytes bmp = bmp_file(dir), pcx = pcx_file(), gif = gif_file();
    owned_image I, J, pic24, pic16, empty;
    small_picture(pic24, 24);
    pic16.reset(4, 2, 16, -1);
    std::fill(pic16.P, pic16.P + pic16.LL * pic16.Y + 7, 0);
    empty.X = 4, empty.Y = 2;  // a size but no pixel block
    const images::pal4 bk(0, 0, 0, 0);
    const std::string folder = dir.path().string();  // a folder where a file should be
    owned_image pic8, packed, plain, blank;
    small_picture(pic8, 8);
    packed.reset(4, 2, 8, 4);  // 16 colours, a byte a pixel: written packed
    std::fill(packed.P, packed.P + packed.LL * packed.Y + 7, 3);
    small_picture(plain, 24);
    // Both pic24 and plain are 24 bits with a pixel block, so in the pastes from plain only the
    // place, the scale or the turn can be the reason for the refusal. pic24 has to stay without a
    // background for its trim case.
    plain.bkgd = images::pal4(1, 2, 3, 0);
    blank.reset(4, 2, 24, -1);  // nothing but its background
    // Zero bytes match the background bk, whose colour is 0, 0, 0, so trim() finds no pixel to
    // keep.
    std::fill(blank.P, blank.P + blank.LL * blank.Y + 7, 0);
    blank.bkgd = bk;
    // D and S are held by reference and have to be records of the test itself. The place, scale
    // and turn are held by value, since the braced arguments in the table are gone by the time the
    // call runs.
    auto add = [&](images::image& D, images::image& S, images::xy at, images::xy scale, images::xy theta) {
        return [&D, &S, at, scale, theta] { return D.Add(S, at, scale, theta, 0, nullptr, 0); };
    };
    const double nan = std::nan("");

    // Each of these three returns a call that owns its bytes and reads them into the shared record
    // I. The name passed along is only a label, as no such file is made.
    auto bmpmem = [&](Bytes b) { return [&I, b] { return images::bmpread(I, b, "mem.bmp"); }; };
    auto pcxmem = [&](Bytes b) { return [&I, b] { return images::pcxread(I, b, "mem.pcx"); }; };
    auto gifmem = [&](Bytes b) { return [&I, b, bk] { return images::gifread_memory(I, b, bk, "mem.gif"); }; };

    // The edits hit single header fields. In the BMP, 18 is the width, 28 the bits per pixel and
    // 30 the compression; in the PCX, 8 is the last column, 65 the planes and 66 the bytes per
    // line. The last column counts from 0, so 40000 there means 40001 pixels. Order matters for
    // pic16: its trim case sets its background for good, so it comes after the other uses of
    // pic16.
    const std::vector<Case> cases = {
        {"BMP: missing file", [&] { return images::bmpread(I, missing.c_str()); }, Error::cannot_open},
        {"PCX: missing file", [&] { return images::pcxread(I, missing.c_str()); }, Error::cannot_open},
        {"GIF: missing file", [&] { return images::gifread(I, missing.c_str(), bk); }, Error::cannot_open},
#if defined(IMAGES_HAVE_PNG)
        {"PNG: missing file", [&] { return images::pngread(I, missing.c_str()); }, Error::cannot_open},
#endif

        {"BMP: not BM", bmpmem(changed(bmp, [](Bytes& b) { b[0] = 'X'; })), Error::broken},
        {"BMP: cut in the rows", bmpmem(Bytes(bmp.begin(), bmp.end() - 8)), Error::broken},
        {"PCX: not 10", pcxmem(changed(pcx, [](Bytes& b) { b[0] = 9; })), Error::broken},
        {"PCX: lines too short", pcxmem(changed(pcx, [](Bytes& b) { put16(b, 66, 1); })), Error::broken},
        {"GIF: not 87a or 89a", gifmem(changed(gif, [](Bytes& b) { b[4] = '8'; })), Error::broken},
        {"GIF: LZW code size 0", gifmem(gif_file(0)), Error::broken},
        {"GIF: cut in the header", gifmem(Bytes(gif.begin(), gif.begin() + 10)), Error::broken},

        {"BMP: JPEG inside", bmpmem(changed(bmp, [](Bytes& b) { b[30] = 4; })), Error::unsupported},
        {"BMP: 64 bits", bmpmem(changed(bmp, [](Bytes& b) { b[28] = 64; })), Error::unsupported},
        {"BMP: 3 bits", bmpmem(changed(bmp, [](Bytes& b) { b[28] = 3; })), Error::unsupported},
        {"PCX: 4 planes of 8 bits", pcxmem(changed(pcx, [](Bytes& b) { b[65] = 4; })), Error::unsupported},

        {"BMP: 40000 wide", bmpmem(changed(bmp, [](Bytes& b) { put16(b, 18, 40000); })), Error::too_large},
        {"PCX: 40001 wide", pcxmem(changed(pcx, [](Bytes& b) { put16(b, 8, 40000); })), Error::too_large},
        {"GIF: beyond the cap", [&] { return images::gifread_capped(I, gif, bk, "cap.gif", 1); },
         Error::too_large},
        {"record: 40000 wide", [&] { return images::image{}.reset(40000, 1, 24, -1) ? 1 : 0; }, Error::too_large},

        {"BMP: read a folder", [&] { return images::bmpread(I, folder.c_str()); }, Error::cannot_open},
        {"PCX: read a folder", [&] { return images::pcxread(I, folder.c_str()); }, Error::cannot_open},
        {"GIF: read a folder", [&] { return images::gifread(I, folder.c_str(), bk); }, Error::cannot_open},
#if defined(IMAGES_HAVE_PNG)
        {"PNG: read a folder", [&] { return images::pngread(I, folder.c_str()); }, Error::cannot_open},
#endif

        {"BMP: write into no folder", [&] { return images::bmpwrite(nowhere.c_str(), pic24); }, Error::cannot_write},
        {"BMP: write over a folder", [&] { return images::bmpwrite(folder.c_str(), pic24); }, Error::cannot_write},
        {"packed BMP: write into no folder", [&] { return images::bmpwrite(nowhere.c_str(), packed); },
         Error::cannot_write},
        {"packed BMP: write over a folder", [&] { return images::bmpwrite(folder.c_str(), packed); },
         Error::cannot_write},
        {"PCX: write into no folder", [&] { return int{images::pcxwrite(nowhere.c_str(), pic24)}; },
         Error::cannot_write},
        {"PCX: write over a folder", [&] { return int{images::pcxwrite(folder.c_str(), pic24)}; },
         Error::cannot_write},
#if defined(IMAGES_HAVE_PNG)
        {"PNG: write into no folder", [&] { return images::pngwrite(nowhere.c_str(), pic24); }, Error::cannot_write},
        {"PNG: write over a folder", [&] { return images::pngwrite(folder.c_str(), pic24); }, Error::cannot_write},
#endif
        {"BMP: write no pixels", [&] { return images::bmpwrite(dir.file("e.bmp").c_str(), empty); },
         Error::bad_request},
        {"PCX: write a 16-bit record", [&] { return int{images::pcxwrite(dir.file("e.pcx").c_str(), pic16)}; },
         Error::unsupported},

        {"convert 24 to 2 bits", [&] { return images::imageconv(J, pic24, 2); }, Error::bad_request},
        {"convert a record with no block", [&] { return images::imageconv(J, empty, 24); }, Error::bad_request},
        {"turn a 16-bit record", [&] { return pic16.r90deg(); }, Error::unsupported},
        {"turn a record with no block", [&] { return empty.r90deg(); }, Error::bad_request},

        {"paste 24 bits into 8", add(pic8, pic24, {0, 0}, {1, 1}, {1, 0}), Error::bad_request},
        {"paste 16 bits into 24", add(pic24, pic16, {0, 0}, {1, 1}, {1, 0}), Error::bad_request},
        {"paste from no block", add(pic24, empty, {0, 0}, {1, 1}, {1, 0}), Error::bad_request},
        {"paste into no block", add(empty, pic24, {0, 0}, {1, 1}, {1, 0}), Error::bad_request},
        {"paste at scale 0", add(pic24, plain, {0, 0}, {0, 1}, {1, 0}), Error::bad_request},
        {"paste at a scale not a number", add(pic24, plain, {0, 0}, {1, nan}, {1, 0}), Error::bad_request},
        {"paste at no place", add(pic24, plain, {nan, 0}, {1, 1}, {1, 0}), Error::bad_request},
        {"paste turned by a vector of length 2", add(pic24, plain, {0, 0}, {1, 1}, {2, 0}), Error::bad_request},
        {"paste at a scale past fixed point", add(pic24, plain, {0, 0}, {1e-6, 1}, {1, 0}), Error::bad_request},
        {"paste 2^31 pixels away", add(pic24, plain, {2147483648.0, 0}, {1, 1}, {1, 0}), Error::bad_request},

        {"trim a record with no block", [&] { return empty.trim(); }, Error::bad_request},
        {"trim with no background", [&] { return pic24.trim(); }, Error::bad_request},
        {"trim a 16-bit record", [&] { return pic16.bkgd = bk, pic16.trim(); }, Error::bad_request},
        {"trim what is all background", [&] { return blank.trim(); }, Error::bad_request},
    };

    Messages quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several neighbouring cases want the same code. Without this reset, a call that failed
        // but set no code would pass on what the case before it left, as with the PCX missing file
        // after the BMP one.
        images::set_error(Error::none);
        // EXPECT rather than ASSERT, so one wrong case does not hide the rest; the trace above
        // names the case that failed.
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(images::last_error(), c.want) << images::error_text(images::last_error());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no such folder"));
    // The record without pixels was refused before its output file was created, so no empty file
    // is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.bmp")));
    // The writes aimed at the folder itself neither removed it nor put a file in its place.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The refused trims and pastes changed nothing.
    EXPECT_EQ(blank.X, 4);
    EXPECT_EQ(blank.P[0], 0);
}

TEST(Errors, ARefusedConversionLeavesItsOutputEmpty) {
    owned_image pic24, none, J;
    small_picture(pic24, 24);
    Messages quiet;
    const images::image* sources[] = {&pic24, &none};  // a pair not converted; no block
    for (const images::image* from : sources) {
        // Filled again on each pass. The first refusal empties J, so without this the second
        // source would start from an empty output and prove nothing.
        small_picture(J, 8);  // an old picture in the output
        images::set_error(Error::none);
        EXPECT_EQ(images::imageconv(J, *from, 2), 0);
        EXPECT_EQ(images::last_error(), Error::bad_request);
        EXPECT_EQ(J.P, nullptr);
        EXPECT_EQ(J.X, 0);
        EXPECT_EQ(J.Y, 0);
    }
    // Converted into itself, a refused record keeps its picture.
    images::set_error(Error::none);
    // Source and output are the same record here, so emptying the output as above would destroy
    // the caller's only picture.
    EXPECT_EQ(images::imageconv(pic24, pic24, 2), 0);
    EXPECT_EQ(images::last_error(), Error::bad_request);
    // Stops the test here if the block is gone.
    ASSERT_NE(pic24.P, nullptr);
    EXPECT_EQ(pic24.X, 4);
}

TEST(Errors, ReadsThatWorkDoNotFail) {
    // The files the table damages are good ones to begin with.
    TempDir dir;
    owned_image I;
    Messages quiet;
    images::set_error(Error::none);
    EXPECT_EQ(images::bmpread(I, bmp_file(dir), "ok.bmp"), 1);
    EXPECT_EQ(images::pcxread(I, pcx_file(), "ok.pcx"), 1);
    // The 29-byte GIF has no pixel data at all and still has to read as a success. Only then does
    // the refusal of gif_file(0) come from the added code size byte.
    EXPECT_EQ(images::gifread_memory(I, gif_file(), images::pal4(0, 0, 0, 0), "ok.gif"), 1);
    EXPECT_EQ(images::last_error(), Error::none);
    EXPECT_TRUE(quiet.shown.empty());
}

TEST(Errors, EveryCodeHasItsOwnName) {
    // Written out by hand: a code added to the enum is not tested until it is added here too. The
    // loops compare the texts, not the pointers, of each ordered pair, 8 * 7 = 56 in all.
    const Error all[] = {Error::none,        Error::cannot_open, Error::cannot_write, Error::broken,
                         Error::unsupported, Error::too_large,   Error::no_memory,    Error::bad_request};
    for (Error a : all)
        for (Error b : all)
            if (a != b) {
                EXPECT_STRNE(images::error_text(a), images::error_text(b));
            }
}

TEST(Errors, EachThreadKeepsItsOwnCode) {
#if !KORVEL_TEST_THREADS
    GTEST_SKIP() << "this build has no std::thread (MinGW's win32 thread model): skipped";
#else
    Messages quiet;  // set before the thread starts: handlers are process-wide
    TempDir dir;
    const std::string missing = dir.file("missing");
    owned_image I;
    // This thread must hold a code of its own first, one that differs from what the other thread
    // will get, or the last check could not tell them apart.
    ASSERT_EQ(images::pcxread(I, missing.c_str()), 0);
    ASSERT_EQ(images::last_error(), Error::cannot_open);

    // Both start at a code that neither check expects, so they fail if the thread never stores its
    // results.
    Error before = Error::bad_request, after = Error::bad_request;
    std::thread t([&] {
        owned_image K;
        before = images::last_error();  // nothing failed on this thread yet
        // Three bytes end inside the signature, which gives broken, a different code from the
        // cannot_open held by the main thread.
        images::gifread_memory(K, Bytes{'G', 'I', 'F'}, images::pal4(0, 0, 0, 0), "t.gif");
        after = images::last_error();
    });
    // before and after are written by the other thread without a lock; they may be read only once
    // join() has returned.
    t.join();
    EXPECT_EQ(before, Error::none);
    EXPECT_EQ(after, Error::broken);
    EXPECT_EQ(images::last_error(), Error::cannot_open);
#endif
}
