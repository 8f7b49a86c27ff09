// PNG reading and writing through libspng (built in where CMake found it:
// IMAGES_HAVE_PNG; elsewhere every entry point says so and returns 0).
//
// Reading: palette pictures and grey ones of up to 8 bits are decoded in
// the file's own packing (SPNG_FMT_PNG) straight into the record's rows and
// spread to one byte a pixel in place, right to left; everything else goes
// through libspng's RGB8 or, when the caller takes alpha and the file has
// some, RGBA8 conversion (16-bit samples keep their high byte, tRNS becomes
// alpha).  Rows arrive one at a time, so a file that ends early costs only
// the rows it held; interlaced files visit each row once a pass, so those
// go into whole-picture buffers that are split when the last pass is in.
//
// Writing makes palette pictures at 1, 2, 4 or 8 bits and the rest 8-bit
// RGB or RGBA, into an OutFile (atomic) or a byte vector.  Where the
// library has libdeflate (IMAGES_HAVE_LIBDEFLATE) the chunks are written
// here and the picture deflated in blocks of rows on every core
// (pngblocks.cpp); elsewhere rows stream through libspng's encoder and
// zlib on the calling thread.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "images.h"
#include "outfile.h"
#include "pcx.h"
#include "pngdeflate.h"
#include "report.h"
#include "source.h"

#ifdef IMAGES_HAVE_PNG
#include <spng.h>
#endif

namespace images {

namespace {
// Deflate settings of RGB and RGBA pictures (see bench/png_bench.cpp).
// With libdeflate: its level 7 in blocks on every core, each row left
// unfiltered unless Up leaves a third of its bytes not 0 or half their
// magnitudes (pngblocks.cpp).  libdeflate's levels below 7 make UV layouts half as
// large again or more; 8 costs twice the time on a layout over a ground.  Through libspng:
// zlib's default level and strategy, as Pillow's, and every row filtered
// by Up, the smallest file of all the filter choices there at a third of
// the time of libspng's choice among all five row by row.  Palette
// pictures are never filtered: differences of palette indices predict
// nothing.
detail::PngDeflate deflate_settings = detail::png_blocks_built()
                                          ? detail::PngDeflate{true, 7, detail::kFilterNone | detail::kFilterUp, 0}
                                          : detail::PngDeflate{false, 6, detail::kFilterUp, 0};
}  // namespace

namespace detail {
PngDeflate png_deflate(PngDeflate d) {
    const PngDeflate old = deflate_settings;
    deflate_settings = d;
    deflate_settings.blocks = d.blocks && png_blocks_built();
    return old;
}
PngDeflate png_deflate() { return deflate_settings; }
}  // namespace detail

#ifdef IMAGES_HAVE_PNG

namespace {

// Ancillary chunks libspng keeps (text, profiles, ...) may take this much
// memory in all; a file that asks for more is refused.
constexpr std::size_t kChunkCache = std::size_t{64} << 20;

struct Ctx {
    spng_ctx* c;
    explicit Ctx(int flags) : c(spng_ctx_new(flags)) {}
    ~Ctx() {
        if (c) spng_ctx_free(c);
    }
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
};

struct Buffer {
    std::unique_ptr<uchar[]> p;
    bool get(std::size_t n) {
        p.reset(new (std::nothrow) uchar[n ? n : 1]);
        return p != nullptr;
    }
};

// Spreads W samples of depth d (1, 2, 4 or 8), packed most significant
// first at the start of row, to one byte each, in place.
void spread(uchar* row, std::size_t W, unsigned d) {
    if (d == 8) return;
    const unsigned per = 8 / d, mask = (1u << d) - 1;
    for (std::size_t x = W; x-- > 0;) {
        const unsigned shift = 8 - d - static_cast<unsigned>(x % per) * d;
        row[x] = static_cast<uchar>(row[x / per] >> shift & mask);
    }
}

// In place: red, green, blue to blue, green, red.
void swap_rb(uchar* row, std::size_t W) {
    for (std::size_t x = 0; x < W; ++x) {
        const uchar t = row[3 * x];
        row[3 * x] = row[3 * x + 2];
        row[3 * x + 2] = t;
    }
}

// RGBA pixels to the record's blue, green, red and an alpha row.
void split_rgba(const uchar* in, pal3* out, uchar* a, std::size_t W) {
    for (std::size_t x = 0; x < W; ++x, in += 4) {
        out[x] = pal3(in[2], in[1], in[0]);
        a[x] = in[3];
    }
}

// What a file's chunks before the picture say.
struct Info {
    spng_ihdr ih{};
    std::size_t W = 0, H = 0;
    bool indexed = false;     // a byte a pixel: palette, or grey of up to 8 bits
    spng_plte plte{};
    spng_trns trns{};
    bool want_alpha = false;  // alpha asked for, and the file has some
    spng_phys phys{};
    bool has_phys = false;
};

// The header chunk (IHDR), within the ancillary chunks' memory limit.  0,
// or libspng's error.
int read_header(spng_ctx* ctx, Info& f) {
    std::size_t chunk_limit = 0, cache_limit = 0;
    spng_get_chunk_limits(ctx, &chunk_limit, &cache_limit);
    spng_set_chunk_limits(ctx, chunk_limit, kChunkCache);
    if (int e = spng_get_ihdr(ctx, &f.ih)) return e;
    f.W = f.ih.width;
    f.H = f.ih.height;
    f.indexed = f.ih.color_type == SPNG_COLOR_TYPE_INDEXED ||
                (f.ih.color_type == SPNG_COLOR_TYPE_GRAYSCALE && f.ih.bit_depth <= 8);
    return 0;
}

// The palette, transparency and resolution chunks.  0, or libspng's error.
int read_chunks(spng_ctx* ctx, bool alpha_asked, Info& f) {
    const bool has_trns = spng_get_trns(ctx, &f.trns) == 0;
    if (f.ih.color_type == SPNG_COLOR_TYPE_INDEXED) {
        if (int e = spng_get_plte(ctx, &f.plte)) return e;
    }
    f.want_alpha = alpha_asked && (has_trns || f.ih.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                                   f.ih.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    f.has_phys = spng_get_phys(ctx, &f.phys) == 0;
    return 0;
}

// The resolution (pHYs in metres) and the palette (a grey ramp for grey
// pictures) into a freshly reset record.
void set_header(image& I, const Info& f) {
    if (f.has_phys && f.phys.unit_specifier == 1 && f.phys.ppu_x <= INT32_MAX && f.phys.ppu_y <= INT32_MAX) {
        I.XDPM = static_cast<std::int32_t>(f.phys.ppu_x);
        I.YDPM = static_cast<std::int32_t>(f.phys.ppu_y);
    }
    if (f.ih.color_type == SPNG_COLOR_TYPE_INDEXED) {
        for (std::uint32_t i = 0; i < f.plte.n_entries && i < 256; ++i)
            I.pal[i] = pal4(f.plte.entries[i].blue, f.plte.entries[i].green, f.plte.entries[i].red, 0);
        I.ncolors = I.ncolorimportant = static_cast<std::int32_t>(f.plte.n_entries);
    } else if (f.indexed) {
        const unsigned n = 1u << f.ih.bit_depth;
        for (unsigned i = 0; i < n; ++i) {
            const uchar v = static_cast<uchar>(i * 255 / (n - 1));
            I.pal[i] = pal4(v, v, v, 0);
        }
        I.ncolors = I.ncolorimportant = static_cast<std::int32_t>(n);
    }
}

// Where each decoded row goes, and what is done with it when it is whole.
struct Rows {
    image& I;
    const Info& f;
    std::vector<uchar>* alpha;
    int fmt;                  // SPNG_FMT_PNG, RGB8 or RGBA8
    bool interlaced;
    std::size_t len;          // one decoded row
    Buffer buf;               // RGBA rows: one, or the whole picture when interlaced
    std::vector<uchar> line;  // one scanline of an interlaced pass below 8 bits

    uchar* dest(std::size_t r) {
        if (fmt != SPNG_FMT_RGBA8) return I.row(static_cast<short>(r));
        return buf.p.get() + (interlaced ? r * len : 0);
    }
    void finish(std::size_t r) {
        if (fmt == SPNG_FMT_PNG) {
            spread(I.row(static_cast<short>(r)), f.W, f.ih.bit_depth);
        } else if (fmt == SPNG_FMT_RGB8) {
            swap_rb(I.row(static_cast<short>(r)), f.W);
        } else {
            const std::size_t at = alpha->size();
            alpha->resize(at + f.W);
            split_rgba(dest(r), I.Row(static_cast<short>(r)), alpha->data() + at, f.W);
        }
    }
    // libspng does not place the pixels of an interlaced pass below 8 bits
    // in the row: those take the pass's own scanline and are placed here,
    // one byte a pixel, by Adam7's steps.
    void place(const spng_row_info& ri) {
        static constexpr unsigned x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
        const unsigned p = static_cast<unsigned>(ri.pass) % 7, d = f.ih.bit_depth, per = 8 / d, mask = (1u << d) - 1;
        uchar* row = I.row(static_cast<short>(ri.row_num));
        std::size_t i = 0;
        for (std::size_t x = x0[p]; x < f.W; x += dx[p], ++i)
            row[x] = static_cast<uchar>(line[i / per] >> (8 - d - static_cast<unsigned>(i % per) * d) & mask);
    }
};

// Every row of the picture, then the chunks after it to IEND (which also
// checks the last IDAT's checksum).  0, or libspng's error.
int decode_rows(spng_ctx* ctx, Rows& rows) {
    const bool by_pass = rows.interlaced && rows.fmt == SPNG_FMT_PNG && rows.f.ih.bit_depth < 8;
    if (by_pass) rows.line.resize(rows.len);
    int e = 0;
    do {
        spng_row_info ri{};
        if ((e = spng_get_row_info(ctx, &ri)) != 0) break;
        if (ri.row_num >= rows.f.H) return SPNG_EINTERNAL;
        if (by_pass) {
            e = spng_decode_scanline(ctx, rows.line.data(), rows.len);
            if (e == 0 || e == SPNG_EOI) rows.place(ri);
        } else {
            e = spng_decode_row(ctx, rows.dest(ri.row_num), rows.len);
            if ((e == 0 || e == SPNG_EOI) && !rows.interlaced) rows.finish(ri.row_num);
        }
    } while (e == 0);
    if (e != SPNG_EOI) return e;
    if ((e = spng_decode_chunks(ctx)) != 0) return e;
    if (rows.interlaced && !by_pass) {
        if (rows.f.want_alpha && rows.fmt == SPNG_FMT_RGBA8) rows.alpha->reserve(rows.f.W * rows.f.H);
        for (std::size_t r = 0; r < rows.f.H; ++r) rows.finish(r);
    }
    return 0;
}

// Transparency of palette and grey pictures: by index, or one grey value.
void alpha_by_index(const image& I, const Info& f, std::vector<uchar>& alpha) {
    alpha.resize(f.W * f.H);
    uchar table[256];
    for (unsigned i = 0; i < 256; ++i) {
        if (f.ih.color_type == SPNG_COLOR_TYPE_INDEXED)
            table[i] = i < f.trns.n_type3_entries && i < 256 ? f.trns.type3_alpha[i] : 255;
        else
            table[i] = i == f.trns.gray ? 0 : 255;
    }
    for (std::size_t r = 0; r < f.H; ++r) {
        const uchar* p = I.row(static_cast<short>(r));
        uchar* a = alpha.data() + r * f.W;
        for (std::size_t x = 0; x < f.W; ++x) a[x] = table[p[x]];
    }
}

int decode_picture(image& I, spng_ctx* ctx, const char* name, std::vector<uchar>* alpha) {
    I.reset(0, 0, 0, 0);
    if (alpha) alpha->clear();
    char msg[96];
    auto fail = [&](Error why, const char* m) {
        I.reset(0, 0, 1, -1);
        if (alpha) {
            alpha->clear();
            alpha->shrink_to_fit();
        }
        if (m) report(why, m, name);
        return 0;
    };
    auto bad = [&](int err) {
        std::snprintf(msg, sizeof msg, "bad PNG file (%s)", spng_strerror(err));
        return fail(err == SPNG_EMEM ? Error::no_memory : Error::broken, msg);
    };

    Info f;
    if (int e = read_header(ctx, f)) return bad(e);
    const long long ll = (static_cast<long long>(f.W) * (f.indexed ? 1 : 3) + 3) & ~3LL;
    if (const char* m = pcx::size_refusal(static_cast<long long>(f.W), static_cast<long long>(f.H), ll, msg))
        return fail(Error::too_large, m);
    if (int e = read_chunks(ctx, alpha != nullptr, f)) return bad(e);

    if (!I.reset(static_cast<long>(f.W), static_cast<long>(f.H), f.indexed ? 8 : 24, -1)) {
        std::snprintf(msg, sizeof msg, "image array allegedly should be %lld bytes long: I can't create it",
                      ll * static_cast<long long>(f.H));
        return fail(Error::no_memory, msg);
    }
    set_header(I, f);

    const bool interlaced = f.ih.interlace_method != SPNG_INTERLACE_NONE;
    const int fmt = f.indexed ? SPNG_FMT_PNG : f.want_alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
    std::size_t total = 0;
    if (int e = spng_decoded_image_size(ctx, fmt, &total)) return bad(e);
    const int flags = SPNG_DECODE_PROGRESSIVE | (f.want_alpha ? SPNG_DECODE_TRNS : 0);
    if (int e = spng_decode_image(ctx, nullptr, 0, fmt, flags)) return bad(e);

    Rows rows{I, f, alpha, fmt, interlaced, total / f.H, {}, {}};
    if (fmt == SPNG_FMT_RGBA8 && !rows.buf.get(interlaced ? total : rows.len)) {
        std::snprintf(msg, sizeof msg, "image array allegedly should be %zu bytes long: I can't create it", total);
        return fail(Error::no_memory, msg);
    }
    if (f.want_alpha && !interlaced) alpha->reserve(f.W * f.H);
    if (int e = decode_rows(ctx, rows)) return bad(e);
    if (f.want_alpha && f.indexed) alpha_by_index(I, f, *alpha);
    return 1;
}

// The alpha plane and the scanline of a pass are the allocations that throw.
int decode(image& I, spng_ctx* ctx, const char* name, std::vector<uchar>* alpha) {
    try {
        return decode_picture(I, ctx, name, alpha);
    } catch (const std::bad_alloc&) {
        return source::out_of_memory(I, alpha, name);
    }
}

// -------------------------------------------------------------- writing

struct Sink {
    OutFile* file = nullptr;
    std::vector<uchar>* bytes = nullptr;
    bool failed = false;     // a write to the file failed (libspng may tell it otherwise)
    int cause = 0;           // its errno, for the report made later
    bool no_memory = false;  // the vector could not grow

    // False once a write failed.
    bool write(const void* p, std::size_t n) {
        if (failed || no_memory) return false;
        if (file) {
            failed = !file->write(p, n);
            cause = failed ? errno : 0;
            return !failed;
        }
        const uchar* b = static_cast<const uchar*>(p);
        try {
            bytes->insert(bytes->end(), b, b + n);
        } catch (const std::bad_alloc&) {
            no_memory = true;
        }
        return !no_memory;
    }
};

int put(spng_ctx*, void* user, void* src, std::size_t n) {
    Sink* s = static_cast<Sink*>(user);
    if (s->write(src, n)) return 0;
    return s->failed ? SPNG_IO_ERROR : SPNG_EMEM;
}

// 8 bits of a 5- or 6-bit field.
inline uchar widen5(unsigned v) { return static_cast<uchar>(v << 3 | v >> 2); }
inline uchar widen6(unsigned v) { return static_cast<uchar>(v << 2 | v >> 4); }

// What the file says before the picture.
struct Header {
    spng_ihdr ih{};
    spng_plte plte{};  // palette pictures
    bool has_phys = false;
    spng_phys phys{};
};

// Row r of the record as the file holds it, unfiltered: palette indices
// packed at the file's depth, or red, green, blue (and alpha) bytes.
void pack_row(const image& I, const uchar* alpha, const Header& h, std::size_t r, uchar* o) {
    const std::size_t W = static_cast<std::size_t>(I.X);
    const uchar* p = I.row(static_cast<short>(r));
    if (h.ih.color_type == SPNG_COLOR_TYPE_INDEXED) {
        if (h.ih.bit_depth == 8) {
            std::memcpy(o, p, W);
        } else {
            const unsigned d = h.ih.bit_depth, per = 8 / d;
            std::memset(o, 0, (W * d + 7) / 8);
            for (std::size_t x = 0; x < W; ++x) o[x / per] |= static_cast<uchar>(p[x] << (8 - d - (x % per) * d));
        }
        return;
    }
    const uchar* a = alpha ? alpha + r * W : nullptr;
    const unsigned channels = a ? 4 : 3;
    if (I.bpp == 24 && a) {  // a layout's way: the loop that counts
        for (std::size_t x = 0; x < W; ++x, o += 4, p += 3) {
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
            o[3] = a[x];
        }
        return;
    }
    if (I.bpp == 24) {
        for (std::size_t x = 0; x < W; ++x, o += 3, p += 3) {
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
        }
        return;
    }
    for (std::size_t x = 0; x < W; ++x, o += channels) {
        if (I.bpp == 16) {
            const pal2 c = reinterpret_cast<const pal2*>(p)[x];
            o[0] = widen5(c.red);
            o[1] = widen6(c.green);
            o[2] = widen5(c.blue);
        } else {
            const pal4 c = I.pal[p[x]];
            o[0] = c.red;
            o[1] = c.green;
            o[2] = c.blue;
        }
        if (a) o[3] = a[x];
    }
}

// The file through libspng's encoder, deflated by zlib on this thread.
int encode_spng(Sink& sink, const Header& h, const detail::PngRows& rows, const detail::PngDeflate& z,
                const char* name) {
    char msg[96];
    Ctx ctx(SPNG_CTX_ENCODER);
    auto fail = [&](int e) {
        if (sink.failed || e == SPNG_IO_ERROR || e == SPNG_EMEM || !ctx.c)
            std::snprintf(msg, sizeof msg, "I can't write this file");
        else
            std::snprintf(msg, sizeof msg, "I can't write this file (%s)", spng_strerror(e));
        if (sink.failed) errno = sink.cause;
        report(!sink.failed && (e == SPNG_EMEM || !ctx.c) ? Error::no_memory : Error::cannot_write, msg, name);
        return 0;
    };
    if (!ctx.c) return fail(SPNG_EMEM);
    if (int e = spng_set_png_stream(ctx.c, put, &sink)) return fail(e);
    spng_set_option(ctx.c, SPNG_IMG_COMPRESSION_LEVEL, z.level);
    spng_set_option(ctx.c, SPNG_FILTER_CHOICE,
                    h.ih.color_type == SPNG_COLOR_TYPE_INDEXED ? int{SPNG_FILTER_CHOICE_NONE} : z.filters);
    spng_set_option(ctx.c, SPNG_IMG_COMPRESSION_STRATEGY, z.strategy);
    spng_ihdr ih = h.ih;
    if (int e = spng_set_ihdr(ctx.c, &ih)) return fail(e);
    if (h.ih.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte = h.plte;
        if (int e = spng_set_plte(ctx.c, &plte)) return fail(e);
    }
    if (h.has_phys) {
        spng_phys phys = h.phys;
        if (int e = spng_set_phys(ctx.c, &phys)) return fail(e);
    }
    if (int e = spng_encode_image(ctx.c, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE))
        return fail(e);

    std::unique_ptr<uchar[]> row(new (std::nothrow) uchar[rows.bytes]);
    if (!row) return fail(SPNG_EMEM);
    int e = 0;
    for (std::size_t r = 0; r < rows.count && e == 0; ++r) {
        rows.pack(r, row.get());
        e = spng_encode_row(ctx.c, row.get(), rows.bytes);
    }
    if (e != SPNG_EOI) return fail(e ? e : SPNG_EINTERNAL);
    return 1;
}

#ifdef IMAGES_HAVE_LIBDEFLATE

// The file's chunks written here, the picture deflated by libdeflate in
// blocks of rows on every core (pngblocks.cpp): signature, IHDR, PLTE,
// pHYs, IDAT..., IEND, the order libspng writes them in.
int encode_blocks(Sink& sink, const Header& h, const detail::PngRows& rows, detail::PngDeflate z,
                  const char* name) {
    const detail::PngPut put = [&sink](const uchar* p, std::size_t n) { return sink.write(p, n); };
    static const uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uchar ihdr[13];
    detail::png_put32(ihdr, h.ih.width);
    detail::png_put32(ihdr + 4, h.ih.height);
    ihdr[8] = h.ih.bit_depth;
    ihdr[9] = h.ih.color_type;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, not interlaced
    bool ok = put(kSignature, 8) && detail::png_put_chunk(put, "IHDR", ihdr, 13);
    if (ok && h.ih.color_type == SPNG_COLOR_TYPE_INDEXED) {
        uchar plte[3 * 256];
        for (std::uint32_t i = 0; i < h.plte.n_entries; ++i) {
            plte[3 * i] = h.plte.entries[i].red;
            plte[3 * i + 1] = h.plte.entries[i].green;
            plte[3 * i + 2] = h.plte.entries[i].blue;
        }
        ok = detail::png_put_chunk(put, "PLTE", plte, 3 * std::size_t{h.plte.n_entries});
    }
    if (ok && h.has_phys) {
        uchar phys[9];
        detail::png_put32(phys, h.phys.ppu_x);
        detail::png_put32(phys + 4, h.phys.ppu_y);
        phys[8] = h.phys.unit_specifier;
        ok = detail::png_put_chunk(put, "pHYs", phys, 9);
    }
    detail::PngBlocksEnd end = ok ? detail::PngBlocksEnd::ok : detail::PngBlocksEnd::cannot_write;
    if (ok) {
        if (h.ih.color_type == SPNG_COLOR_TYPE_INDEXED) z.filters = detail::kFilterNone;
        end = detail::png_put_blocks(put, rows, z);
    }
    if (end == detail::PngBlocksEnd::ok && !detail::png_put_chunk(put, "IEND", nullptr, 0))
        end = detail::PngBlocksEnd::cannot_write;
    switch (end) {
        case detail::PngBlocksEnd::ok: return 1;
        case detail::PngBlocksEnd::cannot_write:
            errno = sink.cause;
            report(sink.no_memory ? Error::no_memory : Error::cannot_write, "I can't write this file", name);
            return 0;
        case detail::PngBlocksEnd::no_memory: report(Error::no_memory, "I can't write this file", name); return 0;
        case detail::PngBlocksEnd::internal: break;
    }
    report(Error::cannot_write, "I can't write this file (its deflate stream went wrong)", name);
    return 0;
}

#endif

int encode(Sink& sink, const image& I, const char* name, const uchar* alpha) {
    char msg[96];
    if (I.X < 1 || I.Y < 1 || !I.P) {
        report(Error::bad_request, "this picture has no pixels to write", name);
        return 0;
    }
    if (I.X > kMaxSide || I.Y > kMaxSide || (I.bpp != 8 && I.bpp != 16 && I.bpp != 24)) {
        std::snprintf(msg, sizeof msg, "I can't write a %d x %d picture of %d bits per pixel as PNG",
                      static_cast<int>(I.X), static_cast<int>(I.Y), static_cast<int>(I.bpp));
        report(I.X > kMaxSide || I.Y > kMaxSide ? Error::too_large : Error::unsupported, msg, name);
        return 0;
    }
    const std::size_t W = static_cast<std::size_t>(I.X), H = static_cast<std::size_t>(I.Y);

    Header h;
    h.ih.width = static_cast<std::uint32_t>(W);
    h.ih.height = static_cast<std::uint32_t>(H);
    h.ih.bit_depth = 8;
    if (alpha) {
        h.ih.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    } else if (I.bpp == 8) {
        h.ih.color_type = SPNG_COLOR_TYPE_INDEXED;
        unsigned top = 0;
        for (std::size_t r = 0; r < H && top < 255; ++r) {
            const uchar* p = I.row(static_cast<short>(r));
            for (std::size_t x = 0; x < W; ++x) top = p[x] > top ? p[x] : top;
        }
        h.ih.bit_depth = top < 2 ? 1 : top < 4 ? 2 : top < 16 ? 4 : 8;
        h.plte.n_entries = top + 1;
        for (unsigned i = 0; i <= top; ++i) {
            h.plte.entries[i].red = I.pal[i].red;
            h.plte.entries[i].green = I.pal[i].green;
            h.plte.entries[i].blue = I.pal[i].blue;
        }
    } else {
        h.ih.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    }
    if (I.XDPM > 0 && I.YDPM > 0) {
        h.has_phys = true;
        h.phys = spng_phys{static_cast<std::uint32_t>(I.XDPM), static_cast<std::uint32_t>(I.YDPM), 1};
    }

    const unsigned channels = h.ih.color_type == SPNG_COLOR_TYPE_INDEXED ? 0 : alpha ? 4 : 3;
    const detail::PngRows rows{channels ? W * channels : (W * h.ih.bit_depth + 7) / 8, H, channels ? channels : 1,
                               [&](std::size_t r, uchar* out) { pack_row(I, alpha, h, r, out); }};
    const detail::PngDeflate z = detail::png_deflate();
#ifdef IMAGES_HAVE_LIBDEFLATE
    if (z.blocks) return encode_blocks(sink, h, rows, z, name);
#endif
    return encode_spng(sink, h, rows, z, name);
}

}  // namespace

int pngread(image& I, std::span<const uchar> data, const char* name, std::vector<uchar>* alpha) {
    Ctx ctx(0);
    if (!ctx.c) {
        I.reset(0, 0, 1, -1);
        if (alpha) alpha->clear();
        set_error(Error::no_memory);
        return 0;
    }
    static const uchar none = 0;
    spng_set_png_buffer(ctx.c, data.empty() ? &none : data.data(), data.size());
    return decode(I, ctx.c, name, alpha);
}

int pngread(image& I, const char* f, std::vector<uchar>* alpha) {
    I.reset(0, 0, 0, 0);
    if (alpha) alpha->clear();
    std::FILE* F = source::open_to_read(f);
    if (!F) {
        I.reset(0, 0, 1, -1);
        report(Error::cannot_open, "I can't open this file", f);
        return 0;
    }
    int r = 0;
    {
        Ctx ctx(0);
        if (ctx.c) {
            spng_set_png_file(ctx.c, F);
            r = decode(I, ctx.c, f, alpha);
        } else {
            I.reset(0, 0, 1, -1);
            set_error(Error::no_memory);
        }
    }
    return source::close_read(F, r, I, alpha, f);
}

int pngwrite(std::vector<uchar>& out, const image& I, const char* name, const uchar* alpha) {
    out.clear();
    Sink s;
    s.bytes = &out;
    if (encode(s, I, name, alpha)) return 1;
    out.clear();
    return 0;
}

int pngwrite(const char* f, const image& I, const uchar* alpha) {
    OutFile out(f);
    if (!out.is_open()) {
        report(Error::cannot_write, "I can't open this file", f);
        return 0;
    }
    Sink s;
    s.file = &out;
    if (!encode(s, I, f, alpha)) return 0;
    if (!out.commit()) {
        report(Error::cannot_write, "I can't write this file", f);
        return 0;
    }
    return 1;
}

#else  // no libspng

namespace {
const char* const kNoPng = "this library was built without PNG support";
}

int pngread(image& I, std::span<const uchar>, const char* name, std::vector<uchar>* alpha) {
    I.reset(0, 0, 1, -1);
    if (alpha) alpha->clear();
    report(Error::unsupported, kNoPng, name);
    return 0;
}

int pngread(image& I, const char* f, std::vector<uchar>* alpha) {
    I.reset(0, 0, 1, -1);
    if (alpha) alpha->clear();
    report(Error::unsupported, kNoPng, f);
    return 0;
}

int pngwrite(std::vector<uchar>& out, const image&, const char* name, const uchar*) {
    out.clear();
    report(Error::unsupported, kNoPng, name);
    return 0;
}

int pngwrite(const char* f, const image&, const uchar*) {
    report(Error::unsupported, kNoPng, f);
    return 0;
}

#endif

}  // namespace images
