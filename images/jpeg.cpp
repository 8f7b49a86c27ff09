// JPEG reading through libjpeg-turbo's TurboJPEG library (built in where
// CMake found it: IMAGES_HAVE_JPEG; elsewhere jpegread says so and returns
// 0).
//
// The whole file is taken into memory and decoded in one call, straight
// into the record's block: TurboJPEG writes bottom-up rows of blue, green,
// red (or grey) bytes at the record's row length, which is the record's
// own layout.  The header is read first, so that a picture beyond the
// record's limits or of a colour space we do not take (CMYK, YCCK) is
// refused before anything is allocated for it.  Progressive files are
// decoded with TurboJPEG's limit on the number of scans, which keeps a
// hostile file from costing unbounded time.  libjpeg's warnings about
// damaged data are not refusals (the picture is decoded as well as it can
// be), but for data that ends before the picture does, which is.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "images.h"
#include "pcx.h"
#include "report.h"
#include "source.h"

#ifdef IMAGES_HAVE_JPEG
#include <turbojpeg.h>
// The limit on progressive scans came with libjpeg-turbo 2.1.
#ifndef TJFLAG_LIMITSCANS
#define TJFLAG_LIMITSCANS 0
#endif
#endif

namespace images {

#ifdef IMAGES_HAVE_JPEG

namespace {

struct Handle {
    tjhandle h = tjInitDecompress();
    ~Handle() {
        if (h) tjDestroy(h);
    }
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// The resolution of a JFIF header right after the start of the picture:
// units 1 (per inch) or 2 (per centimetre) into pixels per metre.
void jfif_resolution(image& I, std::span<const uchar> d) {
    if (d.size() < 18 || d[2] != 0xFF || d[3] != 0xE0 || std::memcmp(d.data() + 6, "JFIF", 5) != 0) return;
    const unsigned units = d[13], x = d[14] << 8 | d[15], y = d[16] << 8 | d[17];
    if (x == 0 || y == 0 || (units != 1 && units != 2)) return;
    const double per_metre = units == 1 ? 100 / 2.54 : 100;
    I.XDPM = static_cast<std::int32_t>(x * per_metre + 0.5);
    I.YDPM = static_cast<std::int32_t>(y * per_metre + 0.5);
}

int decode(image& I, std::span<const uchar> data, const char* name) {
    I.reset(0, 0, 1, -1);
    char msg[160];
    auto fail = [&](Error why, const char* m) {
        I.reset(0, 0, 1, -1);
        report(why, m, name);
        return 0;
    };
    Handle t;
    if (!t.h) {
        set_error(Error::no_memory);
        return 0;
    }
    // TurboJPEG takes an unsigned long length; a file larger than that is
    // beyond any picture the record holds anyway.
    static const uchar none[2] = {};
    const uchar* buf = data.empty() ? none : data.data();
    const unsigned long len = static_cast<unsigned long>(data.size());
    int W = 0, H = 0, sub = 0, space = 0;
    if (tjDecompressHeader3(t.h, buf, len, &W, &H, &sub, &space) != 0) {
        std::snprintf(msg, sizeof msg, "bad JPEG file (%s)", tjGetErrorStr2(t.h));
        return fail(Error::broken, msg);
    }
    // Data that ends (or holds only tables) before the frame header gives
    // no size at all.
    if (W < 1 || H < 1) return fail(Error::broken, "bad JPEG file (it ends before its picture begins)");
    if (space == TJCS_CMYK || space == TJCS_YCCK)
        return fail(Error::unsupported, "this is a CMYK JPEG picture, which I can't read");
    const bool grey = space == TJCS_GRAY;
    const long long ll = (static_cast<long long>(W) * (grey ? 1 : 3) + 3) & ~3LL;
    char lim[96];
    if (const char* m = pcx::size_refusal(W, H, ll, lim)) return fail(Error::too_large, m);
    if (!I.reset(W, H, grey ? 8 : 24, -1)) {
        std::snprintf(msg, sizeof msg, "image array allegedly should be %lld bytes long: I can't create it",
                      ll * static_cast<long long>(H));
        return fail(Error::no_memory, msg);
    }
    if (grey) {
        for (int i = 0; i < 256; ++i) I.pal[i] = pal4(static_cast<uchar>(i), static_cast<uchar>(i), static_cast<uchar>(i), 0);
        I.ncolors = I.ncolorimportant = 256;
    }
    jfif_resolution(I, data);
    const int flags = TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS;
    if (tjDecompress2(t.h, buf, len, I.P, W, I.LL, H, grey ? TJPF_GRAY : TJPF_BGR, flags) != 0) {
        const char* why = tjGetErrorStr2(t.h);
        if (tjGetErrorCode(t.h) != TJERR_WARNING || std::strstr(why, "Premature end") != nullptr) {
            std::snprintf(msg, sizeof msg, "bad JPEG file (%s)", why);
            return fail(Error::broken, msg);
        }
    }
    return 1;
}

}  // namespace

int jpegread(image& I, std::span<const uchar> data, const char* name) { return decode(I, data, name); }

int jpegread(image& I, const char* f) {
    I.reset(0, 0, 1, -1);
    std::FILE* F = source::open_to_read(f);
    if (!F) {
        report(Error::cannot_open, "I can't open this file", f);
        return 0;
    }
    std::vector<uchar> bytes;
    bool failed = false;
    try {
        source::read_rest(F, bytes);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    const bool error = std::ferror(F) != 0;
    std::fclose(F);
    if (failed) {
        report(Error::no_memory, "not enough memory for this picture", f);
        return 0;
    }
    // A read error is a file that could not be read.
    if (error) {
        report(Error::cannot_open, "I can't open this file", f);
        return 0;
    }
    return decode(I, bytes, f);
}

#else  // no TurboJPEG

namespace {
const char* const kNoJpeg = "this library was built without JPEG support";
}

int jpegread(image& I, std::span<const uchar>, const char* name) {
    I.reset(0, 0, 1, -1);
    report(Error::unsupported, kNoJpeg, name);
    return 0;
}

int jpegread(image& I, const char* f) {
    I.reset(0, 0, 1, -1);
    report(Error::unsupported, kNoJpeg, f);
    return 0;
}

#endif

}  // namespace images
