// The layout as SVG text, streamed through a fixed buffer.
#include "svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "geometry.h"
#include "outfile.h"
#include "ramp.h"

namespace uv {

namespace {

// Collects text and hands it on in blocks: to a string, or to a file.
class Writer {
public:
    using Flush = bool (*)(void* ctx, const char* p, std::size_t n);
    Writer(Flush f, void* ctx) : flush_(f), ctx_(ctx) {}

    // Text that doesn't fit in the free part of the buffer first drains it: with 65,530 bytes
    // held, a put of 10 flushes those and copies the 10 to the start.
    void put(const char* s, std::size_t n) {
        if (n > sizeof buf_ - used_) drain();
        // A piece larger than the whole buffer goes straight to flush_. The drain above has
        // already emptied the buffer, so the bytes stay in order.
        if (n > sizeof buf_) {
            if (ok_) ok_ = flush_(ctx_, s, n);
            return;
        }
        std::memcpy(buf_ + used_, s, n);
        used_ += n;
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void put(char c) { put(&c, 1); }
    void put_int(long long v) {
        char t[24];
        const auto r = std::to_chars(t, t + sizeof t, v);
        put(t, static_cast<std::size_t>(r.ptr - t));
    }
    // Three decimals, trailing zeros dropped; far values in the shortest
    // exact form (with an exponent where that is shorter).
    void put_num(double v) {
        // Room for both forms: fixed text below 1e9 needs at most 15 characters, and the shortest
        // form of a double at most 24.
        char t[40];
        char* end;
        if (std::fabs(v) < 1e9) {
            // Fixed form with a precision of 3 always has a decimal point, so stripping zeros
            // stops there and can't reach the whole part: 100.000 becomes "100." and then "100",
            // and 12.500 becomes "12.5".
            end = std::to_chars(t, t + sizeof t, v, std::chars_format::fixed, 3).ptr;
            while (end[-1] == '0') --end;
            if (end[-1] == '.') --end;
            // A small negative such as -0.0004 is rounded to "-0.000" and stripped to "-0"; it is
            // written as "0".
            if (end - t == 2 && t[0] == '-' && t[1] == '0') t[0] = '0', end = t + 1;  // -0
        } else {
            end = std::to_chars(t, t + sizeof t, v).ptr;
        }
        put(t, static_cast<std::size_t>(end - t));
    }
    // Must be the last call: text still in the buffer is not handed on otherwise, as there is no
    // destructor to do it. The result covers every flush since construction.
    bool finish() {
        drain();
        return ok_;
    }

private:
    // After one failed flush ok_ stays false and later text is dropped, but used_ is still reset,
    // so callers can go on putting without checking and the buffer can't overrun.
    void drain() {
        if (used_ && ok_) ok_ = flush_(ctx_, buf_, used_);
        used_ = 0;
    }

    Flush flush_;
    void* ctx_;
    // 64 KiB inside the object itself, so svg and svgwrite allocate their Writer on the heap
    // instead of putting it on the stack.
    char buf_[1 << 16];
    std::size_t used_ = 0;
    bool ok_ = true;
};

// t needs room for 8 characters: '#', six digits and the terminator. The returned pointer is t
// itself, so the text lasts only until the next call with the same buffer. Alpha is not written.
const char* hex(const Rgba& c, char* t) {
    std::snprintf(t, 8, "#%02x%02x%02x", c.red, c.green, c.blue);
    return t;
}

// An alpha as an opacity of three decimals.
void opacity(Writer& w, int alpha) { w.put_num(std::round(alpha / 255.0 * 1000) / 1000); }

// A fill's alpha as the style has it.
int fill_alpha(const Style& s, const Rgba& c) { return s.fill_alpha >= 0 ? s.fill_alpha : c.alpha; }

// Text as XML character data: the markup characters escaped, well-formed
// UTF-8 kept, and any other byte (a control character, a broken sequence)
// '?'.
void put_text(Writer& w, const std::string& t) {
    for (std::size_t i = 0; i < t.size();) {
        const auto u = static_cast<unsigned char>(t[i]);
        if (u < 0x80) {
            if (u == '&') w.put("&amp;");
            else if (u == '<') w.put("&lt;");
            else if (u == '>') w.put("&gt;");
            else if (u == '"') w.put("&quot;");
            else w.put(u < 0x20 || u == 0x7F ? '?' : static_cast<char>(u));
            ++i;
            continue;
        }
        // A lead byte and its continuation bytes, the shortest form only
        // (no surrogates, nothing past U+10FFFF).
        const std::size_t n = u >= 0xC2 && u <= 0xDF ? 2 : u >= 0xE0 && u <= 0xEF ? 3 : u >= 0xF0 && u <= 0xF4 ? 4 : 0;
        // The length is tested before the loop reads any continuation byte, so a sequence cut off
        // by the end of the text is refused without reading past it.
        bool ok = n != 0 && i + n <= t.size();
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(t[i + k]) & 0xC0) == 0x80;
        if (ok && n >= 3) {
            const auto v = static_cast<unsigned char>(t[i + 1]);
            ok = !(u == 0xE0 && v < 0xA0) && !(u == 0xED && v >= 0xA0) && !(u == 0xF0 && v < 0x90) &&
                 !(u == 0xF4 && v >= 0x90);
        }
        if (ok) {
            w.put(t.data() + i, n);
            i += n;
        } else {
            // Only the one byte is skipped, so a good character after a broken lead byte survives:
            // C3 41 becomes "?A".
            w.put('?');
            ++i;
        }
    }
}

struct Place {
    double W, H;
    bool v_up;
    double x(const UV& t) const { return W * t.u; }
    double y(const UV& t) const { return v_up ? H * (1.0 - t.v) : H * t.v; }
};

// True when every corner of polygon i lands at a finite place.
bool finite(const Mesh& m, const Polygons& p, std::size_t i, const Place& at) {
    for (std::uint32_t k = p.first(i); k < p.last(i); ++k) {
        // Corner indices are checked here and nowhere else in the drawing, so this test has to
        // come before the lookup.
        if (p.corner[k] >= m.vt.size()) return false;
        const UV& t = m.vt[p.corner[k]];
        if (!std::isfinite(at.x(t)) || !std::isfinite(at.y(t))) return false;
    }
    // A polygon without corners is refused too, so no element gets an empty point list.
    return p.last(i) > p.first(i);
}

// Call only after finite() has accepted polygon i: the corners are looked up here without a bounds
// check.
void points_attr(Writer& w, const Mesh& m, const Polygons& p, std::size_t i, const Place& at) {
    w.put(" points=\"");
    for (std::uint32_t k = p.first(i); k < p.last(i); ++k) {
        const UV& t = m.vt[p.corner[k]];
        if (k != p.first(i)) w.put(' ');
        w.put_num(at.x(t));
        w.put(',');
        w.put_num(at.y(t));
    }
    w.put('"');
}

// The legend's strip below the layout (legend.h's marks, as text and
// rectangles; the ramp a gradient through Moreland's samples).
void write_legend(Writer& w, const LegendLayout& at, int W, int H) {
    char c[8];
    w.put("<g transform=\"translate(0 ");
    // The group is moved down by the layout's height, so the marks' coordinates count from the top
    // of the strip.
    w.put_int(H);
    w.put(")\" font-family=\"monospace\" font-size=\"");
    w.put_int(10 * at.k);
    w.put("\">\n<rect width=\"");
    w.put_int(W);
    w.put("\" height=\"");
    w.put_int(at.height);
    w.put("\" fill=\"#000000\"/>\n");
    for (const LegendMark& m : at.marks) {
        if (m.kind == LegendMark::Kind::text) {
            w.put("<text x=\"");
            w.put_int(m.x);
            w.put("\" y=\"");
            // SVG places text by its baseline, so the lower end of the mark is given: y = 4 and h
            // = 20 write 24. The rectangles below use m.y, their top.
            w.put_int(m.y + m.h);
            w.put("\" fill=\"");
            w.put(hex(m.colour, c));
            w.put("\">");
            put_text(w, m.text);
            w.put("</text>\n");
            continue;
        }
        if (m.kind == LegendMark::Kind::ramp) {
            w.put("<linearGradient id=\"korvel-ramp\">");
            // 33 stops, both ends included. The offset is rounded to three decimals (k = 1 gives
            // 0.031), while the colour is taken at the exact 0.03125.
            for (int k = 0; k <= 32; ++k) {
                w.put("<stop offset=\"");
                w.put_num(k / 32.0);
                w.put("\" stop-color=\"");
                w.put(hex(cool_warm(k / 32.0), c));
                w.put("\"/>");
            }
            w.put("</linearGradient>\n");
        }
        w.put("<rect x=\"");
        w.put_int(m.x);
        w.put("\" y=\"");
        w.put_int(m.y);
        w.put("\" width=\"");
        w.put_int(m.w);
        w.put("\" height=\"");
        w.put_int(m.h);
        w.put("\" fill=\"");
        w.put(m.kind == LegendMark::Kind::ramp ? "url(#korvel-ramp)" : hex(m.colour, c));
        w.put("\"/>\n");
    }
    w.put("</g>\n");
}

void write_svg(Writer& w, const Mesh& m, int W, int H, const Style& s, const SvgPage& page) {
    const Place at{static_cast<double>(W), static_cast<double>(H), s.v_up};
    // The size test is what makes face_colour[i] valid in the face loop. A list of the wrong
    // length is ignored, and the faces get the orientation colours instead.
    const bool by_face = s.fill && !s.face_colour.empty() && s.face_colour.size() == m.faces.size();
    LegendLayout legend;
    // Laid out before anything is written, because the strip's height goes into the header.
    if (page.legend) legend = lay_out(*page.legend, W);
    const int height = H + legend.height;
    char c[8];
    w.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"");
    w.put_int(W);
    w.put("\" height=\"");
    w.put_int(height);
    w.put("\" viewBox=\"0 0 ");
    w.put_int(W);
    w.put(" ");
    w.put_int(height);
    w.put("\">\n");
    if (page.ground) {
        w.put("<rect width=\"");
        w.put_int(W);
        w.put("\" height=\"");
        // H, not height: the ground covers the layout only, and the legend strip draws its own
        // background.
        w.put_int(H);
        w.put("\" fill=\"");
        w.put(hex(*page.ground, c));
        w.put("\"/>\n");
    }

    // Stroke and fill are set once on the group and inherited; a polygon writes only what differs
    // from them, which keeps the text short for large meshes.
    if (s.edges || s.fill) {
        w.put("<g stroke=\"");
        w.put(s.edges ? hex(s.line, c) : "none");
        w.put("\" stroke-width=\"");
        w.put_int(std::clamp(s.line_width, 1, kMostLineWidth));
        w.put("\" stroke-linejoin=\"round\" stroke-linecap=\"round\"");
        if (by_face) {
            w.put(" fill-opacity=\"");
            opacity(w, s.fill_alpha >= 0 ? s.fill_alpha : 255);
            w.put("\"");
        } else if (s.fill) {
            w.put(" fill=\"");
            w.put(hex(kFillUp, c));
            w.put("\" fill-opacity=\"");
            opacity(w, fill_alpha(s, kFillUp));
            w.put("\"");
        } else {
            w.put(" fill=\"none\"");
        }
        w.put(">\n");
        const Polygons& f = m.faces;
        for (std::size_t i = 0; i < f.size(); ++i) {
            // Skipped before the tag is begun, so no half-written element is left. The index still
            // advances, keeping face_colour in step with the faces.
            if (!finite(m, f, i, at)) continue;
            w.put("<polygon");
            points_attr(w, m, f, i, at);
            if (by_face) {
                w.put(" fill=\"");
                w.put(hex(s.face_colour[i], c));
                w.put('"');
            } else if (s.fill) {
                // The sign comes from the texture coordinates, not the picture positions, so v_up
                // doesn't change which faces count as flipped. A face of zero area keeps the
                // group's kFillUp.
                if (twice_area(m, f, i) < 0.0) {  // clockwise with v up
                    w.put(" fill=\"");
                    w.put(hex(kFillFlipped, c));
                    w.put("\" fill-opacity=\"");
                    opacity(w, fill_alpha(s, kFillFlipped));
                    w.put('"');
                }
            }
            w.put("/>\n");
        }
        if (s.edges) {
            const Polygons& l = m.lines;
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (!finite(m, l, i, at)) continue;
                // Overrides the group's fill; without it SVG would fill the area between the
                // polyline and the line joining its ends.
                w.put("<polyline fill=\"none\"");
                points_attr(w, m, l, i, at);
                w.put("/>\n");
            }
        }
        w.put("</g>\n");
    }

    if (s.points) {
        // One-pixel squares, or discs as wide as the lines about the
        // pixels' centres.
        const int width = std::clamp(s.line_width, 1, kMostLineWidth);
        // All dots share one path, each as a closed subpath starting with its own M.
        w.put("<path fill=\"");
        w.put(hex(s.line, c));
        w.put("\" d=\"");
        bool any = false;
        int col = 0, row = 0;
        for (const UV& t : m.vt) {
            if (!dot_pixel(t, W, H, s.v_up, col, row)) continue;
            if (any) w.put(' ');
            any = true;
            w.put('M');
            if (width == 1) {
                w.put_int(col);
                w.put(' ');
                w.put_int(row);
                // Relative steps right, down and left, then closed: from "M3 5" the square covers
                // x 3 to 4 and y 5 to 6.
                w.put("h1v1h-1z");
                continue;
            }
            const double r = width / 2.0;
            // Starts at the disc's left end. For col = 10 and width 3, r is 1.5, the centre is
            // 10.5 and the start is 9.
            w.put_num(col + 0.5 - r);
            w.put(' ');
            w.put_num(row + 0.5);
            // Two half circles, across by 2r and back: 9 to 12 to 9 in that example. One arc can't
            // do it, since SVG leaves out an arc that ends where it starts.
            for (const double d : {2 * r, -2 * r}) {
                w.put('a');
                w.put_num(r);
                w.put(' ');
                w.put_num(r);
                w.put(" 0 1 0 ");
                w.put_num(d);
                w.put(" 0");
            }
            w.put('z');
        }
        w.put("\"/>\n");
    }
    if (page.legend) write_legend(w, legend, W, H);
    w.put("</svg>\n");
}

bool to_string(void* ctx, const char* p, std::size_t n) {
    static_cast<std::string*>(ctx)->append(p, n);
    return true;
}

bool to_file(void* ctx, const char* p, std::size_t n) { return static_cast<images::OutFile*>(ctx)->write(p, n); }

}  // namespace

void svg(std::string& out, const Mesh& m, int W, int H, const Style& s, const SvgPage& page) {
    auto w = std::make_unique<Writer>(to_string, &out);
    write_svg(*w, m, W, H, s, page);
    // Hands on the last block. The result can be ignored because to_string always returns true.
    w->finish();
}

SvgResult svgwrite(const char* f, const Mesh& m, int W, int H, const Style& s, const SvgPage& page) {
    images::OutFile out(f);
    if (!out.is_open()) return SvgResult::cannot_open;
    auto w = std::make_unique<Writer>(to_file, &out);
    write_svg(*w, m, W, H, s, page);
    // The order matters: finish() writes the rest of the buffer, and commit() is reached only when
    // every write succeeded.
    if (!w->finish() || !out.commit()) return SvgResult::cannot_write;
    return SvgResult::ok;
}

}  // namespace uv
