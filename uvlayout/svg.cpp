// The layout as SVG text, streamed through a fixed buffer.
#include "svg.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "geometry.h"
#include "outfile.h"

namespace uv {

namespace {

// Collects text and hands it on in blocks: to a string, or to a file.
class Writer {
public:
    using Flush = bool (*)(void* ctx, const char* p, std::size_t n);
    Writer(Flush f, void* ctx) : flush_(f), ctx_(ctx) {}

    void put(const char* s, std::size_t n) {
        if (n > sizeof buf_ - used_) drain();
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
        char t[40];
        char* end;
        if (std::fabs(v) < 1e9) {
            end = std::to_chars(t, t + sizeof t, v, std::chars_format::fixed, 3).ptr;
            while (end[-1] == '0') --end;
            if (end[-1] == '.') --end;
            if (end - t == 2 && t[0] == '-' && t[1] == '0') t[0] = '0', end = t + 1;  // -0
        } else {
            end = std::to_chars(t, t + sizeof t, v).ptr;
        }
        put(t, static_cast<std::size_t>(end - t));
    }
    bool finish() {
        drain();
        return ok_;
    }

private:
    void drain() {
        if (used_ && ok_) ok_ = flush_(ctx_, buf_, used_);
        used_ = 0;
    }

    Flush flush_;
    void* ctx_;
    char buf_[1 << 16];
    std::size_t used_ = 0;
    bool ok_ = true;
};

const char* hex(const Rgba& c, char* t) {
    std::snprintf(t, 8, "#%02x%02x%02x", c.red, c.green, c.blue);
    return t;
}

void opacity(Writer& w, const Rgba& c) {
    w.put_num(std::round(c.alpha / 255.0 * 1000) / 1000);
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
        if (p.corner[k] >= m.vt.size()) return false;
        const UV& t = m.vt[p.corner[k]];
        if (!std::isfinite(at.x(t)) || !std::isfinite(at.y(t))) return false;
    }
    return p.last(i) > p.first(i);
}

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

void write_svg(Writer& w, const Mesh& m, int W, int H, const Style& s) {
    const Place at{static_cast<double>(W), static_cast<double>(H), s.v_up};
    char c[8];
    w.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"");
    w.put_int(W);
    w.put("\" height=\"");
    w.put_int(H);
    w.put("\" viewBox=\"0 0 ");
    w.put_int(W);
    w.put(" ");
    w.put_int(H);
    w.put("\">\n");

    if (s.edges || s.fill) {
        w.put("<g stroke=\"");
        w.put(s.edges ? hex(kLineColour, c) : "none");
        w.put("\" stroke-width=\"1\" stroke-linejoin=\"round\" stroke-linecap=\"round\"");
        if (s.fill) {
            w.put(" fill=\"");
            w.put(hex(kFillUp, c));
            w.put("\" fill-opacity=\"");
            opacity(w, kFillUp);
            w.put("\"");
        } else {
            w.put(" fill=\"none\"");
        }
        w.put(">\n");
        const Polygons& f = m.faces;
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (!finite(m, f, i, at)) continue;
            w.put("<polygon");
            points_attr(w, m, f, i, at);
            if (s.fill) {
                if (twice_area(m, f, i) < 0.0) {  // clockwise with v up
                    w.put(" fill=\"");
                    w.put(hex(kFillFlipped, c));
                    w.put("\" fill-opacity=\"");
                    opacity(w, kFillFlipped);
                    w.put('"');
                }
            }
            w.put("/>\n");
        }
        if (s.edges) {
            const Polygons& l = m.lines;
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (!finite(m, l, i, at)) continue;
                w.put("<polyline fill=\"none\"");
                points_attr(w, m, l, i, at);
                w.put("/>\n");
            }
        }
        w.put("</g>\n");
    }

    if (s.points) {
        w.put("<path fill=\"");
        w.put(hex(kLineColour, c));
        w.put("\" d=\"");
        bool any = false;
        int col = 0, row = 0;
        for (const UV& t : m.vt) {
            if (!dot_pixel(t, W, H, s.v_up, col, row)) continue;
            if (any) w.put(' ');
            any = true;
            w.put('M');
            w.put_int(col);
            w.put(' ');
            w.put_int(row);
            w.put("h1v1h-1z");
        }
        w.put("\"/>\n");
    }
    w.put("</svg>\n");
}

bool to_string(void* ctx, const char* p, std::size_t n) {
    static_cast<std::string*>(ctx)->append(p, n);
    return true;
}

bool to_file(void* ctx, const char* p, std::size_t n) { return static_cast<images::OutFile*>(ctx)->write(p, n); }

}  // namespace

void svg(std::string& out, const Mesh& m, int W, int H, const Style& s) {
    auto w = std::make_unique<Writer>(to_string, &out);
    write_svg(*w, m, W, H, s);
    w->finish();
}

SvgResult svgwrite(const char* f, const Mesh& m, int W, int H, const Style& s) {
    images::OutFile out(f);
    if (!out.is_open()) return SvgResult::cannot_open;
    auto w = std::make_unique<Writer>(to_file, &out);
    write_svg(*w, m, W, H, s);
    if (!w->finish() || !out.commit()) return SvgResult::cannot_write;
    return SvgResult::ok;
}

}  // namespace uv
