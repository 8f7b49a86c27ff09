// Many meshes at once.
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "ground.h"
#include "htmlreport.h"
#include "interrupt.h"
#include "mapmaker.h"
#include "meshread.h"
#include "options.h"
#include "report.h"
#include "status.h"
#include "threads.h"
#include "uvreport.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#define isatty _isatty
#endif

namespace fs = std::filesystem;

namespace korvel {

namespace {

// ".obj", or ".obj, .gltf, ...": the meshes a folder is searched for.
std::string mesh_extensions() {
    std::string t;
    for (const std::string& e : uv::mesh_formats()) t.append(t.empty() ? "." : ", .").append(e);
    return t;
}

// One mesh of the run: its path, its output, what became of it.
struct Job {
    std::string mesh;
    std::string root;     // the folder argument it was found in, if any
    std::string out;
    std::string failure;  // set before the run: the mesh is not made
    std::uintmax_t bytes = 0;
    MapResult result;
    MapResult thumbnails;  // --report=html: the thumbnails, once the map was made
};

Job job(std::string mesh, std::string root = {}) {
    Job j;
    j.mesh = std::move(mesh);
    j.root = std::move(root);
    return j;
}

Job failed_job(std::string mesh, std::string why) {
    Job j = job(std::move(mesh));
    j.failure = std::move(why);
    return j;
}

// The lines of a @LIST file that name meshes: blank lines and lines whose
// first character past the blanks is '#' are not.
bool names_a_mesh(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] != '#';
}

// The key of a folder that tells it from every other however it is
// reached: its device and inode ("" when it cannot be had).
std::string folder_key(const fs::path& p) {
#ifdef _WIN32
    std::error_code ec;
    return fs::canonical(p, ec).string();
#else
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
#endif
}

// A folder argument's meshes, its subfolders' too, and the subfolders that
// could not be read, in the order of their paths.  Symbolic links are
// followed, to folders too, but no folder is searched twice, so a link back
// up the tree is no loop.  Nothing but a folder is opened: an entry named
// as a mesh that is no file (a FIFO, a device, a socket) or a link that
// leads nowhere (a loop of links, a missing file) is skipped and said on
// standard error.
std::vector<Job> walk(const std::string& root) {
    std::vector<Job> jobs;
    std::set<std::string> seen{folder_key(root)};
    std::vector<fs::path> todo{fs::path(root)};
    auto skipped = [](const fs::path& p, const std::string& why) {
        std::fprintf(stderr, "korvel: %s: %s (skipped)\n", p.string().c_str(), why.c_str());
    };
    while (!todo.empty()) {
        const fs::path folder = std::move(todo.back());
        todo.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            const bool mesh = uv::is_mesh_name(p.filename().string());
            std::error_code e2;
            const fs::file_status st = it->status(e2);  // through links
            if (e2 == std::errc::too_many_symbolic_link_levels || (mesh && e2 == std::errc::no_such_file_or_directory)) {
                skipped(p, with_cause("this link leads to no file", e2.value()));
            } else if (e2) {
                if (mesh) jobs.push_back(job(p.string(), root));  // told when it is opened
            } else if (fs::is_directory(st)) {
                if (seen.insert(folder_key(p)).second) todo.push_back(p);
                else skipped(p, "this links to a folder searched already");
            } else if (mesh && fs::is_regular_file(st)) {
                jobs.push_back(job(p.string(), root));
            } else if (mesh) {
                skipped(p, not_a_file(p.string()));
            }
        }
        if (ec) {
            const std::string f = folder.string();
            jobs.push_back(failed_job(f, f + ": " + with_cause("I can't read this folder", ec.value())));
        }
    }
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.mesh < b.mesh; });
    return jobs;
}

// The meshes the arguments name: a folder's .obj files (its subfolders'
// too) by path, a @LIST file's lines, any other argument as it is.  A
// folder without meshes is said on standard error (and, with --fail-on,
// is a failure: a gate that audited nothing must not pass).
std::vector<Job> expand(const std::vector<std::string>& args) {
    std::vector<Job> jobs;
    for (const std::string& a : args) {
        std::error_code ec;
        if (a.size() > 1 && a[0] == '@') {
            const std::string path = a.substr(1);
            errno = 0;
            std::ifstream list(path);
            if (!list) {
                jobs.push_back(failed_job(path, path + ": " + with_cause("I can't open this list", errno)));
                continue;
            }
            std::string line;
            while (std::getline(list, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (names_a_mesh(line)) jobs.push_back(job(line));
            }
        } else if (fs::is_directory(a, ec)) {
            std::vector<Job> found = walk(a);
            if (found.empty()) {
                const std::string none = a + ": this folder holds no " + mesh_extensions() + " mesh";
                if (options.fail_on) jobs.push_back(failed_job(a, none));
                else std::fprintf(stderr, "korvel: %s\n", none.c_str());
            }
            for (Job& j : found) jobs.push_back(std::move(j));
        } else {
            jobs.push_back(job(a));
        }
    }
    return jobs;
}

// The name the save dialog proposes for j's mesh, in the --format asked
// for: beside the mesh, or in the folder dir; a mesh found in a folder
// argument keeps its place in that folder's tree under dir.
std::string output_for(const Job& j, const std::string& dir) {
    const fs::path p(j.mesh);
    std::string name = p.filename().string();
    if (uv::is_mesh_name(name)) name.erase(name.rfind('.'));
    name.append("tex.").append(options.format.empty() ? "bmp" : options.format);
    if (dir.empty()) return (p.parent_path() / name).string();
    fs::path folder(dir);
    if (!j.root.empty()) {
        const fs::path sub = p.parent_path().lexically_relative(j.root);
        if (!sub.empty() && sub != ".") folder /= sub;
    }
    return (folder / name).string();
}

// The image library's messages are told in each mesh's own lines, from
// the result; nothing is shown as they arise.
int quiet(void*, const char*, const char*, unsigned) { return 1; }

std::string seconds_text(double s) {
    if (!(s >= 0) || s > 360000) return "?";
    const long t = static_cast<long>(s + 0.5);
    char b[32];
    if (t >= 3600) std::snprintf(b, sizeof b, "%ldh%02ldm", t / 3600, t / 60 % 60);
    else if (t >= 60) std::snprintf(b, sizeof b, "%ldm%02lds", t / 60, t % 60);
    else std::snprintf(b, sizeof b, "%lds", t);
    return b;
}

bool html_report() { return options.report == Options::Report::html; }

// Whether the run writes files: pictures, or the HTML report (whose
// thumbnails it makes with -n too).
bool writes_files() { return !options.no_picture || html_report(); }

// The ground picture and the output folder (with --report=html, its
// pictures folder too), before any mesh; false after saying why the run
// cannot start.
bool prepare(const std::string& outdir, Ground& ground) {
    const Options& o = options;
    if (!o.over.empty() && !o.no_picture) {
        std::string error;
        if (!ground.load(o.over, o.sized ? o.width : 0, o.sized ? o.height : 0, error)) {
            const std::string why = error.empty() ? with_cause(images::last_message(), images::last_cause()) : error;
            std::fprintf(stderr, "korvel: %s: %s\n", o.over.c_str(), why.c_str());
            return false;
        }
    }
    const std::string folder = html_report() ? report_pictures(outdir) : outdir;
    if (!folder.empty() && writes_files()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder, ec)) {
            std::fprintf(stderr, "korvel: %s: %s\n", folder.c_str(), with_cause("I can't make this folder", ec.value()).c_str());
            return false;
        }
    }
    std::error_code ec;
    if (html_report() && !o.yes && fs::exists(report_page_name(outdir), ec)) {
        std::fprintf(stderr, "korvel: %s: this file exists (give -y to replace it)\n", report_page_name(outdir).c_str());
        return false;
    }
    return true;
}

// Names every job's picture, refuses a second mesh into one name, makes
// the subfolders of a mirrored tree; the bytes of mesh to read.
std::uintmax_t plan(std::vector<Job>& jobs, const std::string& outdir) {
    std::set<std::string> outs;
    std::uintmax_t total_bytes = 0;
    for (Job& j : jobs) {
        if (!j.failure.empty()) continue;
        j.out = output_for(j, outdir);
        std::error_code ec;
        j.bytes = fs::file_size(j.mesh, ec);
        if (ec) j.bytes = 0;
        total_bytes += j.bytes;
        if (!writes_files()) continue;
        if (!outs.insert(fs::path(j.out).lexically_normal().string()).second) {
            j.failure = j.mesh + ": " + j.out +
                        " is the output of an earlier mesh of this run (meshes of one name go to one folder: "
                        "give them a folder each, or run them apart)";
            continue;
        }
        const fs::path folder = fs::path(j.out).parent_path();
        if (!outdir.empty() && !folder.empty() && !fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec) j.failure = j.mesh + ": " + folder.string() + ": " + with_cause("I can't make this folder", ec.value());
        }
    }
    return total_bytes;
}

// Why j's map was not made: its failure before the run, or the result's.
std::string failure_of(const Job& j) {
    std::string why = !j.failure.empty() ? j.failure : j.result.failure_text();
    return why.empty() ? j.mesh + ": not made" : why;
}

// j's JSON lines: its report, or one line of its failure when there is none.
std::string json_lines(const Job& j) {
    return !j.result.report.empty() ? j.result.report : json_failure(j.mesh, failure_of(j));
}

bool made(const Job& j) { return j.failure.empty() && j.result.ok && (!html_report() || j.thumbnails.ok); }

// One mesh's lines: its failure or its pictures, its notices on standard
// error, its report (that of --report=html goes into the page).
void print_result(const Job& j, RunStatus& status) {
    const MapResult& r = j.result;
    status.ask();
    status.done(made(j), r.findings);
    if (!j.failure.empty() || !r.ok) {
        if (options.report != Options::Report::json) std::printf("%s\n", failure_of(j).c_str());
        else if (r.report.empty()) std::fputs(json_lines(j).c_str(), stdout);
    } else if (html_report() && !j.thumbnails.ok) {
        std::printf("%s\n", j.thumbnails.failure_text().c_str());
    }
    for (const std::string& w : r.written) std::printf("written %s\n", w.c_str());
    for (const Message& m : r.messages)
        if (!m.failure) std::fprintf(stderr, "korvel: %s: %s\n", m.path.c_str(), m.text.c_str());
    if (!html_report()) std::fputs(r.report.c_str(), stdout);
}

// The page of --report=html, from every mesh made or not; false after
// saying why it was not written.
bool write_page(const std::vector<Job>& jobs, const std::vector<std::string>& args, const std::string& outdir) {
    std::vector<PageMesh> meshes;
    meshes.reserve(jobs.size());
    for (const Job& j : jobs) {
        PageMesh m;
        m.mesh = j.mesh;
        m.audit = json_lines(j);
        // One thumbnail a part, in the parts' order: taken only when every
        // one was drawn, so that each goes with its own line.
        const std::size_t lines = static_cast<std::size_t>(std::count(m.audit.begin(), m.audit.end(), '\n'));
        if (j.thumbnails.ok && j.thumbnails.written.size() == lines) m.thumbnails = j.thumbnails.written;
        else if (j.failure.empty() && j.result.ok && !j.thumbnails.ok) m.thumbnail_error = j.thumbnails.failure_text();
        meshes.push_back(std::move(m));
    }
    std::string error;
    const std::string page = report_page(outdir, args, meshes, error);
    if (page.empty() || !write_report_page(outdir, page, error)) {
        std::printf("%s\n", error.c_str());
        return false;
    }
    std::printf("written %s\n", report_page_name(outdir).c_str());
    return true;
}

// The progress line on a terminal's standard error, drawn at most ten
// times a second; lines for the screen make it give way.
class Progress {
public:
    explicit Progress(std::uintmax_t total_bytes) : on_(isatty(2) != 0), total_(total_bytes) {}

    void clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
    void show(std::size_t finished, std::size_t n, std::uintmax_t bytes_done) {
        const auto now = std::chrono::steady_clock::now();
        if (!on_ || (shown_ && now - last_ < std::chrono::milliseconds(100))) return;
        last_ = now;
        const double s = std::chrono::duration<double>(now - start_).count();
        const double rate = s > 0 ? static_cast<double>(bytes_done) / s : 0;
        const double left =
            bytes_done > 0 ? s * static_cast<double>(total_ - bytes_done) / static_cast<double>(bytes_done) : -1;
        std::fprintf(stderr, "\r\033[Kkorvel: %zu of %zu meshes, %.1f MB/s, %s left", finished, n, rate / 1e6,
                     seconds_text(left).c_str());
        std::fflush(stderr);
        shown_ = true;
    }

private:
    bool on_;
    std::uintmax_t total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> mesh_paths(const std::vector<std::string>& args) {
    std::vector<std::pair<std::string, std::string>> out;
    for (Job& j : expand(args)) out.emplace_back(std::move(j.mesh), std::move(j.failure));
    return out;
}

int run_batch(const std::vector<std::string>& args, const std::string& outdir) {
    images::set_message_handler(quiet);
    const Options& o = options;
    Ground ground;
    if (!prepare(outdir, ground)) return 1;
    std::vector<Job> jobs = expand(args);
    Progress progress(plan(jobs, html_report() ? report_pictures(outdir) : outdir));

    // Workers take the meshes in turn; this thread prints them in order.
    const std::size_t n = jobs.size();
    std::vector<char> done(n, 0);
    Mutex mu;
    Condition cv;
    std::atomic<std::size_t> next{0};
    std::uintmax_t bytes_done = 0;
    const Ground* g = o.over.empty() || o.no_picture ? nullptr : &ground;
    unsigned read_threads = 0;  // a mesh's own: one when meshes share the cores
    const Options thumbnail = thumbnail_options(o);
    auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= n) return;
            Job& j = jobs[k];
            if (j.failure.empty()) {
                MapRequest q;
                q.mesh = j.mesh, q.out = j.out, q.ground = g, q.read_threads = read_threads;
                j.result = make_map(q);
            }
            if (html_report() && j.failure.empty() && j.result.ok) {
                // The thumbnail: the same mesh drawn by options of its own.
                MapRequest q;
                q.mesh = j.mesh, q.out = thumbnail_name(j.out), q.options = &thumbnail, q.read_threads = read_threads;
                j.thumbnails = make_map(q);
            }
            Lock lock(mu);
            done[k] = 1;
            bytes_done += j.bytes;
            cv.notify_one();
        }
    };
    unsigned threads = o.jobs > 0 ? static_cast<unsigned>(o.jobs) : std::max(1u, Thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(n, 1)));
    read_threads = threads > 1 ? 1 : 0;
    std::vector<Thread> pool;
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to spare (short of memory): the meshes left are made
        // on the threads there are, or on this one.
    }
    if (pool.empty()) work();

    RunStatus status;
    std::size_t printed = 0;
    int output_error = 0;  // errno of a failed write to standard output
    count_meshes(0, n);
    while (printed < n) {
        std::vector<std::size_t> ready;
        std::uintmax_t bytes_now = 0;
        std::size_t finished = 0;
        {
            Lock lock(mu);
            cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return done[printed] != 0; });
            while (printed < n && done[printed]) ready.push_back(printed++);
            finished = static_cast<std::size_t>(std::count(done.begin(), done.end(), 1));
            bytes_now = bytes_done;
        }
        bool to_screen = isatty(1) != 0;
        for (std::size_t k : ready)
            for (const Message& m : jobs[k].result.messages) to_screen |= !m.failure;
        if (!ready.empty() && to_screen) progress.clear();
        if (!ready.empty()) telling_meshes();
        for (std::size_t k : ready) print_result(jobs[k], status);
        if (std::fflush(stdout) != 0 && !output_error) output_error = errno;
        count_meshes(printed, n);
        if (printed < n) progress.show(finished, n, bytes_now);
    }
    for (Thread& t : pool) t.join();
    progress.clear();
    const bool page_written = !html_report() || write_page(jobs, args, outdir);
    if (std::fflush(stdout) != 0 && !output_error) output_error = errno;
    // Lines lost (a full disk under standard output) are a failure too.
    if (output_error || std::ferror(stdout)) {
        std::fprintf(stderr, "korvel: %s\n", with_cause("I can't write to standard output", output_error).c_str());
        return 1;
    }
    if (!page_written) return 1;
    return status.exit_status(o.fail_on);
}

}  // namespace korvel
