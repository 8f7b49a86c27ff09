// images.h - a small raster-image library: the image record, BMP/PCX/GIF/TGA
// readers, BMP/PCX writers, PNG reading and writing (optional, through
// libspng), JPEG reading (optional, through libjpeg-turbo), depth
// conversion, colour matching and geometry.
//
// Basic usage:
//
//   images::image I;                       // constructed empty
//   I.reset(640, 480, 24, -1);             // 24-bit picture, uninitialised
//   for (short r = 0; r < I.Y; ++r)        // row 0 is the top row
//       std::memset(I.row(r), 0, I.LL);
//   I.Row(0)[5] = images::pal3(255, 255, 255);   // pixel (5, 0) white
//   images::bmpwrite("out.bmp", I);       // 1 on success, 0 after a message
//   I.reset(0, 0, 1, -1);                  // releases the pixel block
//
// Memory layout of a picture (the BMP layout, so files move in one stretch):
//   - Y rows of LL bytes, bottom row first: row i from the top starts at
//     P + (Y - 1 - i) * LL.  LL is a multiple of 4.
//   - 24 bits: pal3 (blue, green, red) per pixel.  16 bits: pal2 per pixel.
//     8 bits: one palette index per pixel.  4 bits: two pixels a byte, the
//     left one in the high nibble.  1 bit: eight pixels a byte, the left one
//     in the most significant bit.  Bytes past the last pixel mean nothing.
//   - The block holds LL * Y + 7 bytes: code that takes pixels in groups of
//     eight may read up to 7 bytes past the last row.
//   - Pictures of real depth 1 or 4 (rbpp) are held at bpp 8, one byte per
//     pixel: values 0 and 15, or 0..15 in the numbering of STDCOLS.
//
// Results: 1 (or a pointer, or a row count) on success, 0 on failure.
// Failures are told once through the message handler (report.h) with the
// file name as caption; allocation failures return 0 without a message.
// Why the last call on this thread failed: last_error() (report.h).
// A reader that fails leaves the record empty: reset(0, 0, 1, -1).
//
// Threads: readers, writers and operations on different records may run
// on several threads at once (a record itself is not shared safely).  The
// message handler is called from the thread whose call failed; handlers
// are process-wide, so set them before starting threads.  addrect, the
// dither state, ph (the PCX header of the last read) and last_error are
// kept for each thread apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "report.h"
#include "xy.h"

namespace images {

// Everything declared here is the library's interface: exported from a
// shared build, whose other symbols stay hidden.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

using uchar = unsigned char;

// The record's limits: rows and columns are addressed with 16-bit indices.
inline constexpr int kMaxSide = 32767;     // pixels across or down
inline constexpr int kMaxRowBytes = 65532; // LL

// ---------------------------------------------------------------- colours

struct pal3;
struct palr;

// A palette entry, background or foreground colour: the BMP colour-table
// entry.  rsv is carried and compared; for bkgd, rsv 0 means "set".
struct pal4 {
    uchar blue = 0, green = 0, red = 0, rsv = 0;

    constexpr pal4() = default;
    constexpr pal4(uchar b, uchar g, uchar r, uchar s = 0) : blue(b), green(g), red(r), rsv(s) {}
    constexpr pal4(const pal3& c);
    constexpr pal4(const palr& c);
    constexpr operator palr() const;
    constexpr operator pal3() const;
    constexpr bool operator==(const pal4& o) const {
        return blue == o.blue && green == o.green && red == o.red && rsv == o.rsv;
    }
    constexpr bool operator!=(const pal4& o) const { return !(*this == o); }
};

// One pixel of a 24-bit picture, as stored: blue, green, red.
struct pal3 {
    uchar blue = 0, green = 0, red = 0;

    constexpr pal3() = default;
    constexpr pal3(uchar b, uchar g, uchar r) : blue(b), green(g), red(r) {}
    constexpr pal3(const palr& c);
    constexpr operator palr() const;
};

// A palette entry of the PCX and GIF formats: red, green, blue.
struct palr {
    uchar red = 0, green = 0, blue = 0;

    constexpr palr() = default;
    constexpr palr(uchar r, uchar g, uchar b) : red(r), green(g), blue(b) {}
};

// One pixel of a 16-bit picture: blue in bits 0-4, green 5-10, red 11-15.
// Conversions to and from palr move the field values unscaled.
struct pal2 {
    std::uint16_t blue : 5;
    std::uint16_t green : 6;
    std::uint16_t red : 5;

    constexpr pal2() : blue(0), green(0), red(0) {}
    constexpr pal2(const palr& c) : blue(c.blue & 31u), green(c.green & 63u), red(c.red & 31u) {}
    constexpr operator palr() const {
        return palr(static_cast<uchar>(red), static_cast<uchar>(green), static_cast<uchar>(blue));
    }
};

constexpr pal4::pal4(const pal3& c) : blue(c.blue), green(c.green), red(c.red), rsv(0) {}
constexpr pal4::pal4(const palr& c) : blue(c.blue), green(c.green), red(c.red), rsv(0) {}
constexpr pal4::operator palr() const { return palr(red, green, blue); }
constexpr pal4::operator pal3() const { return pal3(blue, green, red); }
constexpr pal3::pal3(const palr& c) : blue(c.blue), green(c.green), red(c.red) {}
constexpr pal3::operator palr() const { return palr(red, green, blue); }

static_assert(sizeof(pal4) == 4 && sizeof(pal3) == 3 && sizeof(palr) == 3 && sizeof(pal2) == 2);

// The 16 standard colours (blue, green, red).  Every reset puts them in
// palette entries 0..15; 16-colour pictures are held in this numbering.
extern const pal3 STDCOLS[16];

// A box of destination pixels (left and top inside, right and bottom past
// the last column and row).
struct tagRECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// ------------------------------------------------------------ the record

struct image {
    uchar* P = nullptr;     // pixel block (malloc), LL * Y + 7 bytes, or none
    char packing[16] = {};  // text carried with the header; never interpreted
    std::int16_t rbpp = 0;  // real depth: what a file gets (1, 4, 8, 16, 24)
    pal4 bkgd;              // background; rsv 0 = set, anything else = none
    pal4 frgd;              // foreground; carried, never interpreted
    std::int32_t LL = 0;    // bytes per stored row, a multiple of 4

    // The BMP information header, in its own order and widths (40 bytes),
    // followed by its colour table.  Kept contiguous: see the asserts below.
    std::int32_t size = 0;             // 40
    std::int32_t X = 0;                // width in pixels
    std::int32_t Y = 0;                // height in pixels
    std::int16_t planes = 0;           // 1
    std::int16_t bpp = 0;              // stored depth: 1, 4, 8, 16 or 24
    std::int32_t compression = 0;      // 0: none
    std::int32_t imagesize = 0;        // pixel data size as a file states it
    std::int32_t XDPM = 0, YDPM = 0;   // pixels per metre
    std::int32_t ncolors = 0;          // palette colours in use
    std::int32_t ncolorimportant = 0;  // important colours
    pal4 pal[256];                     // the palette

    image() = default;
    image(const image&) = delete;  // one owner per block: use << or resetas
    image& operator=(const image&) = delete;

    // New geometry and depth with default header values and a fresh,
    // uninitialised block.  reset(0, 0, 1, -1) empties the record.
    // rbpp = Rbpp when Rbpp >= 0, else Bpp.  Returns P.
    uchar* reset(long x, long y, short Bpp, short Rbpp);
    // LL from X and bpp: 3X, 2X, X, (X+1)/2 or (X+7)/8 bytes, to 4-byte units.
    void setLL();
    // LL, then a block of LL * Y + 7 bytes for X, Y > 0 within the record's
    // limits; none otherwise or when memory runs out.  Does not free P.
    uchar* makeP();
    // Y row pointers, top row first (malloc; the caller frees), or none.
    uchar** Iliffe();
    // Blank copy of I's header and palette with a block of our own; keeps
    // our block and its pixels untouched when matches(*this, I).
    uchar* resetas(image& I);
    // Moves I in: header, palette and block.  I keeps its header, loses P.
    void operator<<(image& I);
    // Frees our block and adopts Q (malloc'd, LL * Y + 7 bytes).
    void operator=(uchar* Q);

    // Row i from the top (0 = top row), no bounds test.
    uchar* row(short i) const { return P + static_cast<std::ptrdiff_t>(Y - 1 - i) * LL; }
    uchar* operator[](short i) const { return row(i); }
    pal3* Row(short i) const { return reinterpret_cast<pal3*>(row(i)); }
    pal3* operator()(short i) const { return Row(i); }
    pal2* ROw(short i) const { return reinterpret_cast<pal2*>(row(i)); }

    // Pixel by a point (x the column, y the row from the top), no bounds test.
    uchar& operator[](ij p) const { return row(static_cast<short>(p.y))[p.x]; }
    pal3& operator()(ij p) const { return Row(static_cast<short>(p.y))[p.x]; }
    // Byte pixel by column and row.
    uchar& operator()(short x, short y) const { return row(y)[x]; }

    // Pixel readers with bounds tests.
    pal4 pixel(ij p, int rp) const;
    uchar pix(short y, short x, uchar ob) const;

    // Colour matching: the palette index standing for p.
    uchar nearest(pal4 p, int n) const;
    // Palette sanity check of a 16-colour picture (shows up to two boxes).
    void checkpal() const;

    // Geometry.  The flips work in place: tbflip at any depth, lrflip at 8
    // and 24 bits (other depths: a message, no change).  r90deg turns a
    // clockwise quarter turn into a new block (8 and 24 bits; 1 done, 0 not);
    // the header is a fresh reset's but for X, Y, depths, palette, bkgd and
    // packing.  trim cuts to the box of the pixels that are not bkgd (bkgd
    // must be set, rsv 0; 8 and 24 bits); 1 when it replaced the picture.
    // r90deg and trim leave their code when they return 0: trim bad_request
    // for a record it does not take or one of nothing but background,
    // no_memory; r90deg bad_request for no block, unsupported for a depth.
    void tbflip();
    void lrflip();
    int r90deg();
    int trim();
    // Pastes I (not changed) so that its top-left corner lands at origin,
    // its pixels scale.x by scale.y destination pixels (negative: mirrored;
    // nm != 0 undoes a one-axis mirror), turned by the unit vector theta
    // (clockwise on screen), leaving out I's background pixels when I.bkgd
    // is set.  Clipped to the picture and to addrect.  R, when given,
    // receives the box the paste can change (right and bottom exclusive);
    // ro != 0 only computes it.  8- or 24-bit I into 24 bits; into 8 bits
    // only indices of real depth below 8 on both sides.  0 when refused
    // (depths, no block, a zero or non-finite scale, theta not of length 1,
    // a transform beyond fixed point): nothing changed, R untouched, and
    // last_error() bad_request (no_memory when the source's row table
    // cannot be had); no message either way.
    //
    //   D.Add(S, xy(10, 20), xy(1, 1), xy(1, 0), 0, nullptr, 0);   // copy at (10, 20)
    //   D.Add(S, c, xy(2, 2), xy(std::cos(a), std::sin(a)), 0, &R, 0);
    int Add(image& I, xy origin, xy scale, xy theta, long nm, tagRECT* R, int ro);
    // The same about a pivot: the corner lands at origin + (l (.) scale) (x)
    // theta, turned by theta (x) phi (phi's turn reversed under a one-axis
    // mirror).  Never stores a box; always pastes.
    int Add(image& I, xy origin, xy scale, xy theta, xy l, xy phi, long nm);
};

static_assert(offsetof(image, pal) - offsetof(image, size) == 40,
              "the information header must be 40 contiguous bytes");
static_assert(sizeof(image::pal) == 1024, "the colour table must follow as 1024 bytes");
static_assert(offsetof(image, ncolorimportant) - offsetof(image, size) == 36);

// An image record that releases its block when it goes: the owner to use
// for a picture held longer than one call, or in code that may return
// early.  It is an image, so every operation takes it as it is.  Move-only:
// a move hands the block over as << does and leaves the source empty.
//
//   images::owned_image I;
//   if (!images::bmpread(I, "in.bmp")) return;   // no reset needed anywhere
struct owned_image : image {
    owned_image() = default;
    owned_image(owned_image&& o) noexcept { take(o); }
    owned_image& operator=(owned_image&& o) noexcept {
        if (this != &o) take(o);
        return *this;
    }
    ~owned_image() { reset(0, 0, 1, -1); }
    using image::operator=;  // adopts a malloc'd block

private:
    void take(image& o) noexcept {
        *this << o;
        o.reset(0, 0, 1, -1);
    }
};

// 1 when J could take I's pixels as they are, else 0.
int matches(const image& I, const image& J);

// ---------------------------------------------------------------- files

// A BMP file header (14 bytes on disk, little-endian).
struct BMPheader {
    char BM[2] = {'B', 'M'};
    std::int32_t size = 0;        // length of the whole file
    std::int16_t u = 0, v = 0;    // reserved
    std::int32_t imagestart = 0;  // offset of the pixel data
};

// Writes I as an uncompressed BMP file named f (atomically: a failed write
// leaves any old file as it was).  1 on success, 0 after a message.
int bmpwrite(const char* f, const image& I);

// ------------------------------------------------------------ BMP and PCX
//
// Readers take what real files hold and refuse the rest with one message
// (caption: the file name); a refused read leaves the record empty,
// reset(0, 0, 1, -1).  The memory versions read bytes already in memory;
// `name` is only the caption.  Nothing outside the given bytes is read.

// Reads a BMP file (Windows and OS/2 headers).  The rows come out bottom-up
// whatever the file's order.  The record keeps the 40-byte information
// header (size 40, compression 0) and the file's colour table (its first
// 256 entries).  By the file's layout:
//   - 1, 4, 8, 16, 24 bits uncompressed: the rows as they are; 1- and 4-bit
//     pictures unpacked to one byte per pixel (rbpp 1 or 4), 16 bits in the
//     file's own 5-5-5 word;
//   - 2 bits: one byte per pixel (values 0..3, rbpp 4), the file's four
//     colours in palette entries 0..3;
//   - 32 bits, and 16 bits with bit-field masks: 24 bits, each channel
//     scaled to 8 bits (top bits repeated when it has fewer);
//   - RLE8 and RLE4 run-length data: as 8 and 4 bits uncompressed; pixels
//     the data skips or never reaches are index 0.
//   - a PNG file inside (compression 5): as pngread reads it, where the
//     library has PNG support.
// Huffman, RLE24 and JPEG data and depths above 32 are refused.
// Alpha is not part of the record: with `alpha` given, a file whose bit
// fields have an alpha mask gives it as a W * H plane (top row first, 0
// transparent, 255 opaque); every other file leaves it empty.
int bmpread(image& I, const char* f);
int bmpread(image& I, std::span<const uchar> data, const char* name);
int bmpread(image& I, const char* f, std::vector<uchar>* alpha);
int bmpread(image& I, std::span<const uchar> data, const char* name, std::vector<uchar>* alpha);

// The 128-byte PCX file header, little-endian on disk.
struct PCXheader {
    uchar ID = 0;                  // 10
    uchar version = 0;             // 3 or 5
    uchar code = 0;                // 1: run-length (always assumed)
    uchar bitsperplane = 0;        // bits of one pixel in one plane
    std::uint16_t X0 = 0, Y0 = 0;  // first column and row
    std::uint16_t X1 = 0, Y1 = 0;  // last column and row, inclusive
    std::uint16_t XDPI = 0, YDPI = 0;
    palr c[16];                    // header colours (1- and 4-bit files)
    uchar reserved = 0;
    uchar planes = 0;              // colour planes
    std::int16_t bytesperline = 0; // bytes in one line of one plane
    std::int16_t palettetype = 0;
    uchar unused[58] = {};
};

// The header of the last file pcxread looked at on this thread, also when
// the read failed after the header (a short header is kept as far as it
// goes, the rest 0).
extern thread_local constinit PCXheader ph;

// Decodes one run-length line of n bytes from F into C[0..n-1].  1, or 0
// when the file ended (or failed) first: the missing bytes are then 255.
short pcxgetline(std::FILE* F, uchar* C, short n);
// Reads a PCX file at 1, 4, 8, 16 or 24 bits per pixel: 1, 4 and 8 held at
// bpp 8, 16 and 24 at bpp 24, the file's depth in rbpp.  Files of 4 to 16
// colours in other layouts (one plane of 2 or 4 bits, two or three planes
// of 1 bit) come as 16-colour pictures, rbpp 4.  A 1-bit file whose two
// header colours are the same is shown black and white.
int pcxread(image& I, const char* f);
int pcxread(image& I, std::span<const uchar> data, const char* name);

// Run-length encodes C[0..n-1] onto F: runs of 2 to 63 as (192 + length,
// byte), single bytes below 192 as themselves, others as (193, byte).
void pcxputline(std::FILE* F, const uchar* C, short n);
// Writes I as a PCX file by its real depth (rbpp 1, 4 or 8 held at bpp 8;
// 16 or 24 held at bpp 24), atomically like bmpwrite.  1, or 0 after a
// message.  The memory version replaces the contents of out.
short pcxwrite(const char* f, const image& I);
short pcxwrite(std::vector<uchar>& out, const image& I, const char* name);

// ------------------------------------------------------------------ GIF

// The GIF screen descriptor as it lies in the file (13 bytes, little-endian).
#pragma pack(push, 1)
struct GIFheader {
    char signature[6] = {};          // "GIF87a" or "GIF89a"
    std::int16_t width = 0;          // logical screen width (not used)
    std::int16_t height = 0;         // logical screen height (not used)
    std::uint8_t misc = 0;           // packed flags, read through the accessors
    std::uint8_t bkgrcolor = 0;      // background colour index (not used)
    std::uint8_t pixelaspectratio = 0;

    std::int16_t globalpal() const { return misc >> 7 & 1; }         // a global table follows
    std::int16_t globalpalsize() const { return 2 << (misc & 7); }   // its entries, 2..256
    std::int16_t globalpalsorted() const { return misc >> 3 & 1; }
    std::int16_t bitspercolor() const { return (misc >> 4 & 7) + 1; }  // colour resolution, 1..8 bits
};

// The GIF image descriptor (9 bytes after the ',' separator, little-endian).
struct GIFimageheader {
    std::int16_t x = 0, y = 0;   // left and top edge on the screen (not used)
    std::int16_t wide = 0;       // image width in pixels
    std::int16_t high = 0;       // image height in pixels
    std::uint8_t misc = 0;       // packed flags, read through the accessors

    std::int16_t localpal() const { return misc >> 7 & 1; }          // a local table follows
    std::int16_t localpalsize() const { return 2 << (misc & 7); }    // its entries, 2..256
    std::int16_t interlaced() const { return misc >> 6 & 1; }
    std::int16_t localpalsorted() const { return misc >> 5 & 1; }
};
#pragma pack(pop)
static_assert(sizeof(GIFheader) == 13 && sizeof(GIFimageheader) == 9);

// Reads the first image of a GIF87a or GIF89a file into I at bpp 8, rbpp 8:
// one colour index a pixel, the file's colour table as the palette, rows the
// right way up (interlaced images included), bkgd as the background colour.
// Extension blocks are skipped after a notice.  Data that ends before the end
// code keeps the pixels decoded so far and gives index 0 to the rest.
// 1 on success; 0 after one message, with I emptied.
//
//   images::image I;
//   if (images::gifread(I, "picture.gif", images::pal4(0, 0, 0, 0))) ...
int gifread(image& I, const char* f, pal4 bkgd);
// The same from a file's bytes in memory; name is the caption of messages.
int gifread_memory(image& I, std::span<const std::uint8_t> file, pal4 bkgd, const char* name);

// ------------------------------------------------------------------ PNG
//
// PNG files through libspng, an optional part of the library (CMake option
// IMAGES_PNG; IMAGES_HAVE_PNG is defined where it is built in), written
// faster with libdeflate where that is found too (CMake option
// IMAGES_LIBDEFLATE).  Without libspng the four functions are still
// there: each tells "this library was built without PNG support" and
// returns 0, so callers need no #if.
//
// Alpha planes are W * H bytes, one a pixel, row-major with the TOP row
// first (unlike the record's rows): 0 transparent, 255 opaque.
//
//   images::image I;
//   std::vector<images::uchar> alpha;
//   if (images::pngread(I, "in.png", &alpha)) {       // alpha empty: all opaque
//       ...
//       images::pngwrite("out.png", I, alpha.empty() ? nullptr : alpha.data());
//       I.reset(0, 0, 1, -1);
//   }

#ifdef IMAGES_HAVE_PNG
inline constexpr bool kPngSupported = true;
#else
inline constexpr bool kPngSupported = false;
#endif

// Reads a PNG file of any colour type, bit depth (1 to 16) and interlacing.
// Palette pictures and grey ones of up to 8 bits come as bpp 8, rbpp 8: one
// byte a pixel, the file's palette (grey: the sample value as index and a
// grey ramp of 2^depth entries as palette; ncolors the number of entries).
// Everything else comes as 24 bits; 16-bit samples keep their high byte.
// No gamma or colour-profile correction is applied.  The resolution comes
// from pHYs when it is given in metres (else 12000 by 12000).  When alpha
// is given it receives the transparency (an alpha channel, or tRNS) as a
// W * H plane, top row first; it is left empty when the file has none.
// 1 on success; 0 after one message, with I emptied and alpha empty.
int pngread(image& I, const char* f, std::vector<uchar>* alpha = nullptr);
// The same from a file's bytes in memory; name is the caption of messages.
int pngread(image& I, std::span<const uchar> data, const char* name, std::vector<uchar>* alpha = nullptr);

// Writes I as a PNG file: 8-bit records as a palette picture at the
// smallest bit depth that holds their highest index, 16- and 24-bit records
// as 8-bit RGB; with alpha (W * H bytes, top row first) every record as
// RGBA.  The resolution goes into pHYs.  Written atomically like bmpwrite.
// 1 on success; 0 after one message.  The memory version replaces the
// contents of out.  Where the library was built with libdeflate, a
// picture of more than about 1 MiB is deflated on several threads (see
// pngwrite_threads); the file's bytes are the same on any number.
int pngwrite(const char* f, const image& I, const uchar* alpha = nullptr);
int pngwrite(std::vector<uchar>& out, const image& I, const char* name, const uchar* alpha = nullptr);

// How many threads pngwrite may deflate on, the calling thread among them:
// 0, the default, for one a core (std::thread::hardware_concurrency), 1
// for the calling thread alone.  Process-wide, for the calls that start
// after it; gives the number set before.  Whatever it says, the calling
// thread makes every write and every message, and the file is the same.
// Without libdeflate pngwrite uses the calling thread alone.
//
//   const unsigned before = images::pngwrite_threads(1);   // one thread
//   images::pngwrite("out.png", I);
//   images::pngwrite_threads(before);
unsigned pngwrite_threads(unsigned n);

// ------------------------------------------------------------------ JPEG
//
// JPEG files through libjpeg-turbo's TurboJPEG library, an optional part of
// the library (CMake option IMAGES_JPEG; IMAGES_HAVE_JPEG is defined where
// it is built in).  Without it jpegread is still there: it tells "this
// library was built without JPEG support" and returns 0.

#ifdef IMAGES_HAVE_JPEG
inline constexpr bool kJpegSupported = true;
#else
inline constexpr bool kJpegSupported = false;
#endif

// Reads a baseline or progressive JPEG file.  Colour pictures come as 24
// bits; grey ones as bpp 8, rbpp 8, the sample value as index and a grey
// ramp of 256 entries as palette.  The rows are as the file stores them: an
// EXIF orientation is not applied, nor a colour profile.  The resolution
// comes from the JFIF header when it gives one in dots per inch or per
// centimetre (else 12000 by 12000).  CMYK and YCCK pictures are refused
// (unsupported), and sizes beyond the record's limits before any decoding.
// 1 on success; 0 after one message, with I emptied.
int jpegread(image& I, const char* f);
// The same from a file's bytes in memory; name is the caption of messages.
int jpegread(image& I, std::span<const uchar> data, const char* name);

// ------------------------------------------------------------------- TGA

// Reads a Truevision TGA file, uncompressed or run-length encoded (image
// types 1, 2, 3, 9, 10 and 11), with the library's own decoder:
//   - colour-mapped, 8-bit indices (map entries of 15, 16, 24 or 32 bits):
//     bpp 8, rbpp 8, the pixel value as index and the map as palette from
//     the map's first index on (ncolors: one past its last entry); a pixel
//     outside the map is refused;
//   - grey, 8 bits (or 16: grey and alpha): bpp 8, rbpp 8, a grey ramp of
//     256 entries as palette;
//   - true colour, 15, 16, 24 or 32 bits: 24 bits, 5-bit channels scaled by
//     repeating their top bits (v << 3 | v >> 2).
// Every origin (bottom or top, left or right) comes out the right way up.
// The image ID, the colour map of a picture that is not colour-mapped, and
// anything after the pixels (the TGA 2.0 extension area and footer) are
// skipped.  Alpha is not part of the record: with `alpha` given, a file of
// 32 bits, or of 16 bits with an attribute bit (descriptor bits 0-3), or
// grey with alpha, or a colour map of 32 bits, gives it as a W * H plane
// (top row first, 0 transparent, 255 opaque); every other file leaves it
// empty.  Run-length packets may cross rows, as most writers make them, but
// not the end of the picture.  1 on success; 0 after one message, with I
// emptied and alpha empty.
int tgaread(image& I, const char* f, std::vector<uchar>* alpha = nullptr);
// The same from a file's bytes in memory; name is the caption of messages.
int tgaread(image& I, std::span<const uchar> data, const char* name, std::vector<uchar>* alpha = nullptr);

// True when the first n bytes of a file (n >= 18 needed) are a header the
// TGA reader could take: a supported image type, a colour map consistent
// with it, a valid depth, sizes above 0.  TGA has no signature: this is
// what format detection can go by.
bool tga_header_plausible(const uchar* head, std::size_t n);

// ---------------------------------------------------- colour and depth

uchar to2(pal4 p);
uchar to16(pal4 p);
uchar colfit(pal4 c, const pal3* s, int n);

// Converts I into J (see convert.cpp for the requests).  0 on failure,
// 1 after a plain copy, else the number of rows converted.  A refused
// conversion leaves J empty, reset(0, 0, 1, -1), and its code in
// last_error() (bad_request, no_memory); I converted into itself keeps
// its picture.
int imageconv(image& J, const image& I, short newbpp);
// Bit m of each of n bytes from Y into n bits at X, first byte in the most
// significant bit.  Reads Y in whole groups of eight (up to 7 bytes past n).
void bitpack(uchar* X, const uchar* Y, int n, uchar m);
// The first n bits at Y, most significant first, into n bytes 0 or 1 at X.
void bitunpack(uchar* X, const uchar* Y, int n);
// An unpacked bit as a pixel of a two-colour picture: 0 and 15.
extern const uchar OI[2];

// ------------------------------------------- palette check and geometry

// Every pixel of I that is not of I's background colour becomes white
// (white != 0) or black.  Serves real depths 4 (unpacked or packed), 16 and
// 24; other real depths get a message and no change.  See palcheck.cpp.
void notbak(image& I, short white);

// Pixel values of a 16-colour picture whose palette has the red and blue
// bits exchanged (rbswop), or the two greys exchanged (greyswop), mapped to
// the standard values: the faults image::checkpal reports.
extern const uchar rbswop[16];
extern const uchar greyswop[16];

// The clip rectangle of every image::Add: columns left..right and rows
// top..bottom, both ends inclusive.  Initially (0, 0, 32767, 32767); the
// library never changes it.  Each thread has its own.
extern thread_local constinit tagRECT addrect;

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

}  // namespace images
