// The legend strip: its marks laid out once, drawn into a raster picture.
#include "legend.h"

#include <algorithm>
#include <cstring>

#include "font.h"
#include "ramp.h"

namespace uv {

namespace {

// At most this many characters of a name are shown ("..." for the rest).
constexpr int kNameLength = 24;
// Swatches go on at most this many lines.
constexpr int kSwatchLines = 3;

// Lengths are in drawn characters, not bytes, so the limit holds for the width on the strip.
std::string shortened(const std::string& name) {
    if (text_length(name) <= kNameLength) return name;
    // Cut before the character that starts the (kNameLength - 2)-th.
    int n = 0;
    std::size_t at = 0;
    for (; at < name.size(); ++at) {
        const auto u = static_cast<unsigned char>(name[at]);
        if (u >= 0x80 && u < 0xC0) continue;
        // Stops at the first byte of the 22nd character, so 21 are kept and the dots bring it to
        // 24. Stopping only at a lead byte keeps a UTF-8 sequence from being split.
        if (n++ == kNameLength - 3) break;
    }
    return name.substr(0, at) + "...";
}

}  // namespace

LegendLayout lay_out(const Legend& L, int W) {
    LegendLayout at;
    // Whole division: 2048 pixels give k = 4, and anything narrower than 1024 gives 1.
    const int k = at.k = std::max(1, W / 512);
    const int margin = 4 * k, line = 10 * k, advance = kGlyphAdvance * k, glyph = kGlyphHeight * k;
    // The last character needs no gap after it: three at k = 2 take 3 x 12 - 2 = 34 pixels. Empty
    // text would come to -k, hence the floor at 0.
    auto text_width = [&](const std::string& t) { return std::max(0, text_length(t) * advance - k); };
    auto text = [&](int x, int y, const std::string& t) {
        LegendMark m;
        m.kind = LegendMark::Kind::text;
        m.x = x, m.y = y, m.w = text_width(t), m.h = glyph;
        m.text = t;
        at.marks.push_back(std::move(m));
    };
    auto box = [&](int x, int y, const Rgba& c) {
        LegendMark m;
        m.kind = LegendMark::Kind::box;
        m.x = x, m.y = y, m.w = glyph, m.h = glyph;
        m.colour = c;
        at.marks.push_back(std::move(m));
    };
    int y = margin;
    text(margin, y, L.title);
    y += line;
    if (L.ramp) {
        // At least one pixel even when the margins use up the width, since draw_legend divides by
        // the ramp's width.
        const int w = std::max(1, std::min(W - 2 * margin, 256 * k));
        LegendMark r;
        r.kind = LegendMark::Kind::ramp;
        r.x = margin, r.y = y, r.w = w, r.h = glyph;
        at.marks.push_back(r);
        y += line;
        text(margin, y, L.low);
        text(margin + (w - text_width(L.middle)) / 2, y, L.middle);
        text(margin + w - text_width(L.high), y, L.high);
        y += line;
    }
    // A swatch is a box, a gap of 3 k and its name; two cells between them.
    const int right = W - margin;
    auto swatch_width = [&](const std::string& name) { return glyph + 3 * k + text_width(name); };
    int x = margin, lines = 0;
    for (std::size_t i = 0; i < L.swatches.size(); ++i) {
        const std::string name = shortened(L.swatches[i].name);
        const int w = swatch_width(name);
        // The first swatch of a line is placed even if it is too wide, and is clipped when drawn;
        // moving it down would not make it fit.
        if (x > margin && x + w > right) {
            // The next line, or "+N more" on the last one.
            if (lines + 1 == kSwatchLines) {
                // Swatch i has not been placed yet, so it counts among the rest: stopping at i = 7
                // of 10 gives "+3 more".
                text(x, y, "+" + std::to_string(L.swatches.size() - i) + " more");
                break;
            }
            ++lines;
            x = margin;
            y += line;
        }
        box(x, y, L.swatches[i].colour);
        text(x + glyph + 3 * k, y, name);
        x += w + 2 * advance;
    }
    // y is still at the top of the last swatch line, which the loop leaves open.
    if (!L.swatches.empty()) y += line;
    if (L.not_measured) {
        box(margin, y, kNotMeasured);
        text(margin + glyph + 3 * k, y,
             "not measured: " + std::to_string(L.not_measured) + (L.not_measured == 1 ? " face" : " faces"));
        y += line;
    }
    // y stands one full line below the last one, whose glyphs fill only 7 k of its 10 k; the spare
    // 3 k is exchanged for the margin. A title alone at k = 1 gives 14 - 3 + 4 = 15.
    at.height = y - (line - glyph) + margin;
    return at;
}

void draw_legend(const images::image& I, std::uint8_t* alpha, int top, const LegendLayout& at) {
    const int W = I.X, bottom = std::min(I.Y, top + at.height);
    const auto row_bytes = static_cast<std::size_t>(W);
    // The background goes down before any mark, because text sets only its lit pixels.
    for (int r = std::max(0, top); r < bottom; ++r) {
        std::memset(I.row(static_cast<short>(r)), 0, row_bytes * 3);
        if (alpha) std::memset(alpha + static_cast<std::size_t>(r) * row_bytes, 255, row_bytes);
    }
    for (const LegendMark& m : at.marks) {
        switch (m.kind) {
            case LegendMark::Kind::text: draw_text(I, alpha, m.x, top + m.y, at.k, m.text, m.colour); break;
            case LegendMark::Kind::box:
            case LegendMark::Kind::ramp:
                for (int c = std::max(0, m.x); c < std::min(W, m.x + m.w); ++c) {
                    // The ramp is sampled at pixel centres, so both ends are treated alike: 256
                    // columns run from 0.5 / 256 to 255.5 / 256.
                    const Rgba k = m.kind == LegendMark::Kind::box ? m.colour : cool_warm((c - m.x + 0.5) / m.w);
                    for (int r = std::max(top, top + m.y); r < std::min(bottom, top + m.y + m.h); ++r)
                        I.Row(static_cast<short>(r))[c] = images::pal3(k.blue, k.green, k.red);
                }
                break;
        }
    }
}

}  // namespace uv
