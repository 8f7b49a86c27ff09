// Texture maps with the audit, tiles and a ground; many meshes at once.
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <set>

#include "ground.h"
#include "images.h"
#include "korvel.h"
#include "objread.h"
#include "options.h"
#include "raster.h"
#include "report.h"
#include "svg.h"
#include "threads.h"
#include "tiles.h"
#include "uvreport.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#define isatty _isatty
#endif

namespace fs = std::filesystem;

namespace korvel {

bool findings_failed = false;

namespace {

// The messages of the mesh a worker thread is making, when it is one.
thread_local std::string* sink = nullptr;

void to_sink(const std::string& path, const std::string& message) {
    if (!sink->empty()) *sink += '\n';
    *sink += path + ": " + message;
}

// The library's messages: into the mesh's line on a worker, else on
// standard error.
int batch_message(void*, const char* text, const char* caption, unsigned) {
    if (sink) to_sink(caption ? caption : "", text ? text : "");
    else std::fprintf(stderr, "korvel: %s: %s\n", caption ? caption : "", text ? text : "");
    return 1;
}

enum class Format { bmp, png, svg, pcx };

Format format_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return Format::bmp;
    std::string e = name.substr(dot + 1);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (e == "png") return Format::png;
    if (e == "svg") return Format::svg;
    if (e == "pcx") return Format::pcx;
    return Format::bmp;
}

std::string size_text(int W, int H) {
    return "there is not enough memory for a picture of " + std::to_string(W) + " x " + std::to_string(H) + " pixels";
}

// One picture of m (already moved to its tile) into name.  true when written.
bool draw_one(void* window, const uv::Mesh& m, const std::string& name, const Ground* ground) {
    const Options& o = options;
    const Format fmt = format_of(name);
    uv::Style s;
    s.points = o.dots();
    s.edges = o.edges;
    s.fill = o.fill;
    s.v_up = o.v_up;
    if (fmt == Format::svg) {
        if (ground) {
            tell(window, name, "a picture drawn over another cannot be an SVG file");
            return false;
        }
        switch (uv::svgwrite(name.c_str(), m, o.width, o.height, s)) {
            case uv::SvgResult::ok: return true;
            case uv::SvgResult::cannot_open: images::report(images::Error::cannot_open, "I can't open this file", name.c_str()); return false;
            case uv::SvgResult::cannot_write: images::report(images::Error::cannot_write, "I can't write this file", name.c_str()); return false;
        }
        return false;
    }
    const int W = ground ? ground->width() : o.width, H = ground ? ground->height() : o.height;
    images::image I;
    if (ground ? !ground->copy_to(I) : !I.reset(W, H, 24, -1)) {
        tell(window, name, size_text(W, H));
        return false;
    }
    if (!ground) std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y));
    s.black_ground = !ground;
    std::unique_ptr<std::uint8_t[]> alpha;
    if (fmt == Format::png && !ground) {
        alpha.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(W) * static_cast<std::size_t>(H)]);
        if (!alpha) {
            I.reset(0, 0, 1, -1);
            tell(window, name, size_text(W, H));
            return false;
        }
    }
    int written = 0;
    if (uv::draw(m, I, alpha.get(), s) != uv::DrawResult::ok) {
        tell(window, name, "there is not enough memory to fill the faces");
    } else {
        switch (fmt) {
            case Format::png: written = images::pngwrite(name.c_str(), I, alpha.get()); break;
            case Format::pcx: written = images::pcxwrite(name.c_str(), I) ? 1 : 0; break;
            default: written = images::bmpwrite(name.c_str(), I); break;
        }
    }
    I.reset(0, 0, 1, -1);
    return written != 0;
}

}  // namespace

void tell(void* window, const std::string& path, const std::string& message, bool failure) {
    if (sink) to_sink(path, message);
    else plat::MessageBox(window, path.c_str(), message.c_str(), failure ? plat::MB_ICONEXCLAMATION : plat::MB_OK);
}

MapResult make_map(void* window, const std::string& mesh, const std::string& out, const Ground* ground,
                   bool check_existing, bool replace) {
    MapResult r;
    const Options& o = options;
    std::FILE* f = std::fopen(mesh.c_str(), "rb");
    if (!f) {
        tell(window, mesh, "I can't open this file");
        return r;
    }
    uv::Mesh m;
    const uv::ReadResult read = uv::read_obj(f, m);
    std::fclose(f);
    if (read != uv::ReadResult::ok) {
        tell(window, mesh, read == uv::ReadResult::read_error ? "I can't read this file"
                           : read == uv::ReadResult::too_large ? "this mesh is too large"
                                                               : "there is not enough memory for this mesh");
        return r;
    }
    std::optional<Report> report;
    if (o.report != Options::Report::none || o.fail_on) {
        const int W = ground ? ground->width() : o.width, H = ground ? ground->height() : o.height;
        report.emplace(m, W, H, o.v_up);
        r.findings = report->findings();
    }
    if (o.no_picture) {
        r.ok = true;
    } else if (m.counts.vt_lines == 0) {
        tell(window, mesh, "this file contains no `vt' lines, or it ain't a mesh file");
    } else {
        std::vector<int> tiles{0};
        if (o.tiles) tiles = used_tiles(m);
        std::vector<std::string> names;
        for (int t : tiles) names.push_back(o.tiles ? tile_name(out, t) : out);
        bool go = true;
        if (tiles.empty()) {
            tell(window, mesh, "no face, polyline or texture coordinate of this mesh lies in a UDIM tile");
            go = false;
        }
        if (check_existing && !replace) {
            for (const std::string& n : names) {
                std::error_code ec;
                if (fs::exists(n, ec)) {
                    tell(window, n, "this file exists (give -y to replace it)");
                    go = false;
                    break;
                }
            }
        }
        if (go) {
            std::vector<uv::UV> original;
            if (o.tiles && !(tiles.size() == 1 && tiles[0] == 1001)) original = m.vt;
            r.ok = true;
            for (std::size_t k = 0; k < tiles.size() && r.ok; ++k) {
                if (!original.empty()) {
                    double tu = 0, tv = 0;
                    tile_offset(tiles[k], tu, tv);
                    for (std::size_t i = 0; i < original.size(); ++i) m.vt[i] = {original[i].u - tu, original[i].v - tv};
                }
                if (draw_one(window, m, names[k], ground)) r.written.push_back(names[k]);
                else r.ok = false;
            }
        }
    }
    if (report) {
        const std::string error = !r.ok && sink ? *sink : std::string();
        r.report = o.report == Options::Report::json ? report->json(mesh, r.written, error)
                   : o.report == Options::Report::text ? report->text(mesh, r.written)
                                                       : std::string();
    }
    if (r.ok && !o.no_picture && m.counts.faces_bad_uv) {
        r.notice = std::to_string(m.counts.faces_bad_uv) +
                   (m.counts.faces_bad_uv == 1 ? " face names texture coordinates that do not exist"
                                               : " faces name texture coordinates that do not exist");
    }
    return r;
}

int make_map_in_window(void* window, const char* mesh, const char* out) {
    static Ground ground;
    static bool ground_loaded = false;
    const Options& o = options;
    if (!o.over.empty() && !ground_loaded) {
        std::string error;
        if (!ground.load(o.over, o.sized ? o.width : 0, o.sized ? o.height : 0, error)) {
            if (!error.empty()) plat::MessageBox(window, o.over.c_str(), error.c_str(), plat::MB_ICONEXCLAMATION);
            return 0;
        }
        ground_loaded = true;
    }
    const MapResult r = make_map(window, mesh, out, o.over.empty() ? nullptr : &ground, false, true);
    for (const std::string& w : r.written) plat::MessageBox(window, w.c_str(), "I have created this texture map file", plat::MB_OK);
    if (!r.notice.empty()) plat::MessageBox(window, mesh, r.notice.c_str(), plat::MB_ICONEXCLAMATION);
    if (!r.report.empty()) {
        std::fputs(r.report.c_str(), stdout);
        std::fflush(stdout);
    }
    if (r.findings & o.fail_on) findings_failed = true;
    return r.ok ? 1 : 0;
}

}  // namespace korvel

namespace korvel {

namespace {

bool ends_in_obj(const std::string& s) {
    if (s.size() < 4) return false;
    std::string e = s.substr(s.size() - 4);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return e == ".obj";
}

// One mesh of the run: its path, its output, what became of it.
struct Job {
    std::string mesh;
    std::string out;
    std::string failure;  // set before the run: the mesh is not made
    std::uintmax_t bytes = 0;
    MapResult result;
    std::string messages;
};

// The meshes the arguments name: a folder's .obj files (its subfolders'
// too) by path, a @LIST
// file's lines, any other argument as it is.
std::vector<Job> expand(const std::vector<std::string>& args) {
    std::vector<Job> jobs;
    for (const std::string& a : args) {
        std::error_code ec;
        if (a.size() > 1 && a[0] == '@') {
            std::ifstream list(a.substr(1));
            if (!list) {
                Job j;
                j.mesh = a.substr(1);
                j.failure = a.substr(1) + ": I can't open this list";
                jobs.push_back(j);
                continue;
            }
            std::string line;
            while (std::getline(list, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.empty()) continue;
                Job j;
                j.mesh = line;
                jobs.push_back(j);
            }
        } else if (fs::is_directory(a, ec)) {
            std::vector<std::string> found;
            for (fs::recursive_directory_iterator it(a, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec)) {
                std::error_code e2;
                if (ends_in_obj(it->path().filename().string()) && !it->is_directory(e2)) found.push_back(it->path().string());
            }
            if (ec) {
                Job j;
                j.mesh = a;
                j.failure = a + ": I can't read this folder";
                jobs.push_back(j);
            }
            std::sort(found.begin(), found.end());
            for (const std::string& p : found) {
                Job j;
                j.mesh = p;
                jobs.push_back(j);
            }
        } else {
            Job j;
            j.mesh = a;
            jobs.push_back(j);
        }
    }
    return jobs;
}

// The name the save dialog proposes for mesh, in the folder dir ("" for
// beside the mesh), in the --format asked for.
std::string output_for(const std::string& mesh, const std::string& dir) {
    const fs::path p(mesh);
    std::string stem = p.filename().string();
    if (ends_in_obj(stem)) stem.resize(stem.size() - 4);
    const std::string name = stem + "tex." + (options.format.empty() ? "bmp" : options.format);
    if (!dir.empty()) return (fs::path(dir) / name).string();
    return (p.parent_path() / name).string();
}

std::string seconds_text(double s) {
    if (!(s >= 0) || s > 360000) return "?";
    const long t = static_cast<long>(s + 0.5);
    char b[32];
    if (t >= 3600) std::snprintf(b, sizeof b, "%ldh%02ldm", t / 3600, t / 60 % 60);
    else if (t >= 60) std::snprintf(b, sizeof b, "%ldm%02lds", t / 60, t % 60);
    else std::snprintf(b, sizeof b, "%lds", t);
    return b;
}

}  // namespace

int run_batch(const std::vector<std::string>& args, const std::string& outdir, bool replace) {
    images::set_message_handler(batch_message);
    const Options& o = options;

    Ground ground;
    if (!o.over.empty() && !o.no_picture) {
        std::string error;
        if (!ground.load(o.over, o.sized ? o.width : 0, o.sized ? o.height : 0, error)) {
            if (!error.empty()) std::fprintf(stderr, "korvel: %s: %s\n", o.over.c_str(), error.c_str());
            return 1;
        }
    }
    if (!outdir.empty() && !o.no_picture) {
        std::error_code ec;
        fs::create_directories(outdir, ec);
        if (ec || !fs::is_directory(outdir, ec)) {
            std::fprintf(stderr, "korvel: %s: I can't make this folder\n", outdir.c_str());
            return 1;
        }
    }

    std::vector<Job> jobs = expand(args);
    std::set<std::string> outs;
    std::uintmax_t total_bytes = 0;
    for (Job& j : jobs) {
        if (!j.failure.empty()) continue;
        j.out = output_for(j.mesh, outdir);
        std::error_code ec;
        j.bytes = fs::file_size(j.mesh, ec);
        if (ec) j.bytes = 0;
        total_bytes += j.bytes;
        if (!o.no_picture && !outs.insert(fs::path(j.out).lexically_normal().string()).second)
            j.failure = j.mesh + ": " + j.out + " is the output of an earlier mesh of this run";
    }

    const std::size_t n = jobs.size();
    std::vector<char> done(n, 0);
    Mutex mu;
    Condition cv;
    std::atomic<std::size_t> next{0};
    std::uintmax_t bytes_done = 0;
    const Ground* g = o.over.empty() || o.no_picture ? nullptr : &ground;

    auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= n) return;
            Job& j = jobs[k];
            if (j.failure.empty()) {
                sink = &j.messages;
                j.result = make_map(nullptr, j.mesh, j.out, g, true, replace);
                sink = nullptr;
            }
            Lock lock(mu);
            done[k] = 1;
            bytes_done += j.bytes;
            cv.notify_one();
        }
    };
    unsigned threads = o.jobs > 0 ? static_cast<unsigned>(o.jobs) : std::max(1u, Thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(n, 1)));
    std::vector<Thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);

    const bool progress = isatty(2) != 0;
    const auto start = std::chrono::steady_clock::now();
    bool progress_shown = false;
    auto last_shown = start - std::chrono::seconds(1);
    int failed = 0;
    unsigned findings = 0;
    std::size_t printed = 0, finished = 0;
    while (printed < n) {
        std::vector<std::size_t> ready;
        std::uintmax_t bytes_now = 0;
        {
            Lock lock(mu);
            cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return done[printed] != 0; });
            while (printed < n && done[printed]) ready.push_back(printed++);
            finished = static_cast<std::size_t>(std::count(done.begin(), done.end(), 1));
            bytes_now = bytes_done;
        }
        bool to_screen = isatty(1) != 0;
        for (std::size_t k : ready)
            if (!jobs[k].result.notice.empty() || (jobs[k].result.ok && !jobs[k].messages.empty())) to_screen = true;
        if (progress_shown && !ready.empty() && to_screen) {
            // Lines for the screen: the progress line makes way.
            std::fputs("\r\033[K", stderr);
            progress_shown = false;
        }
        for (std::size_t k : ready) {
            Job& j = jobs[k];
            const MapResult& r = j.result;
            if (!j.failure.empty() || !r.ok) {
                ++failed;
                const std::string why = !j.failure.empty() ? j.failure : j.messages.empty() ? j.mesh + ": not made" : j.messages;
                if (o.report != Options::Report::json) std::printf("%s\n", why.c_str());
                else if (r.report.empty())
                    std::printf("{\"mesh\":%s,\"error\":%s}\n", json_string(j.mesh).c_str(), json_string(why).c_str());
            } else if (!j.messages.empty()) {
                std::fprintf(stderr, "korvel: %s\n", j.messages.c_str());
            }
            for (const std::string& w : r.written) std::printf("written %s\n", w.c_str());
            if (!r.notice.empty()) std::fprintf(stderr, "korvel: %s: %s\n", j.mesh.c_str(), r.notice.c_str());
            std::fputs(r.report.c_str(), stdout);
            findings |= r.findings;
        }
        std::fflush(stdout);
        const auto now = std::chrono::steady_clock::now();
        if (progress && printed < n && (!progress_shown || now - last_shown >= std::chrono::milliseconds(100))) {
            last_shown = now;
            const double s = std::chrono::duration<double>(now - start).count();
            const double rate = s > 0 ? static_cast<double>(bytes_now) / s : 0;
            const double left = bytes_now > 0 ? s * static_cast<double>(total_bytes - bytes_now) / static_cast<double>(bytes_now)
                                              : -1;
            std::fprintf(stderr, "\r\033[Kkorvel: %zu of %zu meshes, %.1f MB/s, %s left", finished, n, rate / 1e6,
                         seconds_text(left).c_str());
            std::fflush(stderr);
            progress_shown = true;
        }
    }
    for (Thread& t : pool) t.join();
    if (progress_shown) std::fputs("\r\033[K", stderr);
    if (failed) return 1;
    if (findings & o.fail_on) return 3;
    return 0;
}

}  // namespace korvel
