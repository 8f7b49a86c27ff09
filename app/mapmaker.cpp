// Making a texture map: from the mesh and the options to written pictures.
#include "mapmaker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "colourby.h"
#include "geometry.h"
#include "ground.h"
#include "images.h"
#include "legend.h"
#include "meshread.h"
#include "meshscan.h"
#include "objread.h"
#include "parts.h"
#include "options.h"
#include "raster.h"
#include "svg.h"
#include "threads.h"
#include "udim.h"
#include "uvreport.h"
#include "window.h"

namespace korvel {

namespace {

constexpr char kNoVtLines[] = "this file contains no `vt' lines, or it ain't a mesh file";
constexpr char kNoUv[] = "this mesh has no texture coordinates";

// True when name has no extension, or one of a format korvel writes.
bool known_extension(std::string_view name) {
    const std::string e = uv::extension_of(name);
    return e.empty() || e == "bmp" || e == "png" || e == "svg" || e == "pcx";
}

// One make_map under way.
class Maker {
public:
    explicit Maker(const MapRequest& q) : q_(q), o_(q.options ? *q.options : options) {}

    MapResult run();

private:
    void fail(const std::string& path, std::string text) { r_.messages.push_back({path, std::move(text), true, false}); }
    // After a library call returned 0: its message, for callers that did
    // not see it shown.
    void library_failed(const std::string& path);
    void remark(const std::string& path, std::string text) {
        r_.messages.push_back({path, std::move(text), false, false, true});
    }

    bool wants_layout() const;
    // The pictures' size: the ground picture's, or --size.
    void ground_size() {
        W_ = q_.ground ? q_.ground->width() : o_.width;
        H_ = q_.ground ? q_.ground->height() : o_.height;
    }
    uv::Style style() const;
    std::FILE* open_mesh();
    bool blank_picture(images::image& I, const std::string& name);
    using Alpha = std::unique_ptr<std::uint8_t[]>;
    bool alpha_plane(const images::image& I, const std::string& name, Alpha& alpha);
    bool write_raster(const std::string& name, Format fmt, const images::image& I, const std::uint8_t* alpha);
    void dots();
    void layout();
    bool read(uv::Mesh& m);
    bool select(uv::Mesh& m);
    // Which part of the mesh a picture and a report are of.
    struct Part {
        const char* key = nullptr;  // "material" or "object"; null for the whole mesh
        std::string name;
    };
    bool part(uv::Mesh& m, const Part& which, const std::string& out);
    bool pictures(uv::Mesh& m, const std::string& out);
    bool draw_one(const uv::Mesh& m, const std::string& name);
    bool add_legend(images::owned_image& I, Alpha& alpha, const uv::LegendLayout& at, const std::string& name);
    bool write_svg(const uv::Mesh& m, const std::string& name);
    bool outputs_free(const std::vector<std::string>& names);

    const MapRequest& q_;
    const Options& o_;
    MapResult r_;
    int W_ = 0, H_ = 0;  // the size of the pictures being drawn
    // The faces' colours by --color-by and the legend of the pictures
    // being drawn.
    uv::Colouring colouring_;
};

MapResult Maker::run() {
    // A transparent ground is refused before anything is read where the
    // format cannot keep it.
    if (o_.ground == Options::Ground::transparent && !o_.no_picture) {
        const Format f = format_of(q_.out);
        if (f != Format::png && f != Format::svg) {
            fail(q_.out, "a transparent ground (--ground transparent) needs a PNG or SVG picture");
            return std::move(r_);
        }
    }
    if (wants_layout()) layout();
    else dots();
    if (!r_.written.empty() && !known_extension(q_.out)) {
        const std::size_t dot = q_.out.rfind('.');
        remark(q_.out, "\"" + q_.out.substr(dot) + "\" is not a format korvel writes: this is a BMP file");
    }
    return std::move(r_);
}

// The dots alone, as they always were, need no more than the scan of
// texture-coordinate lines; everything else reads the whole layout.
bool Maker::wants_layout() const {
    const bool styled = o_.edge_color != uv::kLineColour || o_.line_width != 1 || o_.ground != Options::Ground::unset;
    return o_.edges || o_.filled() || styled || o_.tiles || o_.no_picture || o_.report != Options::Report::none ||
           o_.fail_on || format_of(q_.out) == Format::svg || o_.uv_set || !o_.material.empty() || !o_.object.empty() ||
           o_.split != Options::Split::none || o_.range != Options::Range::unit || uv::is_foreign_name(q_.mesh);
}

// What the options ask to be drawn, and on what.
uv::Style Maker::style() const {
    uv::Style s;
    s.points = o_.dots();
    s.edges = o_.edges;
    s.fill = o_.filled();
    s.v_up = o_.v_up;
    s.black_ground = !q_.ground && (o_.ground != Options::Ground::colour || o_.ground_colour == uv::Rgba{0, 0, 0, 255});
    s.line = o_.edge_color;
    s.line_width = o_.line_width;
    s.fill_alpha = o_.fill_alpha;
    s.threads = q_.read_threads;
    if (o_.color_by != uv::ColourBy::none) s.face_colour = colouring_.face;
    return s;
}

std::FILE* Maker::open_mesh() {
    std::error_code ec;
    if (std::filesystem::is_directory(q_.mesh, ec)) {
        fail(q_.mesh, with_cause("I can't open this file", EISDIR));
        return nullptr;
    }
    if (const std::string why = not_a_file(q_.mesh); !why.empty()) {
        fail(q_.mesh, why);
        return nullptr;
    }
    std::FILE* f = std::fopen(q_.mesh.c_str(), "rb");
    if (!f) fail(q_.mesh, with_cause("I can't open this file", errno));
    return f;
}

// The library has shown its message where it shows messages; everywhere
// else the result tells it, with the system's cause, and an output that
// could not be created or written says so.
void Maker::library_failed(const std::string& path) {
    const bool output = images::last_error() == images::Error::cannot_write;
    const std::string text = output ? "I can't write this file" : images::last_message();
    r_.messages.push_back({path, with_cause(text, images::last_cause()), true, true});
}


// The picture's ground: a copy of the ground picture, the colour of
// --ground, or black.
bool Maker::blank_picture(images::image& I, const std::string& name) {
    const int W = W_, H = H_;
    if (q_.ground ? !q_.ground->copy_to(I) : !I.reset(W, H, 24, -1)) {
        fail(name, no_room_for(W, H));
        return false;
    }
    if (q_.ground) return true;
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y));
    if (o_.ground == Options::Ground::colour) {
        const uv::Rgba& c = o_.ground_colour;
        for (int r = 0; r < I.Y; ++r) std::fill_n(I.Row(static_cast<short>(r)), I.X, images::pal3(c.blue, c.green, c.red));
    }
    return true;
}

// A PNG without a ground picture or colour is transparent: it gets an
// alpha plane (its contents left to the drawing).  False when there is no
// room for it.
bool Maker::alpha_plane(const images::image& I, const std::string& name, Alpha& alpha) {
    if (format_of(name) != Format::png || q_.ground || o_.ground == Options::Ground::colour) return true;
    alpha.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(I.X) * static_cast<std::size_t>(I.Y)]);
    if (!alpha) fail(name, no_room_for(I.X, I.Y));
    return alpha != nullptr;
}

bool Maker::write_raster(const std::string& name, Format fmt, const images::image& I, const std::uint8_t* alpha) {
    if (q_.take_picture) {
        q_.take_picture(I, alpha);
        return true;
    }
    int written = 0;
    switch (fmt) {
        case Format::png: written = images::pngwrite(name.c_str(), I, alpha); break;
        case Format::pcx: written = images::pcxwrite(name.c_str(), I) ? 1 : 0; break;
        default: written = images::bmpwrite(name.c_str(), I); break;
    }
    if (!written) library_failed(name);
    return written != 0;
}

// The plain texture map and its variants of size, v up, format and ground:
// a dot at every texture coordinate in the unit square.
void Maker::dots() {
    ground_size();
    if (!outputs_free({q_.out})) return;
    std::FILE* mesh = open_mesh();
    if (!mesh) return;
    const Format fmt = format_of(q_.out);
    images::owned_image I;
    if (!blank_picture(I, q_.out)) {
        std::fclose(mesh);
        return;
    }
    // Called from the scan's threads at once: a dot's bytes are stored
    // whole (all of them 255, whichever thread stores them).
    struct Plot {
        images::image* I;
        bool v_up;
        std::atomic<bool> any{false};
        static void white(void* ctx, double u, double v) {
            Plot& p = *static_cast<Plot*>(ctx);
            int col = 0, row = 0;
            if (!uv::dot_pixel(uv::UV{u, v}, p.I->X, p.I->Y, p.v_up, col, row)) return;
            auto* px = reinterpret_cast<std::uint8_t*>(&p.I->Row(static_cast<short>(row))[col]);
            for (int k = 0; k < 3; ++k) std::atomic_ref<std::uint8_t>(px[k]).store(255, std::memory_order_relaxed);
            if (!p.any.load(std::memory_order_relaxed)) p.any.store(true, std::memory_order_relaxed);
        }
    } plot{&I, o_.v_up};
    const unsigned threads = q_.read_threads ? q_.read_threads : std::max(1u, Thread::hardware_concurrency());
    const VtScan scan = scan_vt_lines(mesh, Plot::white, &plot, threads);
    std::fclose(mesh);
    if (scan.read_error) return fail(q_.mesh, uv::read_result_text(uv::ReadResult::read_error));
    if (scan.lines == 0) return fail(q_.mesh, kNoVtLines);

    Alpha alpha;
    if (!alpha_plane(I, q_.out, alpha)) return;
    if (alpha) {
        // A transparent ground: the dots are the only opaque pixels.
        const std::size_t W = static_cast<std::size_t>(I.X);
        for (int r = 0; r < I.Y; ++r) {
            const images::pal3* row = I.Row(static_cast<short>(r));
            std::uint8_t* a = alpha.get() + static_cast<std::size_t>(r) * W;
            for (std::size_t c = 0; c < W; ++c) a[c] = row[c].red ? 255 : 0;
        }
    }
    if (write_raster(q_.out, fmt, I, alpha.get())) {
        r_.written.push_back(q_.out);
        r_.ok = true;
        if (!plot.any.load()) remark(q_.mesh, "no texture coordinate lies in the unit square; --tiles draws them");
    }
}

bool Maker::write_svg(const uv::Mesh& m, const std::string& name) {
    if (q_.ground) {
        fail(name, "a picture drawn over another cannot be an SVG file");
        return false;
    }
    // A picture coloured by a measure always carries its legend.
    uv::SvgPage page;
    if (o_.ground == Options::Ground::colour) page.ground = o_.ground_colour;
    if (o_.legend || o_.color_by != uv::ColourBy::none) page.legend = &colouring_.legend;
    switch (uv::svgwrite(name.c_str(), m, W_, H_, style(), page)) {
        case uv::SvgResult::ok: return true;
        // An output that cannot be created or written is one failure, as
        // for the library's writers.
        case uv::SvgResult::cannot_open:
            images::report(images::Error::cannot_write, "I can't open this file", name.c_str());
            break;
        case uv::SvgResult::cannot_write:
            images::report(images::Error::cannot_write, "I can't write this file", name.c_str());
            break;
    }
    library_failed(name);
    return false;
}

// One picture of m (already moved to its tile) into name.
bool Maker::draw_one(const uv::Mesh& m, const std::string& name) {
    const Format fmt = format_of(name);
    if (fmt == Format::svg) return write_svg(m, name);
    uv::LegendLayout legend;
    if (o_.legend) {
        legend = uv::lay_out(colouring_.legend, W_);
        if (H_ + legend.height > kMaxHeight) {
            fail(name, "the legend's " + std::to_string(legend.height) + " rows do not fit below a picture of " +
                           std::to_string(H_) + " rows (at most " + std::to_string(kMaxHeight) + " in all)");
            return false;
        }
    }
    images::owned_image I;
    if (!blank_picture(I, name)) return false;
    Alpha alpha;
    if (!alpha_plane(I, name, alpha)) return false;
    if (uv::draw(m, I, alpha.get(), style()) != uv::DrawResult::ok) {
        fail(name, "there is not enough memory to fill the faces");
        return false;
    }
    if (o_.legend && !add_legend(I, alpha, legend, name)) return false;
    return write_raster(name, fmt, I, alpha.get());
}

// The picture I (and its alpha plane) grown by the legend's strip, laid
// out as at, below it.
bool Maker::add_legend(images::owned_image& I, Alpha& alpha, const uv::LegendLayout& at, const std::string& name) {
    const int H = I.Y + at.height;
    images::owned_image J;
    if (!J.reset(I.X, H, 24, -1)) {
        fail(name, no_room_for(I.X, H));
        return false;
    }
    // Rows are stored bottom row first: the layout's are the last ones.
    std::memcpy(J.P + static_cast<std::size_t>(J.LL) * static_cast<std::size_t>(at.height), I.P,
                static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y));
    if (alpha) {
        const std::size_t before = static_cast<std::size_t>(I.X) * static_cast<std::size_t>(I.Y);
        Alpha grown(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(I.X) * static_cast<std::size_t>(H)]);
        if (!grown) {
            fail(name, no_room_for(I.X, H));
            return false;
        }
        std::memcpy(grown.get(), alpha.get(), before);
        alpha = std::move(grown);
    }
    uv::draw_legend(J, alpha.get(), I.Y, at);
    I = std::move(J);
    return true;
}

// True when the picture of the unit square shows some of m: a face's
// inside, a polyline, or (in a layout of neither) a texture coordinate.
bool reaches_unit_square(const uv::Mesh& m) { return uv::uses_first_tile(m); }

// Nothing existing is replaced unasked: -y says yes for every file, the
// window asks its user, and a run without either refuses.
bool Maker::outputs_free(const std::vector<std::string>& names) {
    if (o_.yes) return true;
    for (const std::string& n : names) {
        std::error_code ec;
        if (!std::filesystem::exists(n, ec)) continue;
        if (!q_.may_replace) {
            fail(n, "this file exists (give -y to replace it)");
            return false;
        }
        if (!q_.may_replace(n)) {
            // The question and its answer were the user's to see.
            r_.messages.push_back({n, "this file exists and was not replaced", true, true});
            return false;
        }
    }
    return true;
}

// The mesh of q_.mesh as the options ask (its UV set, positions when a
// measure needs them); false, with the message, when it cannot be read.
bool Maker::read(uv::Mesh& m) {
    std::FILE* f = open_mesh();
    if (!f) return false;
    uv::ReadOptions ro;
    ro.uv_set = o_.uv_set;
    ro.threads = q_.read_threads;
    // The measures of the audit, and colours by stretch, angle or
    // density, need the faces' 3-D positions.
    ro.positions = o_.report != Options::Report::none || o_.fail_on || uv::needs_positions(o_.color_by);
    uv::ReadResult read = uv::ReadResult::ok;
    std::string why;
    if (uv::is_foreign_name(q_.mesh)) {
        std::fclose(f);
        read = uv::read_mesh(q_.mesh, m, ro, why);
    } else {
        read = uv::read_obj(f, m, ro);
        std::fclose(f);
        if (read == uv::ReadResult::ok && o_.uv_set >= m.uv_sets) {
            read = uv::ReadResult::no_uv_set;
            m = uv::Mesh{};
        }
    }
    if (read == uv::ReadResult::ok) return true;
    if (read == uv::ReadResult::no_uv_set) {
        const std::string n = std::to_string(m.uv_sets);
        fail(q_.mesh, m.uv_sets == 0 ? std::string(kNoUv)
                      : m.uv_sets == 1 ? "this mesh has 1 UV set: --uv-set 0 is the only one"
                                       : "this mesh has " + n + " UV sets: --uv-set 0 to " + std::to_string(m.uv_sets - 1));
    } else if (read == uv::ReadResult::refused && !why.empty()) {
        fail(q_.mesh, std::string(uv::read_result_text(read)).append(": ").append(why));
    } else {
        fail(q_.mesh, uv::read_result_text(read));
    }
    return false;
}

// Keeps the faces of the materials and objects --material and --object
// name; false, with the message, when none is left.
bool Maker::select(uv::Mesh& m) {
    if (o_.material.empty() && o_.object.empty()) return true;
    const std::vector<bool> materials = o_.material.empty() ? std::vector<bool>() : uv::matching(m.materials, o_.material);
    const std::vector<bool> objects = o_.object.empty() ? std::vector<bool>() : uv::matching(m.objects, o_.object);
    m = uv::subset(m, materials, objects);
    if (m.faces.size() || m.lines.size()) return true;
    std::string t = "no face of this mesh is in ";
    if (!o_.material.empty()) t.append("a material matching \"").append(o_.material).append("\"");
    if (!o_.material.empty() && !o_.object.empty()) t += " and ";
    if (!o_.object.empty()) t.append("an object matching \"").append(o_.object).append("\"");
    fail(q_.mesh, std::move(t));
    return false;
}

// A material's or object's name as a piece of a file name: letters,
// digits, '-', '_' and '.' kept, anything else '_'; "unnamed" for none.
std::string safe_piece(const std::string& name) {
    if (name.empty()) return "unnamed";
    std::string s = name.substr(0, 100);
    for (char& c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok) c = '_';
    }
    if (s[0] == '.') s[0] = '_';
    return s;
}

// Edges, fill, tiles, SVG or the audit: the whole layout read into memory,
// then drawn and audited whole, or one part a material or object.
void Maker::layout() {
    uv::Mesh m;
    if (!read(m) || !select(m)) return;
    if (o_.split == Options::Split::none) {
        r_.ok = part(m, Part{}, q_.out);
        return;
    }
    const bool by_material = o_.split == Options::Split::material;
    const std::vector<std::string>& names = by_material ? m.materials : m.objects;
    std::vector<std::string> pieces;
    bool all = true;
    for (const std::uint32_t k : uv::used_names(m, by_material)) {
        std::vector<bool> keep(names.size());
        keep[k] = true;
        uv::Mesh piece = by_material ? uv::subset(m, keep, {}) : uv::subset(m, {}, keep);
        // Names that come out alike on the file system get a number.
        std::string safe = safe_piece(names[k]);
        for (int n = 2; std::find(pieces.begin(), pieces.end(), safe) != pieces.end(); ++n)
            safe = safe_piece(names[k]) + "-" + std::to_string(n);
        pieces.push_back(safe);
        const std::string out = uv::part_name(q_.out, safe);
        if (safe != names[k] && !o_.no_picture)
            r_.messages.push_back({q_.mesh, std::string(by_material ? "material" : "object") + " \"" + names[k] +
                                                "\" is drawn into " + out, false, false});
        all = part(piece, Part{by_material ? "material" : "object", names[k]}, out) && all;
    }
    r_.ok = all;
}

// One picture (or one a tile) and one report of m, a whole mesh or one of
// its parts; true when everything asked for was done.
bool Maker::part(uv::Mesh& m, const Part& which, const std::string& out) {
    const std::size_t written_before = r_.written.size(), messages_before = r_.messages.size();
    std::optional<Report> report;
    if (o_.report != Options::Report::none || o_.fail_on) {
        // Measured on the grid of --size, with a ground or without.
        report.emplace(m, o_);
        // A share that could not be counted is no clean result.
        if (!report->measured()) {
            fail(q_.mesh, "there is not enough memory to measure the coverage");
            return false;
        }
        r_.findings |= report->findings();
    }
    bool ok = true;
    if (o_.no_picture) {
    } else if (m.counts.vt_lines == 0) {
        fail(q_.mesh, uv::is_foreign_name(q_.mesh) ? kNoUv : kNoVtLines);
        ok = false;
    } else {
        ok = pictures(m, out);
    }
    if (ok && !o_.tiles && !o_.no_picture && o_.range == Options::Range::unit && !reaches_unit_square(m))
        remark(q_.mesh, m.faces.size() ? "no face lies in the unit square; --tiles draws them"
                                       : "nothing of this layout lies in the unit square; --tiles draws it");
    if (const unsigned failed = report ? report->findings() & o_.fail_on : 0)
        remark(q_.mesh, std::string(which.key ? which.key : "") + (which.key ? " \"" + which.name + "\" " : "") +
                            "fails on " + finding_names(failed, ", ") + " (--fail-on)");
    if (report) {
        const std::vector<std::string> written(r_.written.begin() + static_cast<std::ptrdiff_t>(written_before),
                                               r_.written.end());
        std::string errors;
        for (std::size_t k = messages_before; k < r_.messages.size(); ++k) {
            const Message& e = r_.messages[k];
            if (!e.failure) continue;
            if (!errors.empty()) errors += '\n';
            errors.append(e.path).append(": ").append(e.text);
        }
        if (which.key) report->part(which.key, which.name);
        // The HTML report's page is made of the JSON lines.
        r_.report += o_.report == Options::Report::text   ? report->text(q_.mesh, written)
                     : o_.report != Options::Report::none ? report->json(q_.mesh, written, errors)
                                                          : std::string();
    }
    if (ok && !o_.no_picture && m.counts.faces_bad_uv) {
        // Told once, after the pictures, however many there are.
        std::string n = std::to_string(m.counts.faces_bad_uv);
        n += m.counts.faces_bad_uv == 1 ? " face names texture coordinates that do not exist"
                                        : " faces name texture coordinates that do not exist";
        r_.messages.push_back({q_.mesh, std::move(n), false, false});
    }
    return ok;
}

// The pictures of m into out: one, one a UDIM tile, or one of the window
// --range asks for.
bool Maker::pictures(uv::Mesh& m, const std::string& out) {
    ground_size();
    // Measured as the report measures, on the grid of --size and before
    // the layout moves to a tile or window.
    if (o_.color_by != uv::ColourBy::none)
        colouring_ = uv::colour_faces(m, o_.color_by, o_.width, o_.height, o_.min_padding);
    else if (o_.legend)
        colouring_.legend = uv::kinds_legend();
    if (o_.range != Options::Range::unit) {
        uv::Window w{o_.window[0], o_.window[1], o_.window[2], o_.window[3]};
        if (o_.range != Options::Range::window) {
            uv::Window box;
            if (!uv::layout_box(m, box)) {
                fail(q_.mesh, "no texture coordinate of this mesh is a number: --range auto has no box to draw");
                return false;
            }
            int W = W_, H = H_;
            w = uv::window_around(box, o_.range == Options::Range::auto_fit, W, H, kMaxWidth, kMaxHeight);
            if (!q_.ground) W_ = W, H_ = H;
        }
        if (!outputs_free({out})) return false;
        uv::into_window(m, w);
        if (!draw_one(m, out)) return false;
        r_.written.push_back(out);
        return true;
    }
    std::vector<int> tiles{0};
    if (o_.tiles) tiles = uv::used_tiles(m);
    std::vector<std::string> names;
    for (int t : tiles) names.push_back(o_.tiles ? uv::tile_name(out, t) : out);
    if (tiles.empty()) {
        fail(q_.mesh, "no face, polyline or texture coordinate of this mesh lies in a UDIM tile");
        return false;
    }
    if (!outputs_free(names)) return false;
    std::vector<uv::UV> original;
    if (o_.tiles && !(tiles.size() == 1 && tiles[0] == uv::kFirstTile)) original = m.vt;
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        if (!original.empty()) {
            double tu = 0, tv = 0;
            uv::tile_offset(tiles[k], tu, tv);
            m.vt = original;
            uv::into_window(m, uv::Window{tu, tv, tu + 1, tv + 1});
        }
        if (!draw_one(m, names[k])) return false;
        r_.written.push_back(names[k]);
    }
    if (!original.empty()) m.vt = std::move(original);
    return true;
}

}  // namespace

Format format_of(std::string_view name) {
    const std::string e = uv::extension_of(name);
    if (e == "png") return Format::png;
    if (e == "svg") return Format::svg;
    if (e == "pcx") return Format::pcx;
    return Format::bmp;
}

bool ends_in_obj(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view e = name.substr(name.size() - 4);
    for (int i = 0; i < 4; ++i) {
        char c = e[static_cast<std::size_t>(i)];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != ".obj"[i]) return false;
    }
    return true;
}

std::string not_a_file(const std::string& path) {
    std::error_code ec;
    switch (std::filesystem::status(path, ec).type()) {
        case std::filesystem::file_type::fifo: return "this is a FIFO, not a mesh file";
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character: return "this is a device, not a mesh file";
        case std::filesystem::file_type::socket: return "this is a socket, not a mesh file";
        default: return "";
    }
}

std::string MapResult::failure_text() const {
    std::string t;
    for (const Message& m : messages) {
        if (!m.failure) continue;
        if (!t.empty()) t += '\n';
        t.append(m.path).append(": ").append(m.text);
    }
    return t;
}

MapResult make_map(const MapRequest& q) { return Maker(q).run(); }

std::string with_cause(std::string text, int cause) {
    if (cause) text.append(": ").append(std::error_code(cause, std::generic_category()).message());
    return text;
}

std::string no_room_for(int W, int H) {
    std::string t = "there is not enough memory for a picture of ";
    t.append(std::to_string(W)).append(" x ").append(std::to_string(H)).append(" pixels");
    return t;
}

}  // namespace korvel
