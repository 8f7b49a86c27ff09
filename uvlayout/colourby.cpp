// Faces coloured by stretch, angle, density, island, material or padding.
#include "colourby.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "audit.h"
#include "measures.h"
#include "ramp.h"

namespace uv {

namespace {

// A value for a legend: three significant digits, whole numbers from 1000.
std::string number(double v) {
    // Values from 1000 go without decimals, so that a large density reads 1235 rather than
    // 1.23e+03; below that 12.34 becomes "12.3". The size passed bounds the write, so a huge value
    // is cut short, never written past t.
    char t[32];
    std::snprintf(t, sizeof t, std::fabs(v) < 1000 ? "%.3g" : "%.0f", v);
    return t;
}

// The faces of a measure, v(i) NaN for none, on the ramp by t(v).
template <class Value, class Scale>
void on_ramp(const Mesh& m, Colouring& c, Value v, Scale t) {
    // c.face must already hold one entry a face, as colour_faces sees to before it calls this; the
    // loop writes by index and never grows it.
    for (std::size_t i = 0; i < m.faces.size(); ++i) {
        const double x = v(i);
        // The test comes before t is applied, so the scales handed in need no case for a missing
        // value.
        if (std::isnan(x)) {
            c.face[i] = kNotMeasured;
            ++c.legend.not_measured;
        } else {
            c.face[i] = cool_warm(t(x));
        }
    }
    c.legend.ramp = true;
}

// The island of each face (that of its first corner).
std::vector<std::uint32_t> face_islands(const Mesh& m) {
    const std::vector<std::uint32_t> island = vt_islands(m);
    std::vector<std::uint32_t> of(m.faces.size());
    // The island numbers are kept per texture coordinate, so the face's first corner is turned
    // into a coordinate index before the lookup.
    for (std::size_t i = 0; i < m.faces.size(); ++i) of[i] = island[m.faces.corner[m.faces.first(i)]];
    return of;
}

}  // namespace

// These are the cases colour_faces answers through measure(); a new measure that goes that way
// belongs in both places.
bool needs_positions(ColourBy by) {
    return by == ColourBy::stretch || by == ColourBy::angle || by == ColourBy::density;
}

Colouring colour_faces(const Mesh& m, ColourBy by, int W, int H, double min_padding) {
    Colouring c;
    // ColourBy::none leaves this grey on the whole mesh, with the legend's not_measured count
    // still 0.
    c.face.assign(m.faces.size(), kNotMeasured);
    Legend& L = c.legend;
    switch (by) {
        case ColourBy::none: break;
        case ColourBy::stretch:
        case ColourBy::angle:
        case ColourBy::density: {
            // The angles and the summaries cost the most: each only when used.
            const Measures s = measure(m, W, H,
                                       by == ColourBy::angle ? kAngleStretch : by == ColourBy::density ? kSummaries : 0);
            // An index past the end gives NaN, so a measure left empty shows as not measured
            // instead of being read out of range.
            const auto at = [](const std::vector<float>& v, std::size_t i) {
                return i < v.size() ? static_cast<double>(v[i]) : NAN;
            };
            if (by == ColourBy::stretch) {
                L.title = "area stretch 1-s", L.low = "0", L.middle = "0.5", L.high = "1";
                // A missing s stays NaN through the subtraction, so on_ramp still sees it; s =
                // 0.75 lands at 0.25 on the ramp.
                on_ramp(m, c, [&](std::size_t i) { return 1 - at(s.area_stretch, i); }, [](double x) { return x; });
            } else if (by == ColourBy::angle) {
                // The labels come from the same constant as the scale below, so changing
                // kAngleScale moves both: now 0.125 and 0.25.
                L.title = "angle stretch", L.low = "0", L.middle = number(kAngleScale / 2), L.high = number(kAngleScale);
                on_ramp(m, c, [&](std::size_t i) { return at(s.angle_stretch, i); },
                        [](double x) { return x / kAngleScale; });
            } else {
                const double median = s.density_median;
                L.title = "texel density px/unit";
                // With no face measured the median means nothing, so the labels are dashes.
                L.low = s.measured ? number(median / 2) : "-";
                L.middle = s.measured ? number(median) : "-";
                L.high = s.measured ? number(median * 2) : "-";
                // The scale is logarithmic so that half and double the median lie equally far from
                // the middle: median / 2 gives 0, the median 0.5, twice it 1, and four times it is
                // clamped to 1 as well.
                on_ramp(m, c, [&](std::size_t i) { return at(s.density, i); },
                        [&](double x) { return (std::clamp(std::log2(x / median), -1.0, 1.0) + 1) / 2; });
            }
            break;
        }
        case ColourBy::island: {
            const std::vector<std::uint32_t> of = face_islands(m);
            // A sorted copy without repeats turns island numbers into ranks, while of keeps the
            // face order: faces in islands 7, 3, 7 give ids 3, 7 and ranks 1, 0, 1. The binary
            // search below always finds its number, since ids was made from of.
            std::vector<std::uint32_t> ids = of;
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            for (std::size_t i = 0; i < of.size(); ++i) {
                const auto rank = std::lower_bound(ids.begin(), ids.end(), of[i]) - ids.begin();
                c.face[i] = distinct_colour(static_cast<std::uint32_t>(rank));
            }
            L.title = std::to_string(ids.size()) + (ids.size() == 1 ? " island" : " islands");
            break;
        }
        case ColourBy::material: {
            // Every face's material index must be below m.materials.size(), for used is indexed
            // without a check.
            std::vector<bool> used(m.materials.size());
            for (std::size_t i = 0; i < m.faces.size(); ++i) {
                const std::uint32_t k = m.faces.material_of(i);
                // The colour follows the material's index, not its rank among those used, so the
                // swatches below must pass the same index to match the faces.
                c.face[i] = distinct_colour(k);
                used[k] = true;
            }
            L.title = "materials";
            for (std::size_t k = 0; k < used.size(); ++k)
                if (used[k])
                    L.swatches.push_back({distinct_colour(static_cast<std::uint32_t>(k)),
                                          m.materials[k].empty() ? "(none)" : m.materials[k]});
            break;
        }
        case ColourBy::padding: {
            // near is looked up by the island number itself, not by a rank as in the island case,
            // so both must number islands alike.
            const std::vector<bool> near = islands_nearer_than(m, W, H, min_padding);
            const std::vector<std::uint32_t> of = face_islands(m);
            const Rgba close = cool_warm(1), apart = cool_warm(0.5);
            for (std::size_t i = 0; i < of.size(); ++i) c.face[i] = near[of[i]] ? close : apart;
            L.title = "padding at " + std::to_string(W) + "x" + std::to_string(H);
            L.swatches.push_back({close, "closer than " + number(min_padding) + " px"});
            L.swatches.push_back({apart, number(min_padding) + " px or more"});
            break;
        }
    }
    return c;
}

Legend kinds_legend() {
    Legend L;
    L.title = "faces";
    // The copy taken by value is made opaque, leaving the fill constants as they are.
    const auto opaque = [](Rgba k) {
        k.alpha = 255;
        return k;
    };
    L.swatches = {{opaque(kFillUp), "up"}, {opaque(kFillFlipped), "flipped"}, {opaque(kFillOverlap), "overlap"}};
    return L;
}

}  // namespace uv
