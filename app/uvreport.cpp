// The UV audit's report.
#include "uvreport.h"

#include <charconv>
#include <cstdio>

#include "audit.h"
#include "measures.h"
#include "options.h"
#include "raster.h"

namespace korvel {

// Holds the figures of one audit so that text and JSON can be made from them after the mesh is
// gone. The Report constructor fills them in one pass, and later only part() changes them, to name
// the piece of the mesh audited. findings() judges the stored figures by the stored thresholds,
// and text() and json() both call it, so the two forms agree. The small helpers turn numbers,
// shares and strings into text, and append() joins the pieces.
struct Audited {
    uv::MeshCounts counts;
    std::uint64_t faces_kept = 0;
    uv::Audit audit;
    uv::Coverage coverage;
    // Whether the coverage count succeeded. It is apart from measures.measured, which decides
    // whether stretch and texel density are reported.
    bool measured = false;
    // The grid the coverage pixels were counted on; share() needs the same size to turn those
    // counts into fractions.
    int W = 0, H = 0;
    std::uint32_t uv_sets = 1, uv_set = 0;
    uv::Measures measures;
    uv::Gap gap;
    std::uint64_t faces_stretched = 0;
    // The thresholds the findings were judged by.
    double min_padding = 0, max_stretch = 0, max_density_ratio = 0;
    const char* part_key = nullptr;  // "material" or "object" for a part
    std::string part;
};

Report::Report(const uv::Mesh& m, const Options& o) : a_(new Audited) {
    const int W = o.width, H = o.height;
    a_->counts = m.counts;
    a_->faces_kept = m.faces.size();
    a_->audit = uv::audit(m);
    // A failed count does not stop the audit: the other figures are still gathered, and measured()
    // tells the caller of the failure.
    a_->measured = uv::coverage(m, W, H, o.v_up, a_->coverage) == uv::DrawResult::ok;
    a_->W = W;
    a_->H = H;
    a_->uv_sets = m.uv_sets;
    a_->uv_set = m.uv_set;
    a_->measures = uv::measure(m, W, H);
    a_->gap = uv::smallest_gap(m, W, H);
    // The thresholds are copied, so a later change to o cannot alter the findings of this report.
    a_->min_padding = o.min_padding;
    a_->max_stretch = o.max_stretch;
    a_->max_density_ratio = o.max_density_ratio;
    // Counted before the per-face values are emptied below; from then on only this total is left,
    // so another threshold needs a new audit.
    a_->faces_stretched = uv::faces_stretched(a_->measures, a_->max_stretch);
    // Per-face values are not kept past the summaries.
    a_->measures.area_stretch = {}, a_->measures.angle_stretch = {}, a_->measures.density = {};
}

namespace {

// The 95th over the 5th percentile of texel density; 0 when not measured.
double density_ratio(const uv::Measures& s) { return s.measured && s.density_p5 > 0 ? s.density_p95 / s.density_p5 : 0; }

}  // namespace

// The key's pointer is kept, not its text, so it must outlive the report, as a string literal
// does; the name is copied. The key goes into the JSON unescaped, as a member name.
void Report::part(const char* key, const std::string& name) {
    a_->part_key = key;
    a_->part = name;
}

// Defined here because the header only declares Audited, and delete needs the whole type. Copying
// is deleted, so each Audited has one owner.
Report::~Report() { delete a_; }

bool Report::measured() const { return a_->measured; }

// Worked out anew at each call from the kept figures. The limits themselves pass: a gap equal to
// the least padding, or a density ratio equal to the greatest, is no finding.
unsigned Report::findings() const {
    unsigned f = 0;
    if (a_->coverage.more) f |= kFailOverlap;
    if (a_->audit.faces_flipped) f |= kFailFlipped;
    if (a_->audit.vt_outside) f |= kFailOutside;
    if (a_->audit.faces_degenerate) f |= kFailDegenerate;
    // The gap's pixels count only when a gap was found; a mesh without one gets no padding
    // finding.
    if (a_->gap.found && a_->gap.pixels < a_->min_padding) f |= kFailPadding;
    if (a_->faces_stretched) f |= kFailStretch;
    // With a 5th percentile of 2 and a 95th of 9 the ratio is 4.5, a finding when the limit is 4.
    // Unmeasured density gives 0, which exceeds no limit of 0 or more.
    if (density_ratio(a_->measures) > a_->max_density_ratio) f |= kFailDensity;
    return f;
}

namespace {

// Appends every part to s.  Reports are built piece by piece rather than
// with +, whose literal-before-temporary form GCC 12 mistakes at -O3 for
// overlapping copies.
template <class... Part>
void append(std::string& s, const Part&... parts) {
    (s.append(parts), ...);
}

// The shortest text that reads back as d.
std::string number(double d) {
    // The shortest form of a double takes at most 24 characters, so it fits. to_chars writes no
    // ending zero, so the string is cut at r.ptr.
    char b[40];
    const auto r = std::to_chars(b, b + sizeof b, d);
    return std::string(b, r.ptr);
}

// The share of the W x H grid that n pixels make: 102400 of 640 x 640 gives "0.250000". The sides
// are multiplied as doubles, so a large grid cannot overflow int. Both must be above 0.
std::string share(std::uint64_t n, int W, int H) {
    char b[40];
    std::snprintf(b, sizeof b, "%.6f", static_cast<double>(n) / (static_cast<double>(W) * static_cast<double>(H)));
    return b;
}

std::string u64(std::uint64_t n) { return std::to_string(n); }

// Entry k names bit k of the findings, so the order must follow the kFail* bits, and the loop
// bound in finding_names must grow with this list.
const char* const kFindingNames[] = {"overlap", "flipped", "outside", "degenerate", "padding", "stretch", "density"};

// A measure: six significant digits.
std::string measure(double d) {
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", d);
    return b;
}

}  // namespace

// Bits 0 and 2 with the separator ", " give "overlap, outside". No bits give an empty string,
// which text() replaces by "none" and json() leaves as an empty array.
std::string finding_names(unsigned findings, const char* sep, const char* open, const char* close) {
    std::string t;
    for (int k = 0; k < 7; ++k)
        if (findings & (1u << k)) append(t, t.empty() ? "" : sep, open, kFindingNames[k], close);
    return t;
}

std::string json_string(const std::string& s) {
    std::string o = "\"";
    // Read as unsigned: where char is signed, bytes of 0x80 and up would be negative and be taken
    // for control characters.
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += static_cast<char>(c);
        }
    }
    // Bytes that are not UTF-8 pass as they are: paths are the file
    // system's bytes.
    return o + "\"";
}

std::string json_failure(const std::string& mesh, const std::string& why) {
    std::string j;
    append(j, "{\"mesh\":", json_string(mesh), ",\"error\":", json_string(why), "}\n");
    return j;
}

std::string Report::text(const std::string& mesh, const std::vector<std::string>& written) const {
    const Audited& a = *a_;
    const uv::Audit& u = a.audit;
    std::string t = mesh + "\n";
    if (a.part_key) append(t, "  ", a.part_key, " ", a.part, "\n");
    for (const std::string& w : written) t += "  written " + w + "\n";
    append(t, "  vt lines ", u64(a.counts.vt_lines), ", faces ", u64(a.counts.faces),
              " (with texture coordinates ", u64(a.faces_kept), ", without ", u64(a.counts.faces_without_uv),
              ", naming missing ones ", u64(a.counts.faces_bad_uv), ", of fewer than 3 corners ",
              u64(a.counts.faces_too_few), "), polylines ", u64(a.counts.lines), "\n");
    if (a.uv_sets != 1)
        append(t, "  UV sets ", std::to_string(a.uv_sets), " (drawn and audited: ", std::to_string(a.uv_set), ")\n");
    append(t, "  outside the unit square ", u64(u.vt_outside), " (not numbers ", u64(u.vt_not_number),
              "), UDIM tiles");
    if (u.tiles.empty()) t += " none";
    for (std::size_t i = 0; i < u.tiles.size(); ++i) append(t, i ? ", " : " ", std::to_string(u.tiles[i]));
    append(t, ", in no tile ", u64(u.vt_off_tiles), "\n");
    append(t, "  faces of zero area ", u64(u.faces_degenerate), ", flipped ", u64(u.faces_flipped),
              ", UV islands ", u64(u.islands), "\n");
    // A pixel is counted in once or in more, not in both, so the covered share is their sum.
    append(t, "  covered ", share(a.coverage.once + a.coverage.more, a.W, a.H),
              " of the unit square, more than once ", share(a.coverage.more, a.W, a.H), " (pixels of ",
              std::to_string(a.W), " x ", std::to_string(a.H), ")\n");
    if (u.has_box)
        append(t, "  box u ", number(u.u_min), " to ", number(u.u_max), ", v ", number(u.v_min), " to ",
                  number(u.v_max), "\n");
    else
        t += "  box none\n";
    const uv::Measures& s = a.measures;
    if (s.measured) {
        append(t, "  texel density ", measure(s.density_min), ", ", measure(s.density_p5), ", ", measure(s.density_median),
                  ", ", measure(s.density_p95), ", ", measure(s.density_max),
                  " px per unit (min, 5 %, median, 95 %, max; by area), ratio 95 % / 5 % ", measure(density_ratio(s)),
                  "\n");
        append(t, "  stretch of area ", measure(s.area_mean), " mean, ", measure(s.area_p95), " at 95 %, ",
                  measure(s.area_max), " most; of angles ", measure(s.angle_mean), ", ", measure(s.angle_p95), ", ",
                  measure(s.angle_max), " (0 none, 1 most); faces below ", measure(a.max_stretch), " ",
                  u64(a.faces_stretched), "\n");
        append(t, "  faces measured ", u64(s.faces_measured), " (of no 3-D area ", u64(s.faces_zero_3d),
                  ", of no texture area ", u64(s.faces_zero_uv), ", without positions ", u64(s.faces_no_position), ")\n");
    } else {
        t += "  stretch and texel density not measured (no positions)\n";
    }
    if (a.gap.found)
        append(t, "  smallest gap between islands ", measure(a.gap.pixels), " px, from (", number(a.gap.a.u), ", ",
                  number(a.gap.a.v), ") to (", number(a.gap.b.u), ", ", number(a.gap.b.v), ")\n");
    else
        t += "  smallest gap between islands none (one island a material)\n";
    t += "  findings";
    const unsigned f = findings();
    append(t, " ", f ? finding_names(f, ", ") : std::string("none"), "\n");
    return t;
}

std::string Report::json(const std::string& mesh, const std::vector<std::string>& written,
                         const std::string& error) const {
    const Audited& a = *a_;
    const uv::Audit& u = a.audit;
    std::string j;
    append(j, "{\"mesh\":", json_string(mesh));
    if (a.part_key) append(j, ",\"", a.part_key, "\":", json_string(a.part));
    j += ",\"written\":[";
    for (std::size_t i = 0; i < written.size(); ++i) append(j, i ? "," : "", json_string(written[i]));
    j += "]";
    // The key is left out when there is no error, so its presence alone marks a failure.
    if (!error.empty()) append(j, ",\"error\":", json_string(error));
    append(j, ",\"vt\":", u64(a.counts.vt_lines), ",\"uv_sets\":", std::to_string(a.uv_sets), ",\"uv_set\":",
              std::to_string(a.uv_set), ",\"faces\":", u64(a.counts.faces), ",\"faces_with_uv\":",
              u64(a.faces_kept), ",\"faces_without_uv\":", u64(a.counts.faces_without_uv), ",\"faces_bad_uv\":",
              u64(a.counts.faces_bad_uv), ",\"faces_too_few\":", u64(a.counts.faces_too_few), ",\"lines\":",
              u64(a.counts.lines), ",\"vt_outside\":", u64(u.vt_outside), ",\"vt_not_number\":",
              u64(u.vt_not_number), ",\"tiles\":[");
    for (std::size_t i = 0; i < u.tiles.size(); ++i) append(j, i ? "," : "", std::to_string(u.tiles[i]));
    append(j, "],\"vt_off_tiles\":", u64(u.vt_off_tiles), ",\"faces_degenerate\":", u64(u.faces_degenerate),
              ",\"faces_flipped\":", u64(u.faces_flipped), ",\"islands\":", u64(u.islands), ",\"coverage\":",
              share(a.coverage.once + a.coverage.more, a.W, a.H), ",\"overlap\":",
              share(a.coverage.more, a.W, a.H), ",\"grid\":[", std::to_string(a.W), ",", std::to_string(a.H),
              "],\"box\":");
    // Corner order, least u and v and then greatest, unlike the text report, which gives the range
    // of u and then that of v.
    if (u.has_box)
        append(j, "[", number(u.u_min), ",", number(u.v_min), ",", number(u.u_max), ",", number(u.v_max), "]");
    else
        j += "null";
    const uv::Measures& s = a.measures;
    // Unmeasured values are written as null under the same keys, so a reader can tell them from a
    // true 0.
    auto value = [&](const char* key, double d) { append(j, ",\"", key, "\":", s.measured ? measure(d) : "null"); };
    append(j, ",\"faces_measured\":", u64(s.faces_measured), ",\"faces_zero_area_3d\":", u64(s.faces_zero_3d),
              ",\"faces_zero_area_uv\":", u64(s.faces_zero_uv), ",\"faces_without_position\":",
              u64(s.faces_no_position));
    value("density_min", s.density_min);
    value("density_p5", s.density_p5);
    value("density_median", s.density_median);
    value("density_p95", s.density_p95);
    value("density_max", s.density_max);
    value("density_ratio", density_ratio(s));
    value("stretch_area_mean", s.area_mean);
    value("stretch_area_p95", s.area_p95);
    value("stretch_area_max", s.area_max);
    value("stretch_angle_mean", s.angle_mean);
    value("stretch_angle_p95", s.angle_p95);
    value("stretch_angle_max", s.angle_max);
    append(j, ",\"faces_stretched\":", u64(a.faces_stretched), ",\"gap\":", a.gap.found ? measure(a.gap.pixels) : "null",
              ",\"gap_at\":");
    if (a.gap.found)
        append(j, "[", number(a.gap.a.u), ",", number(a.gap.a.v), ",", number(a.gap.b.u), ",", number(a.gap.b.v), "]");
    else
        j += "null";
    j += ",\"findings\":[";
    // The quotes go around each name here, so two findings give "overlap","outside" inside the
    // brackets. The line break ends the record, one mesh or part a line.
    append(j, finding_names(findings(), ",", "\"", "\""), "]}\n");
    return j;
}

}  // namespace korvel
