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
#include "rows.h"

namespace images {

namespace {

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
// evenly over 0..255.  Each thread has its own state, never seeded by a
// conversion, so successive conversions on a thread continue one sequence.
thread_local std::uint64_t dither_state = 0x2545F4914F6CDD1Du;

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
    // One pixel from its three component values and three draws, a byte
    // each, for blue, green and red.
    auto pixel = [&](const uchar* s, std::uint64_t w) {
        const int lb = whole[s[0]] + ((w & 255) < part[s[0]]);
        const int lg = whole[s[1]] + ((w >> 8 & 255) < part[s[1]]);
        const int lr = whole[s[2]] + ((w >> 16 & 255) < part[s[2]]);
        return static_cast<uchar>(16 + 36 * lb + 6 * lg + lr);
    };
    const int X = static_cast<short>(I.X), Y = static_cast<short>(I.Y);
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        int x = 0;
        for (; x + 1 < X; x += 2, s += 6) {  // six of the eight bytes of a draw
            const std::uint64_t w = draw64();
            d[x] = pixel(s, w);
            d[x + 1] = pixel(s + 3, w >> 24);
        }
        if (x < X) d[x] = pixel(s, draw64());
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
// the earlier), so only first occurrences are kept.  Colour space is cut
// into cells; a cell lists the entries that may be nearest to some colour
// in it: every entry whose least distance to the cell is at most the
// smallest greatest distance of any entry.  Whatever entry is nearest to a
// colour of the cell is within that bound, so it is listed, and the least
// (distance << 8 | index) over the list is the full search's answer: the
// nearest entry, and of equally near ones the lowest index.  Cells 32 wide
// (8 a side) list from all entries; cells 8 wide (32 a side) list from
// their 32-wide parent, and are built when a pixel first falls into them.
// Nearly every 8-wide cell lists at most four entries, kept in one word
// and searched without a branch.
class PairSearch {
public:
    explicit PairSearch(const image& J) {
        for (int i = 0; i < 256; ++i) {
            const pal4& p = J.pal[i];
            bool seen = false;
            for (int k = 0; k < n_ && !seen; ++k)
                seen = c_[k].b == p.blue && c_[k].g == p.green && c_[k].r == p.red;
            if (!seen) c_[n_++] = {p.blue, p.green, p.red, i};
        }
        for (short& n : coarse_count_) n = -1;
        coarse_ = static_cast<uchar*>(std::malloc(kCoarseCells * 256));
        four_ = static_cast<std::uint32_t*>(std::malloc(kFineCells * sizeof *four_));
        state_ = static_cast<uchar*>(std::calloc(kFineCells, 1));
    }
    ~PairSearch() {
        std::free(coarse_);
        std::free(four_);
        std::free(state_);
    }
    PairSearch(const PairSearch&) = delete;
    PairSearch& operator=(const PairSearch&) = delete;

    bool ready() const { return coarse_ && four_ && state_; }

    uchar find(int b, int g, int r) {
        const int f = (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3);
        if (state_[f] != kFour) {
            if (state_[f] == kUnbuilt) build_fine(f, b, g, r);
            if (state_[f] == kParent) {
                const int c = coarse(b, g, r);
                return best(coarse_ + c * 256, coarse_count_[c], b, g, r);
            }
        }
        const std::uint32_t q = four_[f];
        const int k0 = key(c_[q & 255], b, g, r), k1 = key(c_[q >> 8 & 255], b, g, r);
        const int k2 = key(c_[q >> 16 & 255], b, g, r), k3 = key(c_[q >> 24], b, g, r);
        const int m01 = k0 < k1 ? k0 : k1, m23 = k2 < k3 ? k2 : k3;
        return static_cast<uchar>(m01 < m23 ? m01 : m23);
    }

private:
    struct Entry {
        int b, g, r;
        int index;
    };
    static constexpr int kCoarseCells = 8 * 8 * 8;   // 32 wide
    static constexpr int kFineCells = 32 * 32 * 32;  // 8 wide
    // State of an 8-wide cell: not built yet; up to four entries in four_
    // (repeated to fill the word); more, when its parent's list serves
    // (under 2 % of the cells for the pair averages).
    static constexpr uchar kUnbuilt = 0, kFour = 1, kParent = 2;

    // Distance and index in one number: the lesser is the nearer entry, and
    // of two equally near ones the lower index.
    static int key(const Entry& e, int b, int g, int r) {
        return ((e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b)) << 8 | e.index;
    }

    // Least and greatest squared distance from a colour component c to the
    // values lo..hi.
    static int least(int c, int lo, int hi) { return c < lo ? (lo - c) * (lo - c) : c > hi ? (c - hi) * (c - hi) : 0; }
    static int most(int c, int lo, int hi) {
        const int d = c - lo > hi - c ? c - lo : hi - c;
        return d * d;
    }

    // Writes to out the entries of from[0..count) that may be nearest to a
    // colour of the cell of side w at (b0, g0, r0); returns how many (at
    // least one: the entry that sets the bound).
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
    int coarse(int b, int g, int r) {
        const int c = (b >> 5) << 6 | (g >> 5) << 3 | (r >> 5);
        if (coarse_count_[c] < 0) {
            uchar all[256];
            for (int k = 0; k < n_; ++k) all[k] = static_cast<uchar>(k);
            coarse_count_[c] = static_cast<short>(cull(all, n_, b & ~31, g & ~31, r & ~31, 32, coarse_ + c * 256));
        }
        return c;
    }

    void build_fine(int f, int b, int g, int r) {
        const int c = coarse(b, g, r);
        uchar buf[256];
        const int n = cull(coarse_ + c * 256, coarse_count_[c], b & ~7, g & ~7, r & ~7, 8, buf);
        if (n <= 4) {
            std::uint32_t q = 0;
            for (int k = 0; k < 4; ++k) q |= std::uint32_t{buf[k < n ? k : 0]} << (8 * k);
            four_[f] = q;
            state_[f] = kFour;
            return;
        }
        state_[f] = kParent;
    }

    // The least key over a list.
    uchar best(const uchar* list, int count, int b, int g, int r) const {
        int m = 1 << 30;
        for (int k = 0; k < count; ++k) {
            const int v = key(c_[list[k]], b, g, r);
            m = v < m ? v : m;
        }
        return static_cast<uchar>(m);
    }

    Entry c_[256];
    int n_ = 0;
    short coarse_count_[kCoarseCells];  // entries listed per 32-wide cell, -1 before it is built
    uchar* coarse_ = nullptr;           // 256 entry numbers per 32-wide cell
    std::uint32_t* four_ = nullptr;     // per 8-wide cell: four entry numbers, a byte each
    uchar* state_ = nullptr;            // per 8-wide cell: kUnbuilt, kFour or kLong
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
        const bool fast = search.ready();  // else short of memory: search them all
        for (int j = 0; j < Y; ++j) {
            const uchar* s = src_row(I, j);
            uchar* d = dst_row(J, j);
            // Neighbouring pixels often share a colour: keep the last answer.
            int last = -1;
            uchar v = 0;
            for (int x = 0; x < X; ++x, s += 3) {
                const int c = s[0] | s[1] << 8 | s[2] << 16;
                if (c != last) {
                    v = fast ? search.find(s[0], s[1], s[2]) : J.nearest(pal4(s[0], s[1], s[2], 0), 1);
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
