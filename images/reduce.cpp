// Colour reduction, the paths of imageconv that give a picture fewer
// colours: the 6 x 6 x 6 colour cube (rounded or randomly dithered), black
// and white, the 16 standard colours, and the checkerboard of standard
// colour pairs.  imageconv has set up J (block, header, standard colours
// in entries 0..15) before any of these runs, and sets J's background after.
//
// The colour of a source pixel is its palette entry for an 8-bit source and
// its stored blue, green and red (rsv 0) for a 24-bit one.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "images.h"

namespace images {

namespace {

inline const uchar* src_row(const image& I, int j) { return I.row(static_cast<short>(j)); }
inline uchar* dst_row(const image& J, int j) { return J.row(static_cast<short>(j)); }

inline void clear_tail(uchar* row, std::size_t used, const image& J) {
    if (static_cast<std::size_t>(J.LL) > used) std::memset(row + used, 0, J.LL - used);
}

// ------------------------------------------------------------ colour cube
//
// Entries 16..231: entry 16 + 36b + 6g + r is (51b, 51g, 51r) for levels
// b, g, r of 0..5.  The level of a component v is taken from t = 5v:
// rounded (t + 128) / 256, or dithered t / 256 plus one with probability
// (t mod 256) / 256.

void cube_palette(image& J) {
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r)
                J.pal[16 + 36 * b + 6 * g + r] = pal4(static_cast<uchar>(51 * b), static_cast<uchar>(51 * g),
                                                      static_cast<uchar>(51 * r), 0);
}

// Per component value, its rounded level already weighted for its place in
// the index (36 for blue, 6 for green, 1 for red); 16 goes with blue.
struct RoundedCube {
    uchar b[256], g[256], r[256];
    constexpr RoundedCube() : b(), g(), r() {
        for (int v = 0; v < 256; ++v) {
            const int L = (5 * v + 128) / 256;
            b[v] = static_cast<uchar>(16 + 36 * L);
            g[v] = static_cast<uchar>(6 * L);
            r[v] = static_cast<uchar>(L);
        }
    }
};
constexpr RoundedCube kRounded;

// The dither's generator: splitmix64, whose every output byte is spread
// evenly over 0..255.  Its state lives for the process and is never seeded
// by a conversion, so successive conversions continue one sequence.
std::uint64_t dither_state = 0x2545F4914F6CDD1Du;

inline std::uint64_t draw64() {
    std::uint64_t z = (dither_state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

void reduce_cube(image& J, const image& I) {
    cube_palette(J);
    const int X = static_cast<short>(I.X), Y = static_cast<short>(I.Y);
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        for (int x = 0; x < X; ++x, s += 3)
            d[x] = static_cast<uchar>(kRounded.b[s[0]] + kRounded.g[s[1]] + kRounded.r[s[2]]);
        clear_tail(d, X, J);
    }
}

void reduce_cube_dithered(image& J, const image& I) {
    cube_palette(J);
    // t / 256 and t mod 256 for t = 5v.
    uchar whole[256], part[256];
    for (int v = 0; v < 256; ++v) {
        whole[v] = static_cast<uchar>(5 * v / 256);
        part[v] = static_cast<uchar>(5 * v % 256);
    }
    const int X = static_cast<short>(I.X), Y = static_cast<short>(I.Y);
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        for (int x = 0; x < X; ++x, s += 3) {
            // Three draws, one byte each, for blue, green and red.
            const std::uint64_t w = draw64();
            const int lb = whole[s[0]] + ((w & 255) < part[s[0]]);
            const int lg = whole[s[1]] + ((w >> 8 & 255) < part[s[1]]);
            const int lr = whole[s[2]] + ((w >> 16 & 255) < part[s[2]]);
            d[x] = static_cast<uchar>(16 + 36 * lb + 6 * lg + lr);
        }
        clear_tail(d, X, J);
    }
}

// ------------------------------------------- black and white, 16 colours

namespace {

template <uchar (*match)(pal4)>
void reduce_by(image& J, const image& I) {
    const int X = static_cast<short>(I.X), Y = static_cast<short>(I.Y);
    uchar lut[256];
    if (I.bpp == 8)
        for (int v = 0; v < 256; ++v) lut[v] = match(I.pal[v]);
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        if (I.bpp == 8) {
            for (int x = 0; x < X; ++x) d[x] = lut[s[x]];
        } else {
            for (int x = 0; x < X; ++x, s += 3) d[x] = match(pal4(s[0], s[1], s[2], 0));
        }
        clear_tail(d, X, J);
    }
}

}  // namespace

void reduce_two(image& J, const image& I) { reduce_by<to2>(J, I); }
void reduce_sixteen(image& J, const image& I) { reduce_by<to16>(J, I); }

// ------------------------------------------------------------ checkerboard
//
// Entry 16a + b of the pair palette is the average of standard colours a
// and b, rounded down.  Each pixel takes the nearest entry (J.nearest with
// n = 1: all 256 entries, ties to the lowest index) and shows its high
// nibble where x + j is even and its low nibble where it is odd.

void pair_palette(image& J) {
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b) {
            pal4& e = J.pal[16 * a + b];  // rsv stays as it is
            e.blue = static_cast<uchar>((STDCOLS[a].blue + STDCOLS[b].blue) / 2);
            e.green = static_cast<uchar>((STDCOLS[a].green + STDCOLS[b].green) / 2);
            e.red = static_cast<uchar>((STDCOLS[a].red + STDCOLS[b].red) / 2);
        }
}

namespace {

// The nearest palette entry for 24-bit colours, identical to image::nearest
// searching all 256 entries, without searching them for every pixel.
//
// An entry whose colour repeats an earlier one can never win (ties go to
// the earlier), so only first occurrences are kept, in index order.  Colour
// space is cut into cells; a cell lists the entries that may be nearest to
// some colour in it: every entry whose least distance to the cell is at
// most the smallest greatest distance of any entry.  Whatever entry is
// nearest to a colour of the cell is within that bound, so it is listed,
// and searching the list in index order with a strict < gives the answer
// of the full search.  Cells 32 wide (8 a side) list from all entries;
// cells 8 wide (32 a side) list from their 32-wide parent, and are built
// when a pixel first falls into them.
class PairSearch {
public:
    explicit PairSearch(const image& J) : J_(J) {
        for (int i = 0; i < 256; ++i) {
            const pal4& p = J.pal[i];
            bool seen = false;
            for (int k = 0; k < n_ && !seen; ++k)
                seen = c_[k].b == p.blue && c_[k].g == p.green && c_[k].r == p.red;
            if (!seen) c_[n_++] = {p.blue, p.green, p.red, static_cast<uchar>(i)};
        }
        for (short& n : coarse_count_) n = -1;
        coarse_ = static_cast<uchar*>(std::malloc(kCoarseCells * 256));
        fine_ = static_cast<uchar*>(std::calloc(kFineCells, kFineSlot));
    }
    ~PairSearch() {
        std::free(coarse_);
        std::free(fine_);
    }
    PairSearch(const PairSearch&) = delete;
    PairSearch& operator=(const PairSearch&) = delete;

    uchar find(uchar b, uchar g, uchar r) {
        if (!coarse_ || !fine_) return J_.nearest(pal4(b, g, r, 0), 1);  // no room: search them all
        const int f = (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3);
        uchar* cell = fine_ + f * kFineSlot;
        if (cell[0] == 0) build_fine(cell, b, g, r);
        if (cell[0] == 1) return c_[cell[1]].index;
        if (cell[0] == kTooMany) {
            const int c = coarse(b, g, r);
            return best(coarse_ + c * 256, coarse_count_[c], b, g, r);
        }
        return best(cell + 1, cell[0], b, g, r);
    }

private:
    struct Entry {
        int b, g, r;
        uchar index;
    };
    static constexpr int kCoarseCells = 8 * 8 * 8;                   // 32 wide
    static constexpr int kFineCells = 32 * 32 * 32, kFineSlot = 16;  // 8 wide: count, up to 15 entries
    static constexpr uchar kTooMany = 255;  // the fine cell searches its parent's list

    // Least and greatest squared distance from a colour component c to the
    // values lo..hi.
    static int least(int c, int lo, int hi) { return c < lo ? (lo - c) * (lo - c) : c > hi ? (c - hi) * (c - hi) : 0; }
    static int most(int c, int lo, int hi) {
        const int d = c - lo > hi - c ? c - lo : hi - c;
        return d * d;
    }

    // Writes to out, in rising order, the entries of from[0..count) that may
    // be nearest to a colour of the cell of side w at (b0, g0, r0); returns
    // how many (at least one: the entry that sets the bound).
    int cull(const uchar* from, int count, int b0, int g0, int r0, int w, uchar* out) const {
        int bound = 1 << 30;
        for (int k = 0; k < count; ++k) {
            const Entry& e = c_[from[k]];
            const int d = most(e.b, b0, b0 + w - 1) + most(e.g, g0, g0 + w - 1) + most(e.r, r0, r0 + w - 1);
            if (d < bound) bound = d;
        }
        int n = 0;
        for (int k = 0; k < count; ++k) {
            const Entry& e = c_[from[k]];
            if (least(e.b, b0, b0 + w - 1) + least(e.g, g0, g0 + w - 1) + least(e.r, r0, r0 + w - 1) <= bound)
                out[n++] = from[k];
        }
        return n;
    }

    // The 32-wide cell of a colour, its list built on first use.
    int coarse(uchar b, uchar g, uchar r) {
        const int c = (b >> 5) << 6 | (g >> 5) << 3 | (r >> 5);
        if (coarse_count_[c] < 0) {
            uchar all[256];
            for (int k = 0; k < n_; ++k) all[k] = static_cast<uchar>(k);
            coarse_count_[c] = static_cast<short>(cull(all, n_, b & ~31, g & ~31, r & ~31, 32, coarse_ + c * 256));
        }
        return c;
    }

    void build_fine(uchar* cell, uchar b, uchar g, uchar r) {
        const int c = coarse(b, g, r);
        uchar buf[256];
        const int n = cull(coarse_ + c * 256, coarse_count_[c], b & ~7, g & ~7, r & ~7, 8, buf);
        if (n < kFineSlot) {
            std::memcpy(cell + 1, buf, static_cast<std::size_t>(n));
            cell[0] = static_cast<uchar>(n);
        } else {
            cell[0] = kTooMany;
        }
    }

    // The full search's rule over a list in rising order: strictly nearer
    // replaces, so ties keep the lowest index.
    uchar best(const uchar* list, int count, int b, int g, int r) const {
        int bestd = 1 << 30;
        uchar besti = 0;
        for (int k = 0; k < count; ++k) {
            const Entry& e = c_[list[k]];
            const int d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
            if (d < bestd) {
                bestd = d;
                besti = e.index;
            }
        }
        return besti;
    }

    const image& J_;
    Entry c_[256];
    int n_ = 0;
    short coarse_count_[kCoarseCells];  // entries listed per 32-wide cell, -1 before it is built
    uchar* coarse_ = nullptr;           // 256 entry numbers per 32-wide cell
    uchar* fine_ = nullptr;             // kFineSlot bytes per 8-wide cell; count 0 before it is built
};

}  // namespace

void reduce_checkerboard(image& J, const image& I) {
    const int X = static_cast<short>(I.X), Y = static_cast<short>(I.Y);
    if (I.bpp == 8) {
        uchar lut[256];
        for (int v = 0; v < 256; ++v) lut[v] = J.nearest(I.pal[v], 1);
        for (int j = 0; j < Y; ++j) {
            const uchar* s = src_row(I, j);
            uchar* d = dst_row(J, j);
            for (int x = 0; x < X; ++x) {
                const uchar v = lut[s[x]];
                d[x] = ((x + j) & 1) ? v & 15 : v >> 4;
            }
            clear_tail(d, X, J);
        }
    } else {
        PairSearch search(J);
        for (int j = 0; j < Y; ++j) {
            const uchar* s = src_row(I, j);
            uchar* d = dst_row(J, j);
            // Neighbouring pixels often share a colour: keep the last answer.
            int last = -1;
            uchar v = 0;
            for (int x = 0; x < X; ++x, s += 3) {
                const int c = s[0] | s[1] << 8 | s[2] << 16;
                if (c != last) {
                    v = search.find(s[0], s[1], s[2]);
                    last = c;
                }
                d[x] = ((x + j) & 1) ? v & 15 : v >> 4;
            }
            clear_tail(d, X, J);
        }
    }
    for (int i = 0; i < 16; ++i) J.pal[i] = pal4(STDCOLS[i]);
}

}  // namespace images
