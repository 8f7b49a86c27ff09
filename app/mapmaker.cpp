// Making a texture map: from the mesh and the options to written pictures.
#include "mapmaker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "geometry.h"
#include "ground.h"
#include "images.h"
#include "meshscan.h"
#include "objread.h"
#include "options.h"
#include "raster.h"
#include "svg.h"
#include "udim.h"
#include "uvreport.h"

namespace korvel {

namespace {

constexpr char kNoVtLines[] = "this file contains no `vt' lines, or it ain't a mesh file";

// The extension of name after its last dot, lower-cased; "" when it has
// none.
std::string extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.'), slash = name.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string e(name.substr(dot + 1));
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return e;
}

// True when name has no extension, or one of a format korvel writes.
bool known_extension(std::string_view name) {
    const std::string e = extension_of(name);
    return e.empty() || e == "bmp" || e == "png" || e == "svg" || e == "pcx";
}

// One make_map under way.
class Maker {
public:
    explicit Maker(const MapRequest& q) : q_(q), o_(options) {}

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
    uv::Style style() const;
    std::FILE* open_mesh();
    bool blank_picture(images::image& I, const std::string& name);
    using Alpha = std::unique_ptr<std::uint8_t[]>;
    bool alpha_plane(const images::image& I, const std::string& name, Alpha& alpha);
    bool write_raster(const std::string& name, Format fmt, const images::image& I, const std::uint8_t* alpha);
    void dots();
    void layout();
    bool draw_one(const uv::Mesh& m, const std::string& name);
    bool write_svg(const uv::Mesh& m, const std::string& name);
    bool outputs_free(const std::vector<std::string>& names);

    const MapRequest& q_;
    const Options& o_;
    MapResult r_;
};

MapResult Maker::run() {
    if (wants_layout()) layout();
    else dots();
    if (!r_.written.empty() && !known_extension(q_.out)) {
        const std::size_t dot = q_.out.rfind('.');
        remark(q_.out, "\"" + q_.out.substr(dot) + "\" is not a format korvel writes: this is a BMP file");
    }
    return std::move(r_);
}

// The dots alone need no more than the scan of texture-coordinate lines;
// everything else reads the whole layout.
bool Maker::wants_layout() const {
    return o_.edges || o_.fill || o_.tiles || o_.no_picture || o_.report != Options::Report::none || o_.fail_on ||
           format_of(q_.out) == Format::svg;
}

// What the options ask to be drawn, and on what.
uv::Style Maker::style() const {
    uv::Style s;
    s.points = o_.dots();
    s.edges = o_.edges;
    s.fill = o_.fill;
    s.v_up = o_.v_up;
    s.black_ground = !q_.ground;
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

int picture_width(const Ground* g) { return g ? g->width() : options.width; }
int picture_height(const Ground* g) { return g ? g->height() : options.height; }

// The picture's ground: a copy of the ground picture, or black.
bool Maker::blank_picture(images::image& I, const std::string& name) {
    const int W = picture_width(q_.ground), H = picture_height(q_.ground);
    if (q_.ground ? !q_.ground->copy_to(I) : !I.reset(W, H, 24, -1)) {
        fail(name, no_room_for(W, H));
        return false;
    }
    if (!q_.ground) std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y));
    return true;
}

// A PNG without a ground picture is transparent: it gets an alpha plane
// (its contents left to the drawing).  False when there is no room for it.
bool Maker::alpha_plane(const images::image& I, const std::string& name, Alpha& alpha) {
    if (format_of(name) != Format::png || q_.ground) return true;
    alpha.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(I.X) * static_cast<std::size_t>(I.Y)]);
    if (!alpha) fail(name, no_room_for(I.X, I.Y));
    return alpha != nullptr;
}

bool Maker::write_raster(const std::string& name, Format fmt, const images::image& I, const std::uint8_t* alpha) {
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
    if (!outputs_free({q_.out})) return;
    std::FILE* mesh = open_mesh();
    if (!mesh) return;
    const Format fmt = format_of(q_.out);
    images::owned_image I;
    if (!blank_picture(I, q_.out)) {
        std::fclose(mesh);
        return;
    }
    struct Plot {
        images::image* I;
        bool v_up;
        long dots;
        static void white(void* ctx, double u, double v) {
            Plot& p = *static_cast<Plot*>(ctx);
            int col = 0, row = 0;
            if (!uv::dot_pixel(uv::UV{u, v}, p.I->X, p.I->Y, p.v_up, col, row)) return;
            p.I->Row(static_cast<short>(row))[col] = images::pal3(255, 255, 255);
            ++p.dots;
        }
    } plot{&I, o_.v_up, 0};
    const VtScan scan = scan_vt_lines(mesh, Plot::white, &plot);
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
        if (plot.dots == 0) remark(q_.mesh, "no texture coordinate lies in the unit square; --tiles draws them");
    }
}

bool Maker::write_svg(const uv::Mesh& m, const std::string& name) {
    if (q_.ground) {
        fail(name, "a picture drawn over another cannot be an SVG file");
        return false;
    }
    switch (uv::svgwrite(name.c_str(), m, o_.width, o_.height, style())) {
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
    images::owned_image I;
    if (!blank_picture(I, name)) return false;
    Alpha alpha;
    if (!alpha_plane(I, name, alpha)) return false;
    if (uv::draw(m, I, alpha.get(), style()) != uv::DrawResult::ok) {
        fail(name, "there is not enough memory to fill the faces");
        return false;
    }
    return write_raster(name, fmt, I, alpha.get());
}

// True when the picture of the unit square shows some of m: a face's
// inside, a polyline, or (in a layout of neither) a texture coordinate.
bool reaches_unit_square(const uv::Mesh& m) {
    const std::vector<int> tiles = uv::used_tiles(m);
    return !tiles.empty() && tiles.front() == uv::kFirstTile;
}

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

// Edges, fill, tiles, SVG or the audit: the whole layout read into memory.
void Maker::layout() {
    std::FILE* f = open_mesh();
    if (!f) return;
    uv::Mesh m;
    const uv::ReadResult read = uv::read_obj(f, m);
    std::fclose(f);
    if (read != uv::ReadResult::ok) return fail(q_.mesh, uv::read_result_text(read));

    std::optional<Report> report;
    if (o_.report != Options::Report::none || o_.fail_on) {
        // Measured on the grid of --size, with a ground or without.
        report.emplace(m, o_.width, o_.height, o_.v_up);
        // A share that could not be counted is no clean result.
        if (!report->measured()) return fail(q_.mesh, "there is not enough memory to measure the coverage");
        r_.findings = report->findings();
    }
    if (o_.no_picture) {
        r_.ok = true;
    } else if (m.counts.vt_lines == 0) {
        fail(q_.mesh, kNoVtLines);
    } else {
        std::vector<int> tiles{0};
        if (o_.tiles) tiles = uv::used_tiles(m);
        std::vector<std::string> names;
        for (int t : tiles) names.push_back(o_.tiles ? uv::tile_name(q_.out, t) : q_.out);
        if (tiles.empty()) {
            fail(q_.mesh, "no face, polyline or texture coordinate of this mesh lies in a UDIM tile");
        } else if (outputs_free(names)) {
            std::vector<uv::UV> original;
            if (o_.tiles && !(tiles.size() == 1 && tiles[0] == uv::kFirstTile)) original = m.vt;
            r_.ok = true;
            for (std::size_t k = 0; k < tiles.size() && r_.ok; ++k) {
                if (!original.empty()) {
                    double tu = 0, tv = 0;
                    uv::tile_offset(tiles[k], tu, tv);
                    for (std::size_t i = 0; i < original.size(); ++i) m.vt[i] = {original[i].u - tu, original[i].v - tv};
                }
                if (draw_one(m, names[k])) r_.written.push_back(names[k]);
                else r_.ok = false;
            }
        }
    }
    if (r_.ok && !o_.tiles && !o_.no_picture && !reaches_unit_square(m))
        remark(q_.mesh, m.faces.size() ? "no face lies in the unit square; --tiles draws them"
                                       : "nothing of this layout lies in the unit square; --tiles draws it");
    if (r_.findings & o_.fail_on) remark(q_.mesh, "fails on " + finding_names(r_.findings & o_.fail_on, ", ") + " (--fail-on)");
    if (report) {
        r_.report = o_.report == Options::Report::json ? report->json(q_.mesh, r_.written, r_.failure_text())
                    : o_.report == Options::Report::text ? report->text(q_.mesh, r_.written)
                                                         : std::string();
    }
    if (r_.ok && !o_.no_picture && m.counts.faces_bad_uv) {
        // Told once, after the pictures, however many there are.
        std::string n = std::to_string(m.counts.faces_bad_uv);
        n += m.counts.faces_bad_uv == 1 ? " face names texture coordinates that do not exist"
                                        : " faces name texture coordinates that do not exist";
        r_.messages.push_back({q_.mesh, std::move(n), false, false});
    }
}

}  // namespace

Format format_of(std::string_view name) {
    const std::string e = extension_of(name);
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
