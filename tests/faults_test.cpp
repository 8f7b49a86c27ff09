// korvel under the machine's faults, each made for real: a full disk (a
// tmpfs the test mounts), missing rights (korvel run as nobody when the
// test runs as root), folders holding FIFOs, devices and loops of links, a
// mesh changed while korvel reads it, too little memory (ulimit -v),
// signals sent with kill(2) and a pipe closed by its reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "images.h"
#include "testing.h"

extern char** environ;

using testing_util::cat;
using testing_util::lines_of;
using testing_util::read_file;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;
namespace fs = std::filesystem;

namespace {

constexpr auto q = &testing_util::shell_quoted;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// korvel through the shell, with no terminal; standard output and error
// into out.  A korvel that hangs is stopped after a minute (status 124).
// program: the words that start korvel, when not the built one itself.
int korvel(const std::string& args, std::string* out, const std::string& program = q(KORVEL_BINARY)) {
    out->clear();
    return run(cat("timeout 60 ", program, " ", args, " </dev/null 2>&1"), out);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// A temporary of images::OutFile: NAME.tmp-XXXXXXXX.
bool any_temporary(const fs::path& dir) {
    for (const std::string& n : names_in(dir))
        if (has(n, ".tmp-")) return true;
    return false;
}

// One triangle of texture coordinates at (u, v), of side d.
void triangle(std::string& obj, int& n, double u, double v, double d) {
    char b[160];
    std::snprintf(b, sizeof b, "vt %.4f %.4f\nvt %.4f %.4f\nvt %.4f %.4f\nf %d/%d %d/%d %d/%d\n", u, v, u + d, v, u,
                  v + d, n + 1, n + 1, n + 2, n + 2, n + 3, n + 3);
    obj += b;
    n += 3;
}

// n small triangles strewn over the unit square: a picture that no format
// compresses much.
std::string strewn(int n) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> at(0, 0.97);
    std::string obj;
    int k = 0;
    for (int i = 0; i < n; ++i) triangle(obj, k, at(gen), at(gen), 0.03);
    return obj;
}

const std::string kSmall = "vt 0.1 0.1\nvt 0.9 0.1\nvt 0.1 0.9\nf 1/1 2/2 3/3\n";

// A tmpfs of the given size mounted on a folder of its own while it lives.
class Tmpfs {
public:
    Tmpfs(const fs::path& at, const std::string& size) : at_(at) {
        fs::create_directory(at_);
        const std::string data = "size=" + size + ",mode=0777";
        if (mount("tmpfs", at_.c_str(), "tmpfs", 0, data.c_str()) != 0) why_ = std::strerror(errno);
    }
    ~Tmpfs() {
        if (why_.empty()) umount2(at_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    // Empty when mounted; else why not.
    const std::string& refused() const { return why_; }
    std::string file(const std::string& name) const { return (at_ / name).string(); }
    const fs::path& path() const { return at_; }

private:
    fs::path at_;
    std::string why_;
};

#define KORVEL_NEED_TMPFS(fs)                                                                              \
    if (!(fs).refused().empty())                                                                           \
    GTEST_SKIP() << "mounting a tmpfs was refused (" << (fs).refused()                                     \
                 << "): a full disk is tested as root, where mounts are allowed (not in such a container)"

// The words that start korvel as a user without rights over the test's
// files: the built korvel itself when the test is not root (whom chmod
// binds already); as root, korvel run by setpriv as nobody, a copy of it
// in dir when nobody cannot reach the build.  nullopt when neither runs.
std::optional<std::string> without_rights(const TempDir& dir) {
    if (geteuid() != 0) return q(KORVEL_BINARY);
    const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
    auto runs = [](const std::string& program) { return run(program + " --version >/dev/null 2>&1") == 0; };
    if (runs(nobody + q(KORVEL_BINARY))) return nobody + q(KORVEL_BINARY);
    const fs::path copy = dir.path() / "korvel";
    std::error_code ec;
    fs::copy_file(KORVEL_BINARY, copy, ec);
    if (!ec && runs(nobody + q(copy.string()))) return nobody + q(copy.string());
    return std::nullopt;
}

#define KORVEL_NEED_NO_RIGHTS(program, dir)                                                              \
    const std::optional<std::string> program##_or = without_rights(dir);                                 \
    if (!program##_or) GTEST_SKIP() << "running as root, and setpriv cannot run korvel as nobody: skipped"; \
    const std::string program = *program##_or

// A folder a user without rights may write in.
fs::path open_folder(const TempDir& dir, const std::string& name) {
    const fs::path p = dir.path() / name;
    fs::create_directory(p);
    fs::permissions(p, fs::perms::all);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    return p;
}

// ---------------------------------------------------------------- disk full

// Each format on a disk with room for the old picture but not the new:
// one message naming the file and the system's cause, status 1, the old
// picture as it was, no temporary left.
TEST(DiskFull, EveryFormatKeepsTheOldPicture) {
    TempDir dir;
    Tmpfs disk(dir.path() / "disk", "64k");
    KORVEL_NEED_TMPFS(disk);
    write_file(dir.path() / "strewn.obj", strewn(6000));
    write_file(dir.path() / "small.obj", kSmall);
    const std::string mesh = q(dir.file("strewn.obj"));
    std::string out;
    for (const char* ext : {"bmp", "pcx", "png", "svg"}) {
        SCOPED_TRACE(ext);
        const std::string name = disk.file(std::string("map.") + ext);
        ASSERT_EQ(korvel("--console -s 16 -e -o " + q(name) + " " + q(dir.file("small.obj")), &out), 0) << out;
        const std::vector<std::uint8_t> old = read_file(name);
        EXPECT_EQ(korvel("--console -y -e -f -s 600 -o " + q(name) + " " + mesh, &out), 1);
        EXPECT_EQ(out, name + ": I can't write this file: No space left on device\n");
        EXPECT_EQ(read_file(name), old);
        EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{std::string("map.") + ext});
        fs::remove(name);
    }
}

// UDIM tiles: those that fit are written whole, the first that does not
// is told, no temporary is left.
TEST(DiskFull, TilesWrittenUntilTheDiskIsFull) {
    TempDir dir;
    Tmpfs disk(dir.path() / "disk", "64k");
    KORVEL_NEED_TMPFS(disk);
    std::string obj;
    int n = 0;
    for (double u : {0.2, 1.2, 2.2}) triangle(obj, n, u, 0.2, 0.5);  // tiles 1001, 1002, 1003
    write_file(dir.path() / "tiles.obj", obj);
    std::string out;
    // 120 x 120 at 24 bits: 43254 bytes a tile; the second does not fit.
    EXPECT_EQ(korvel("--console --tiles -e -s 120 -o " + q(disk.file("t.bmp")) + " " + q(dir.file("tiles.obj")), &out),
              1);
    EXPECT_TRUE(has(out, disk.file("t.1002.bmp") + ": I can't write this file: No space left on device")) << out;
    EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"t.1001.bmp"});
    images::owned_image I;
    testing_util::Messages quiet;
    EXPECT_EQ(images::bmpread(I, disk.file("t.1001.bmp").c_str()), 1);
    EXPECT_EQ(I.X, 120);
}

// A batch tells the mesh whose picture did not fit and goes on; lines that
// cannot be written to standard output are a failure too.
TEST(DiskFull, BatchGoesOn) {
    TempDir dir;
    Tmpfs disk(dir.path() / "disk", "64k");
    KORVEL_NEED_TMPFS(disk);
    write_file(dir.path() / "a.obj", kSmall);
    write_file(dir.path() / "b.obj", strewn(6000));
    write_file(dir.path() / "c.obj", kSmall);
    const std::string meshes = q(dir.file("a.obj")) + " " + q(dir.file("b.obj")) + " " + q(dir.file("c.obj"));
    std::string out;
    EXPECT_EQ(korvel("-e -f -s 600 --format png -o " + q(disk.path().string() + "/") + " " + meshes, &out), 1);
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{
                                 "written " + disk.file("atex.png"),
                                 disk.file("btex.png") + ": I can't write this file: No space left on device",
                                 "written " + disk.file("ctex.png"),
                             }));
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"atex.png", "ctex.png"}));

    // The report into a file on a full disk.
    std::string list;
    for (int i = 0; i < 300; ++i) list += dir.file("a.obj") + "\n";
    write_file(dir.path() / "list", list);
    Tmpfs tiny(dir.path() / "tiny", "4k");
    KORVEL_NEED_TMPFS(tiny);
    EXPECT_EQ(run(cat("timeout 60 ", q(KORVEL_BINARY), " --report=json -n @", q(dir.file("list")), " </dev/null >",
                      q(tiny.file("report.jsonl")), " 2>", q(dir.file("err"))),
                  &out),
              1);
    const std::vector<std::uint8_t> err = read_file(dir.file("err"));
    EXPECT_EQ(std::string(err.begin(), err.end()),
              "korvel: I can't write to standard output: No space left on device\n");
}

// ---------------------------------------------------------------- rights

// A mesh that cannot be read, an output that is a folder, a folder that
// cannot be written in: one message each, the other meshes made.
TEST(NoRights, OneMessageEachAndTheBatchGoesOn) {
    TempDir dir;
    const fs::path out = open_folder(dir, "out");
    KORVEL_NEED_NO_RIGHTS(nobody, dir);
    for (const char* m : {"locked.obj", "folder.obj", "fine.obj"}) write_file(dir.path() / m, kSmall);
    fs::permissions(dir.path() / "locked.obj", fs::perms::none);
    fs::create_directory(out / "foldertex.bmp");
    std::string text;
    EXPECT_EQ(korvel(cat("-y -o ", q(out.string() + "/"), " ", q(dir.file("locked.obj")), " ",
                         q(dir.file("folder.obj")), " ", q(dir.file("fine.obj"))),
                     &text, nobody),
              1);
    EXPECT_EQ(lines_of(text), (std::vector<std::string>{
                                  dir.file("locked.obj") + ": I can't open this file: Permission denied",
                                  (out / "foldertex.bmp").string() + ": I can't write this file: Is a directory",
                                  "written " + (out / "finetex.bmp").string(),
                              }));

    // Into a folder without the right to write: each mesh says so.
    const fs::path shut = dir.path() / "shut";
    fs::create_directory(shut);
    fs::permissions(shut, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    EXPECT_EQ(korvel(cat("-o ", q(shut.string() + "/"), " ", q(dir.file("folder.obj")), " ", q(dir.file("fine.obj"))),
                     &text, nobody),
              1);
    EXPECT_EQ(lines_of(text), (std::vector<std::string>{
                                  (shut / "foldertex.bmp").string() + ": I can't write this file: Permission denied",
                                  (shut / "finetex.bmp").string() + ": I can't write this file: Permission denied",
                              }));
    EXPECT_TRUE(names_in(shut).empty());
    fs::permissions(shut, fs::perms::owner_all);  // for the clean-up
}

// ---------------------------------------------------------------- folders

// What is in a folder but no mesh is skipped with a message and never
// opened or followed round: a loop of links, a link back up the tree, a
// FIFO, a device; a subfolder that cannot be read is a failure of its own.
TEST(Folders, WhatIsNoMeshIsSkipped) {
    TempDir dir;
    const fs::path out = open_folder(dir, "out");
    KORVEL_NEED_NO_RIGHTS(nobody, dir);
    const fs::path lib = dir.path() / "lib";
    fs::create_directories(lib / "sub");
    fs::create_directories(lib / "locked");
    write_file(lib / "a.obj", kSmall);
    write_file(lib / "sub" / "c.obj", kSmall);
    write_file(lib / "locked" / "b.obj", kSmall);
    fs::permissions(lib / "locked", fs::perms::none);
    fs::create_symlink("loop.obj", lib / "loop.obj");
    fs::create_directory_symlink("..", lib / "sub" / "up");
    fs::create_directory_symlink(".", lib / "self");
    fs::create_symlink("/dev/zero", lib / "zero.obj");
    ASSERT_EQ(mkfifo((lib / "fifo.obj").c_str(), 0644), 0);

    std::string text;
    EXPECT_EQ(korvel(cat("-o ", q(out.string() + "/"), " ", q(lib.string())), &text, nobody), 1);
    const std::string l = lib.string();
    fs::permissions(lib / "locked", fs::perms::owner_all);  // for the clean-up
    std::vector<std::string> lines = lines_of(text);
    std::sort(lines.begin(), lines.end());  // the notices come before the batch's lines
    std::vector<std::string> want{
                         "korvel: " + l + "/fifo.obj: this is a FIFO, not a mesh file (skipped)",
                         "korvel: " + l + "/loop.obj: this link leads to no file: Too many levels of symbolic links "
                                          "(skipped)",
                         "korvel: " + l + "/self: this links to a folder searched already (skipped)",
                         "korvel: " + l + "/sub/up: this links to a folder searched already (skipped)",
                         "korvel: " + l + "/zero.obj: this is a device, not a mesh file (skipped)",
                         l + "/locked: I can't read this folder: Permission denied",
                         "written " + (out / "atex.bmp").string(),
                         "written " + (out / "sub" / "ctex.bmp").string(),
                     };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want) << text;

    // A FIFO named as a mesh, alone or in a batch: refused, never opened.
    for (const std::string& args : {"--console -o " + q(out.string() + "/f.bmp"), std::string("-n")}) {
        EXPECT_EQ(korvel(cat(args, " ", q((lib / "fifo.obj").string())), &text), 1);
        EXPECT_TRUE(has(text, (lib / "fifo.obj").string() + ": this is a FIFO, not a mesh file") ||
                    has(text, "this is a FIFO, not a mesh file: " + (lib / "fifo.obj").string()))
            << args << text;
    }
}

// ---------------------------------------------------------------- input

// Whether process pid has file open.
bool has_open(pid_t pid, const fs::path& file) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code e2;
        if (fs::read_symlink(e.path(), e2) == file) return true;
    }
    return false;
}

// The bytes process pid has read so far (by read and pread alike: a mesh
// may be read in pieces on several threads); -1 when it cannot be told.
long long bytes_read(pid_t pid) {
    const std::vector<std::uint8_t> b = read_file("/proc/" + std::to_string(pid) + "/io");
    const std::string io(b.begin(), b.end());
    const std::size_t at = io.find("rchar:");
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 6);
}

// korvel started with posix_spawn: no terminal, standard output and error
// into files, the signals at their defaults.
class Spawned {
public:
    Spawned(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
        std::vector<std::string> words{KORVEL_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid_, KORVEL_BINARY, &files, &attr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
    }
    ~Spawned() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            wait(10);
        }
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return pid_; }
    bool running() { return pid_ > 0 && wait(0) == -1; }
    void signal(int sig) const { ::kill(pid_, sig); }
    // The status a shell gives, the exit code or 128 + the signal that
    // ended it; -1 while it still runs after the seconds given.
    int wait(double seconds) {
        if (status_ != -1 || pid_ <= 0) return status_;
        const auto t0 = Clock::now();
        for (;;) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -2;
                return status_;
            }
            if (since(t0) >= seconds) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A mesh cut, grown or rewritten while korvel reads it, the counts of its
// lines unchanged, is refused, never read half old, half new.  korvel is
// stopped (SIGSTOP) while it has the file open, the file changed, korvel
// let go on.
TEST(ChangingInput, RefusedNeverHalfRead) {
    if (!fs::is_directory("/proc/self/fd")) GTEST_SKIP() << "no /proc to see korvel's open files: skipped";
    TempDir dir;
    const fs::path mesh = dir.path() / "big.obj";
    std::string text;
    for (int i = 0; i < 1000000; ++i) text += "vt 0.1234 0.5678\n";
    text += "# end\n";
    struct Change {
        const char* what;
        void (*apply)(const fs::path&);
    };
    const Change changes[] = {
        {"nothing", [](const fs::path&) {}},
        {"a comment added",
         [](const fs::path& p) {
             std::FILE* f = std::fopen(p.c_str(), "ab");
             std::fputs("# more\n", f);
             std::fclose(f);
         }},
        {"same size, other numbers",
         [](const fs::path& p) {
             const int fd = open(p.c_str(), O_WRONLY);
             for (off_t at = 0; at < 4000000; at += 17) (void)!pwrite(fd, "vt 0.8765 0.4321\n", 17, at);
             close(fd);
         }},
        {"the last line cut off", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 6); }},
    };
    // Between korvel's first read of the mesh and its last, whichever pass
    // it is in: the file open, and a megabyte read since it was opened
    // but not all of both passes.
    const long long size = static_cast<long long>(text.size());
    auto reading = [&](long long since_open) { return since_open > (1 << 20) && since_open < 2 * size - (1 << 20); };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        bool caught = false;
        std::string result;
        for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
            write_file(mesh, text);
            // Written an hour ago: a change now is a change of time, however coarse the clock.
            fs::last_write_time(mesh, fs::last_write_time(mesh) - std::chrono::hours(1));
            Spawned k({"-n", mesh.string()}, dir.path() / "out", dir.path() / "err");
            ASSERT_GT(k.pid(), 0);
            while (k.running() && !has_open(k.pid(), mesh)) std::this_thread::yield();
            const long long at_open = bytes_read(k.pid());
            while (k.running() && has_open(k.pid(), mesh) && !reading(bytes_read(k.pid()) - at_open))
                std::this_thread::yield();
            k.signal(SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // stopped by now
            caught = has_open(k.pid(), mesh) && reading(bytes_read(k.pid()) - at_open);
            if (caught) c.apply(mesh);
            k.signal(SIGCONT);
            const int status = k.wait(60);
            const std::vector<std::uint8_t> out = read_file(dir.path() / "out");
            result = std::string(out.begin(), out.end());
            if (!caught) continue;
            if (std::string(c.what) == "nothing") {
                EXPECT_EQ(status, 0) << result;
                EXPECT_EQ(result, "");
            } else {
                EXPECT_EQ(status, 1);
                EXPECT_EQ(result, mesh.string() + ": this file changed while it was read\n");
            }
        }
        EXPECT_TRUE(caught) << "korvel was never stopped while it read the mesh";
    }
}

// ---------------------------------------------------------------- memory

#if defined(KORVEL_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#define KORVEL_NO_ADDRESS_LIMIT 1
#endif

// Under a limit of address space too low for one mesh, that mesh is told
// "not enough memory" and the others are made: nothing is killed.  The
// limit is found first: the least (to 4 MB) under which the batch runs
// without the large mesh; the large one needs 48 MB more than that.
TEST(Memory, TooLargeForTheLimitAndTheBatchGoesOn) {
#ifdef KORVEL_NO_ADDRESS_LIMIT
    GTEST_SKIP() << "the sanitizers cannot start under a limit of address space: skipped";
#endif
    TempDir dir;
    write_file(dir.path() / "a.obj", kSmall);
    write_file(dir.path() / "c.obj", kSmall);
    std::string big;
    for (int i = 0; i < 3000000; ++i) big += "vt 0 0\n";
    write_file(dir.path() / "b.obj", big);
    const std::string a = q(dir.file("a.obj")), b = q(dir.file("b.obj")), c = q(dir.file("c.obj"));
    auto under = [&](long kb, const std::string& meshes, std::string* out) {
        out->clear();
        return run(cat("ulimit -v ", std::to_string(kb), " && exec ", q(KORVEL_BINARY),
                       " -j 1 -n --report=json ", meshes, " </dev/null 2>/dev/null"),
                   out);
    };
    std::string out;
    long lo = 0, hi = 4L << 20;
    if (under(hi, a + " " + c, &out) != 0) GTEST_SKIP() << "korvel does not run under ulimit -v 4G here: skipped";
    while (hi - lo > 4096) {
        const long mid = (lo + hi) / 2;
        (under(mid, a + " " + c, &out) == 0 ? hi : lo) = mid;
    }
    EXPECT_EQ(under(hi + 16384, a + " " + b + " " + c, &out), 1) << "at " << hi + 16384 << " KB";
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_TRUE(has(lines[0], "\"coverage\"")) << lines[0];
    EXPECT_EQ(lines[1], "{\"mesh\":" + std::string("\"") + dir.file("b.obj") + "\",\"error\":\"" + dir.file("b.obj") +
                            ": there is not enough memory for this mesh\"}");
    EXPECT_TRUE(has(lines[2], "\"coverage\"")) << lines[2];
}

#if defined(KORVEL_HAVE_ASSIMP) && !defined(_WIN32)
// A file assimp crashes on (an FBX Layer without its index) is refused
// with a message; the meshes before and after it in the batch are made.
TEST(HostileMeshes, AssimpCrashAndTheBatchGoesOn) {
    std::string fbx = testing_util::read_text(fs::path(KORVEL_SOURCE_DIR) / "fuzz/regressions/scene/seeds/quad-ascii.fbx").substr(1);
    const std::size_t layer = fbx.find("Layer: 0 {");
    ASSERT_NE(layer, std::string::npos);
    fbx.replace(layer, 10, "Layer:   {");
    TempDir dir;
    write_file(dir.path() / "a.obj", kSmall);
    write_file(dir.path() / "b.fbx", fbx);
    write_file(dir.path() / "c.obj", kSmall);
    // Two meshes at a time, so that a reader starts while another thread
    // works.
    std::string out;  // standard output alone: a sanitizer reports the crash on standard error
    EXPECT_EQ(run(cat("timeout 60 ", q(KORVEL_BINARY), " -j 2 -n --report=json ", q(dir.path().string()),
                      " </dev/null 2>/dev/null"),
                  &out),
              1)
        << out;
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 3u) << out;
    EXPECT_TRUE(has(lines[0], "\"coverage\"")) << lines[0];
    EXPECT_TRUE(has(lines[1], dir.file("b.fbx") + ": I can't read this mesh: assimp")) << lines[1];
    EXPECT_TRUE(has(lines[2], "\"coverage\"")) << lines[2];
}
#endif

// ---------------------------------------------------------------- signals

// Whether process pid has a handler for sig (its "SigCgt" mask in /proc),
// or there is no /proc to tell.
bool catches(pid_t pid, int sig) {
    const std::vector<std::uint8_t> b = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::string status(b.begin(), b.end());
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return true;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (sig - 1)) & 1;
}

std::string text_of(const fs::path& p) {
    const std::vector<std::uint8_t> b = read_file(p);
    return std::string(b.begin(), b.end());
}

std::string last_line(const std::string& s) {
    const std::vector<std::string> l = lines_of(s);
    return l.empty() ? "" : l.back();
}

// SIGINT in the middle of a batch, while a picture is written: korvel
// ends at once by the signal (status 130), the last line says how many
// meshes were done, every picture left is whole and no temporary is.
TEST(Signals, BatchStopsAndSaysHowFar) {
    TempDir dir;
    const int meshes = 40;
    const std::string obj = strewn(3000);
    // PNG, where it is written, for its encoding takes most of each mesh's
    // time: a picture is mostly under way when the signal comes.
    const std::string format = images::kPngSupported ? "png" : "bmp";
    std::vector<std::string> args{"-e", "-f", "-s", "1500", "-j", "2", "--format", format, "-o", dir.file("out") + "/"};
    for (int i = 0; i < meshes; ++i) {
        const std::string name = "m" + std::to_string(100 + i) + ".obj";
        write_file(dir.path() / name, obj);
        args.push_back(dir.file(name));
    }
    Spawned k(args, dir.path() / "stdout", dir.path() / "stderr");
    ASSERT_GT(k.pid(), 0);
    // A few meshes done, and a picture under way.
    while (k.running() && (lines_of(text_of(dir.path() / "stdout")).size() < 3 || !any_temporary(dir.path() / "out")))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    k.signal(SIGINT);
    const auto t0 = Clock::now();
    EXPECT_EQ(k.wait(20), 130);
    std::printf("korvel ended %.3f s after SIGINT\n", since(t0));

    const std::vector<std::string> told = lines_of(text_of(dir.path() / "stdout"));
    ASSERT_GE(told.size(), 3u);
    EXPECT_LT(told.size(), static_cast<std::size_t>(meshes));
    EXPECT_EQ(last_line(text_of(dir.path() / "stderr")),
              "korvel: stopped by SIGINT: " + std::to_string(told.size()) + " of 40 meshes done");
    EXPECT_FALSE(any_temporary(dir.path() / "out"));
    testing_util::Messages quiet;
    for (const std::string& n : names_in(dir.path() / "out")) {
        images::owned_image I;
        const std::string p = (dir.path() / "out" / n).string();
        EXPECT_EQ(format == "png" ? images::pngread(I, p.c_str()) : images::bmpread(I, p.c_str()), 1) << n;
        EXPECT_EQ(I.X, 1500) << n;
    }
    for (const std::string& line : told) EXPECT_TRUE(fs::exists(line.substr(8))) << line;
}

// SIGTERM during one large picture, while it is drawn and while it is
// written: korvel ends within moments (status 143), the old picture of
// that name as it was, no temporary left.
TEST(Signals, LargePictureStopsAtOnce) {
    if (!images::kPngSupported) GTEST_SKIP() << "a build without PNG support: skipped";
    TempDir dir;
    write_file(dir.path() / "m.obj", strewn(2000));
    const std::string map = dir.file("map.png");
    for (const char* phase : {"drawn", "written"}) {
        SCOPED_TRACE(phase);
        std::string out;
        ASSERT_EQ(korvel("--console -y -s 8 -o " + q(map) + " " + q(dir.file("m.obj")), &out), 0) << out;
        const std::vector<std::uint8_t> old = read_file(map);
        Spawned k({"--console", "-y", "-e", "-f", "-s", "6000", "-o", map, dir.file("m.obj")}, dir.path() / "stdout",
                  dir.path() / "stderr");
        ASSERT_GT(k.pid(), 0);
        if (std::string(phase) == "drawn") {
            // Its handler in place (however slow the start on a loaded
            // machine), and well into the drawing.
            while (k.running() && !catches(k.pid(), SIGTERM)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        } else {
            while (k.running() && !any_temporary(dir.path())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(k.running()) << "korvel finished first";
        k.signal(SIGTERM);
        const auto t0 = Clock::now();
        EXPECT_EQ(k.wait(20), 143);
        const double took = since(t0);
        std::printf("korvel ended %.3f s after SIGTERM, while the picture was %s\n", took, phase);
        EXPECT_LT(took, 5.0);
        EXPECT_EQ(last_line(text_of(dir.path() / "stderr")), "korvel: stopped by SIGTERM");
        EXPECT_EQ(read_file(map), old);
        EXPECT_FALSE(any_temporary(dir.path()));
    }
}

// A reader that closes the pipe: korvel ends as a program in a pipe does,
// by SIGPIPE (status 141), without a word on standard error.
TEST(Signals, ClosedPipeEndsQuietly) {
    if (run("bash -c true") != 0) GTEST_SKIP() << "bash is not installed: skipped";
    TempDir dir;
    write_file(dir.path() / "m.obj", kSmall);
    std::string list;
    for (int i = 0; i < 2000; ++i) list += dir.file("m.obj") + "\n";  // far more than a pipe holds
    write_file(dir.path() / "list", list);
    std::string out;
    EXPECT_EQ(run(cat("bash -c ", q(cat(q(KORVEL_BINARY), " --report=json -n @", q(dir.file("list")), " </dev/null 2>",
                                        q(dir.file("err")), " | head -1; exit ${PIPESTATUS[0]}"))),
                  &out),
              141);
    EXPECT_EQ(lines_of(out).size(), 1u);
    EXPECT_TRUE(has(out, "\"coverage\"")) << out;
    EXPECT_EQ(text_of(dir.path() / "err"), "");
}

}  // namespace
