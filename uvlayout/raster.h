// raster.h - drawing a mesh's UV layout into a 24-bit picture.
//
//   uv::Style s;  s.edges = s.fill = true;
//   images::image I;  I.reset(2048, 2048, 24, -1);
//   std::memset(I.P, 0, std::size_t(I.LL) * I.Y);          // black ground
//   std::vector<images::uchar> alpha(2048 * 2048);
//   uv::draw(mesh, I, alpha.data(), s);                    // RGBA: I + alpha
//
// Mapping.  A texture coordinate (u, v) lies on column floor(W u) and row
// floor(H v) from the top; with v_up on row H - 1 - floor(H v), so that
// v = 0 is the bottom row as OpenGL and most 3-D suites show it.
//
// Points light the pixel of every texture coordinate in the unit square
// (0 <= u, v < 1), as the plain texture map does.
//
// Edges join the pixels of two corners with a line one pixel wide and
// 8-connected (one pixel a column, or a row, along its longer axis; the
// other coordinate rounded to the nearest pixel, halves towards the greater
// one); a corner on the right or far border (u or v = 1) lies on the last
// column or row.  The pixels depend only on the two corners, never on
// the order they are given in, so an edge shared by two faces is one line;
// both corners' pixels are lit; the line is clipped to the picture.  Every
// face's edges close back to its first corner; polylines stay open.  A
// corner whose coordinate is not a number draws no edge; corners far
// outside (1e300, infinities) clip like any other.
//
// Fill.  A pixel belongs to a face when its centre, ((c + 1/2) / W,
// (r + 1/2) / H) in texture space (second one 1 - (r + 1/2) / H with v_up),
// lies inside the face's polygon by the even-odd rule (concave faces fill as
// drawn; the loops of a self-crossing face alternate in and out).  A centre
// on an edge belongs to the face on its right in the picture (growing
// column), on a horizontal edge to the face below it, so a centre on an
// edge between two faces belongs to one of them only.  Three kinds of
// filled pixel: covered by one face that faces up (counter-clockwise with v
// up, by the sign of its area; a face of no area counts as up), by one
// flipped face (clockwise), or by two or more faces.  A face with a corner
// that is not a number is not filled.
//
// Colours (red, green, blue; the alpha for transparent output):
//   points and edges  white 255 255 255, opaque (Style::line)
//   one face up       light grey 200 200 200 at 35 % (alpha 89)
//   one flipped face  blue 64 128 255 at 50 % (alpha 128)
//   overlap           red 255 48 48 at 60 % (alpha 153)
// Fills blend over the ground; edges and points are drawn on top.  On black
// the fills read as dark grey, navy and dark red; on a mid-grey texture
// (128) as light grey, steel blue and brick red.  Style::fill_alpha
// replaces the fills' alphas.
//
// Faces in their own colours (Style::face_colour): each pixel the fill's
// rule gives to a face takes that face's colour instead of its kind's;
// where faces overlap, the face latest in the file wins (whatever the
// materials), so a pixel's colour depends on the mesh alone.
//
// Wide lines (Style::line_width N > 1): every pixel whose centre lies
// within N / 2 (strictly) of the segment between the centres of the two
// corner pixels, that segment moved half a pixel right and down when N is
// even, so that a straight line is N pixels across; the round ends make
// round joins and caps.  Dots become discs of the same width.
//
// Threads (Style::threads): a large picture is drawn on several at once,
// the fill in bands of rows (a band to a thread), the edges and points in
// runs of polygons and texture coordinates; the picture is the same for
// any number.  A thread gets at least 512 Ki pixels, so a picture of 640 x
// 640 is drawn on one.  Windows builds draw on one, as they read (MinGW's
// win32 thread model has no std::thread).
//
// Memory: nothing the size of the picture besides the picture and the
// mesh, but for faces in their own colours.  The fill keeps its working
// state (3 bits a pixel) in the alpha plane when there is one, in the
// picture's own bytes when the ground is black, and otherwise in a band of
// at most 4 MiB that sweeps down the picture (the faces are then visited
// once a band; the threads share the 4 MiB).  Faces in their own colours
// take 4 bytes a pixel (the index of the face covering it, and the fill's
// state), in a band of at most 64 MiB shared likewise: one band at 4096 x
// 4096.
#pragma once

#include <cstdint>
#include <span>

#include "images.h"
#include "mesh.h"

namespace uv {

// The colours above, for callers that draw the same layout otherwise.
struct Rgba {
    std::uint8_t red, green, blue, alpha;
    bool operator==(const Rgba&) const = default;
};
inline constexpr Rgba kLineColour{255, 255, 255, 255};
inline constexpr Rgba kFillUp{200, 200, 200, 89};
inline constexpr Rgba kFillFlipped{64, 128, 255, 128};
inline constexpr Rgba kFillOverlap{255, 48, 48, 153};

// The widest line, in pixels.
inline constexpr int kMostLineWidth = 64;

struct Style {
    bool points = false;
    bool edges = false;
    bool fill = false;
    bool v_up = false;         // v = 0 at the bottom row
    bool black_ground = true;  // the picture is all black on entry (see draw)
    Rgba line = kLineColour;   // edges and points (the alpha is not used)
    int line_width = 1;        // pixels, 1 to kMostLineWidth
    int fill_alpha = -1;       // 0 to 255 replaces every fill colour's alpha; -1 keeps them
    // One colour a face (beside m.faces) to fill each face in, instead of
    // the kinds; empty, or of another size, for the kinds.
    std::span<const Rgba> face_colour;
    // Threads a large picture is drawn on: 0 for one a core.
    unsigned threads = 0;
};

enum class DrawResult {
    ok,
    not_24_bits,  // the record is not a 24-bit picture with pixels
    no_memory,    // the fill's band could not be allocated (or 2^31 faces or more in colours)
};

// Draws m into I (24 bits, its ground already in it) as s asks.
//
// Without alpha the fills blend over the ground.  s.black_ground says the
// ground is all black (the fill then works in the picture itself); leave it
// false for any other ground, such as a texture.
//
// With alpha (I.X * I.Y bytes, top row first, its contents on entry
// ignored) the output is a transparent picture: the ground becomes
// transparent (alpha 0, colour left as it was), each filled pixel takes its
// kind's colour and alpha, points and edges are opaque.
DrawResult draw(const Mesh& m, images::image& I, std::uint8_t* alpha, const Style& s);

// How many pixels of a W x H picture the faces of m cover once, and how
// many twice or more, by the fill's rule.  No picture is needed: the count
// sweeps a band of at most 4 MiB down the picture.  no_memory when the band
// could not be allocated: c is then not a measurement.
struct Coverage {
    std::uint64_t once = 0;
    std::uint64_t more = 0;
};
[[nodiscard]] DrawResult coverage(const Mesh& m, int W, int H, bool v_up, Coverage& c);

namespace detail {
// Test seam: the n-th following allocation of a fill band (1 = the next)
// fails as if memory had run out; 0 turns it off.
void fail_band_after(int n);
// Test seam: the band of face indices holds at most n rows (0: as memory
// allows).
void face_band_rows(int n);
// Test seam: the fewest pixels a drawing thread gets (0: 512 Ki), so that
// small pictures are drawn on many threads.
void thread_pixels(long n);
}  // namespace detail

}  // namespace uv
