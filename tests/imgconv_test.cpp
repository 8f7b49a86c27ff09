// imgconv, end to end: the built program run as a user would, its output
// checked against the library calls it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "testing.h"

using testing_util::read_file;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace fs = std::filesystem;

namespace {

// Runs the built imgconv through the shell and holds it to what the image library does when called
// directly. make() draws a picture from a seed, the library writes it to a temporary folder, the
// program converts it, and the result is compared byte for byte or, where the stored form may
// differ, by colours(). The tests also fix the exit statuses: 0 for success, 1 for a picture that
// can't be read, written or processed, 2 for a wrong command line. The last tests keep the help,
// the manual pages and the shell completions in step with one another.
constexpr auto q = &testing_util::shell_quoted;

// Runs imgconv with args; out gets standard output, or both streams with
// "2>&1" in args.
int imgconv(const std::string& args, std::string* out = nullptr) {
    // args is pasted into a shell command, so it may carry redirections and pipes, and paths in it
    // must be quoted with q.
    return run(q(IMGCONV_BINARY) + " " + args, out);
}

// Reads f the way imgconv does: the format by the first bytes.
bool load(images::image& I, const std::string& f) {
    const std::vector<std::uint8_t> b = read_file(f);
    // The length is tested before any byte is looked at, so a short or empty file falls through to
    // the next format and in the end to false.
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return images::bmpread(I, f.c_str());
    if (b.size() >= 4 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8')
        return images::gifread(I, f.c_str(), images::pal4(0, 0, 0, 255));
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P') return images::pngread(I, f.c_str());
    // The one-byte mark of PCX is the weakest of the signatures, so it is tried last.
    if (!b.empty() && b[0] == 10) return images::pcxread(I, f.c_str());
    return false;
}

// Every pixel's colour, top row first, as blue | green << 8 | red << 16:
// the palette entry a byte indexes, or a 24-bit pixel's bytes.  16-bit
// pictures go through the library's conversion to 24 bits.
std::vector<std::uint32_t> colours(const images::image& I) {
    // S may point at T, so T has to live as long as the loops below.
    images::owned_image T;
    const images::image* S = &I;
    if (I.bpp == 16) {
        if (!images::imageconv(T, I, 24)) return {};
        S = &T;
    }
    std::vector<std::uint32_t> c;
    for (short y = 0; y < S->Y; ++y)
        for (int x = 0; x < S->X; ++x) {
            if (S->bpp == 24) {
                const images::pal3 p = S->Row(y)[x];
                // Blue 10, green 20 and red 30 give 0x1E140A. Packing pixels this way lets a
                // palette picture compare equal to a 24-bit one of the same colours.
                c.push_back(p.blue | p.green << 8 | p.red << 16);
            } else {
                const images::pal4 p = S->pal[S->row(y)[x]];
                c.push_back(p.blue | p.green << 8 | p.red << 16);
            }
        }
    return c;
}

// A picture of X by Y pixels at real depth rbpp, held as the library
// holds it, of pixels drawn from seed.
void make(images::image& I, int X, int Y, int rbpp, unsigned seed) {
    // Real depths of 1 and 4 are held a byte a pixel, so the stored depth is one of 8, 16 and 24.
    const short bpp = static_cast<short>(rbpp <= 8 ? 8 : rbpp == 16 ? 16 : 24);
    ASSERT_TRUE(I.reset(X, Y, bpp, static_cast<short>(rbpp)));
    // The standard fixes the output of mt19937 for a given seed, so the pixels are the same on any
    // platform.
    std::mt19937 gen(seed);
    for (short y = 0; y < Y; ++y) {
        images::uchar* r = I.row(y);
        // The loop runs over the row length, not the width, so the padding bytes get defined
        // values as well.
        for (int i = 0; i < I.LL; ++i) {
            const auto v = static_cast<images::uchar>(gen());
            r[i] = rbpp == 1 ? images::OI[v & 1] : rbpp == 4 ? v & 15 : v;
        }
    }
    // One-bit pixels take their two byte values from OI, and entries 0 and 15 get colours of their
    // own here. At 4 bits the palette stays as reset() left it.
    if (rbpp == 1) {
        I.pal[0] = images::pal4(10, 20, 30);
        I.pal[15] = images::pal4(200, 210, 220);
    }
    // The red, which is k * 7, wraps at 256 (k = 37 gives 3), but blue is k itself, so no two
    // entries are equal and a wrong index shows up as a wrong colour.
    if (rbpp == 8)
        for (int k = 0; k < 256; ++k)
            I.pal[k] = images::pal4(static_cast<images::uchar>(k), static_cast<images::uchar>(255 - k),
                                    static_cast<images::uchar>(k * 7));
}

std::string error_output(const std::string& args) {
    std::string out;
    // The order of the redirections matters: standard error is first joined to the captured
    // stream, then standard output alone is thrown away. The other way round, nothing would be
    // captured.
    imgconv(args + " 2>&1 >/dev/null", &out);
    return out;
}

// The value after "key": in a one-line JSON object of plain values.
std::string json_value(const std::string& line, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const auto at = line.find(k);
    if (at == std::string::npos) return "<missing>";
    std::size_t b = at + k.size(), e = b;
    if (line[b] == '"') {
        // A backslash skips the character after it, so an escaped quote does not end the string.
        // The value is returned still escaped.
        for (e = b + 1; e < line.size() && line[e] != '"'; ++e)
            if (line[e] == '\\') ++e;
        return line.substr(b + 1, e - b - 1);
    }
    // An array ends at its first ']', so the strings in it must not contain one.
    if (line[b] == '[') return line.substr(b, line.find(']', b) - b + 1);
    while (e < line.size() && line[e] != ',' && line[e] != '}') ++e;
    return line.substr(b, e - b);
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::size_t b = 0;
    // Only text ended by a newline counts as a line: "a\nb" gives just "a". A missing final
    // newline therefore shows up as a missing line.
    for (std::size_t e; (e = s.find('\n', b)) != std::string::npos; b = e + 1) v.push_back(s.substr(b, e - b));
    return v;
}

// ------------------------------------------------------------ the command

TEST(Imgconv, HelpVersionAndUsageErrors) {
    std::string out;
    EXPECT_EQ(imgconv("--help", &out), 0);
    // rfind() from position 0 can match only at the very start, which makes it a test for a
    // prefix.
    EXPECT_EQ(out.rfind("Usage: imgconv", 0), 0u);
    out.clear();
    EXPECT_EQ(imgconv("--version", &out), 0);
    EXPECT_EQ(out.rfind("imgconv ", 0), 0u);
    // "imgconv " and a newline make 9 characters, so anything longer has some version text between
    // them.
    EXPECT_GT(out.size(), 9u);

    TempDir dir;
    images::owned_image I;
    make(I, 4, 3, 24, 1);
    const std::string in = dir.file("in.bmp");
    ASSERT_TRUE(images::bmpwrite(in.c_str(), I));
    const std::string o = q(dir.file("o.bmp"));
    // Besides bad values, the list holds options that need a partner (--trim and --background,
    // --paste and --at), pairs that don't go together, a value one past its range (256), and
    // standard output with no usable format to write.
    for (const std::string& bad : std::vector<std::string>{
             "", q(in), q(in) + " " + o + " extra", "--frobnicate " + q(in) + " " + o,
             q(in) + " " + dir.file("o.jpg"), q(in) + " -", q(in) + " - --format gif",
             q(in) + " " + o + " --depth 3", q(in) + " " + o + " --depth", q(in) + " " + o + " --reduce median",
             q(in) + " " + o + " --flip d", q(in) + " " + o + " --turn 45", q(in) + " " + o + " --trim=yes",
             q(in) + " " + o + " --background 1,2,3", q(in) + " " + o + " --trim",
             q(in) + " " + o + " --trim --flip h --background 1,2,3", q(in) + " " + o + " --trim --background 1,2",
             q(in) + " " + o + " --trim --background 1,2,256", q(in) + " " + o + " --paste " + q(in),
             q(in) + " " + o + " --at 1,2", q(in) + " " + o + " --paste " + q(in) + " --at 1",
             q(in) + " " + o + " --paste " + q(in) + " --at 1,2 --scale 0",
             q(in) + " " + o + " --paste " + q(in) + " --at 1,2 --rotate x", "info", "info --frobnicate x"}) {
        // The command runs twice, because error_output() drops the exit status.
        out = error_output(bad);
        EXPECT_EQ(imgconv(bad + " 2>/dev/null"), 2) << bad;
        EXPECT_EQ(out.rfind("imgconv: ", 0), 0u) << bad << ": " << out;
        EXPECT_NE(out.find("Try 'imgconv --help'"), std::string::npos) << bad << ": " << out;
        EXPECT_FALSE(fs::exists(dir.file("o.bmp"))) << bad;
    }
}

// Options are read as getopt reads them: a short option's value attached
// or next, a long option's after '=' or next; what is not an option is
// called unknown, whatever follows it.
TEST(Imgconv, OptionsAsGetoptReadsThem) {
    TempDir dir;
    images::owned_image I;
    make(I, 6, 5, 8, 14);
    const std::string in = q(dir.file("in.bmp"));
    ASSERT_TRUE(images::bmpwrite(dir.file("in.bmp").c_str(), I));
    ASSERT_EQ(imgconv(in + " " + q(dir.file("want.pcx")) + " --flip v --depth 24"), 0);
    const std::vector<std::uint8_t> want = read_file(dir.file("want.pcx"));
    // The spellings must all give the file above, whose format came from its extension. Here
    // standard output has no name to go by, so the format is named, in either case.
    for (const char* args : {"-fpcx --flip=v --depth=24", "-f pcx --flip v --depth=24",
                                    "--format=pcx --flip=v --depth 24", "--depth 24 --format PCX --flip=v"}) {
        const std::string got = dir.file("got");
        fs::remove(got);
        std::string out;
        // Messages go to out and the picture to got, thanks to the order of the redirections; a
        // message mixed into the picture would spoil the comparison.
        EXPECT_EQ(imgconv(in + " - " + std::string(args) + " 2>&1 >" + q(got), &out), 0) << args << ": " << out;
        EXPECT_TRUE(read_file(got) == want) << args;
    }

    const std::string o = q(dir.file("o.bmp"));
    // PNG depends on how the library was built, so the expected lists of formats follow the same
    // flag.
    const std::string formats = images::kPngSupported ? "bmp, pcx or png" : "bmp or pcx";
    const struct {
        std::string args, message;
    } cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"--bogus " + in + " " + o, "unknown option '--bogus'"},
        {in + " " + o + " --bogus=1", "unknown option '--bogus'"},
        {in + " " + o + " -x", "unknown option '-x'"},
        {"-depth 8 " + in + " " + o, "unknown option '-depth'"},
        {in + " " + o + " --json", "unknown option '--json'"},
        {in + " " + o + " -f", "option '-f' needs a value"},
        {in + " " + o + " --format", "option '--format' needs a value"},
        {in + " " + o + " --format=", "invalid value '' for --format (" + formats + ")"},
        {in + " " + o + " -fxyz", "invalid value 'xyz' for -f (" + formats + ")"},
        {in + " " + o + " --help=yes", "option '--help' takes no value"},
        {in + " " + o + " --version=1", "option '--version' takes no value"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(imgconv(c.args + " 2>&1", &out), 2) << c.args;
        // The whole output is compared, so a second message or a stray line fails the case too.
        EXPECT_EQ(out, "imgconv: " + c.message + "\nTry 'imgconv --help' for more information.\n") << c.args;
        EXPECT_FALSE(fs::exists(dir.file("o.bmp"))) << c.args;
    }
}

// A format imgconv reads but does not write is named as such, by name or
// by extension, with the formats it writes; a name it does not know is
// not blamed on a format.
TEST(Imgconv, FormatsReadButNotWritten) {
    TempDir dir;
    images::owned_image I;
    make(I, 3, 2, 8, 15);
    const std::string in = q(dir.file("in.bmp")), o = q(dir.file("o.bmp"));
    ASSERT_TRUE(images::bmpwrite(dir.file("in.bmp").c_str(), I));
    const std::string writes = images::kPngSupported ? "BMP, PCX or PNG" : "BMP or PCX";
    const std::string gif = "cannot write GIF: imgconv reads GIF but writes " + writes;
    std::vector<std::pair<std::string, std::string>> cases = {
        {in + " " + q(dir.file("y.gif")), gif},
        {in + " " + q(dir.file("Y.GIF")), gif},
        {in + " " + o + " -f gif", gif},
        {in + " - --format=GIF", gif},
        {in + " " + q(dir.file("y.jpg")), images::kJpegSupported
                                              ? "cannot write JPEG: imgconv reads JPEG but writes " + writes
                                              : "cannot write JPEG: this imgconv was built without JPEG, and writes " + writes},
        {in + " " + q(dir.file("y.xyz")),
         "cannot tell the format of '" + dir.file("y.xyz") + "' by its extension: use --format " +
             (images::kPngSupported ? "bmp, pcx or png" : "bmp or pcx")},
    };
    if (!images::kPngSupported)
        cases.emplace_back(in + " " + q(dir.file("y.png")), "cannot write PNG: this imgconv was built without PNG, "
                                                            "and writes BMP or PCX");
    for (const auto& [args, message] : cases) {
        std::string out;
        EXPECT_EQ(imgconv(args + " 2>&1", &out), 2) << args;
        EXPECT_EQ(out, "imgconv: " + message + "\nTry 'imgconv --help' for more information.\n") << args;
    }
    // The input picture is the one file there may be: no refused run left an output of any name.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(Imgconv, FailedReadExitsOneWithTheLibrarysMessage) {
    TempDir dir;
    // The first bytes decide, not the extension. "hello" matches no format although the name ends
    // in .bmp, while "BM" picks the BMP reader, which then fails with its own message.
    write_file(dir.path() / "text.bmp", std::string("hello\n"));
    write_file(dir.path() / "broken.bmp", std::string("BM and nothing more"));
    write_file(dir.path() / "broken.pcx", std::string("\x0a\x05\x01", 3));
    const struct {
        std::string in, message;
    } cases[] = {
        {dir.file("missing.bmp"), dir.file("missing.bmp") + ": I can't open this file\n"},
        {dir.file("text.bmp"), dir.file("text.bmp") + ": this is not a picture I can read\n"},
        {dir.file("broken.bmp"), dir.file("broken.bmp") + ": bad file\n"},
        {dir.file("broken.pcx"), dir.file("broken.pcx") + ": bad file\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        // The command line itself is right, so the status is 1 and no hint about --help follows
        // the message.
        EXPECT_EQ(imgconv(q(c.in) + " " + q(dir.file("out.pcx")) + " 2>&1", &out), 1) << c.in;
        EXPECT_EQ(out, c.message);
        EXPECT_FALSE(fs::exists(dir.file("out.pcx")));
    }
    std::string out;
    EXPECT_EQ(imgconv("- " + q(dir.file("out.pcx")) + " <" + q(dir.file("broken.bmp")) + " 2>&1", &out), 1);
    EXPECT_EQ(out, "standard input: bad file\n");
    EXPECT_FALSE(fs::exists(dir.file("out.pcx")));
}

TEST(Imgconv, FailedWriteLeavesNoFile) {
    TempDir dir;
    images::owned_image I;
    // The picture has to be much bigger than the limit set below: 300 * 3 bytes * 200 rows are
    // 180000. Random pixels keep the PCX and PNG files large as well, as they hardly compress.
    make(I, 300, 200, 24, 2);
    const std::string in = dir.file("in.bmp");
    ASSERT_TRUE(images::bmpwrite(in.c_str(), I));

    std::string out;
    const std::string nowhere = dir.file("no/such/folder/out.bmp");
    EXPECT_EQ(imgconv(q(in) + " " + q(nowhere) + " 2>&1", &out), 1);
    EXPECT_EQ(out, nowhere + ": I can't open this file\n");

    // A file-size limit stops the write part of the way: the old file
    // stays as it was, and no scratch file is left beside it.
#ifndef _WIN32
    for (const char* name : {"old.bmp", "old.pcx", "old.png"}) {
        if (std::string(name) == "old.png" && !images::kPngSupported) continue;
        const fs::path old = dir.path() / name;
        write_file(old, std::string("the old contents"));
        out.clear();
        // Going over the limit normally kills the process with SIGXFSZ. Ignoring the signal, which
        // the program inherits from the shell, turns this into a failed write that it can report
        // and clean up after.
        EXPECT_EQ(run("sh -c \"trap '' XFSZ; ulimit -f 8; " + q(IMGCONV_BINARY) + " " + q(in) + " " + q(old.string()) +
                          "\" 2>&1",
                      &out),
                  1)
            << name;
        EXPECT_EQ(out, old.string() + ": I can't write this file\n");
        // "the old contents" is 16 bytes long, so any truncated or partly replaced file is
        // noticed.
        EXPECT_EQ(read_file(old).size(), 16u) << name;
    }
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    // The input and one old file for each format: four with PNG, three without.
    EXPECT_EQ(files, images::kPngSupported ? 4 : 3);
#endif
}

// ------------------------------------------------------------------ info

TEST(Imgconv, InfoLinesAndJson) {
    TempDir dir;
    images::owned_image I;
    make(I, 5, 3, 1, 3);
    ASSERT_TRUE(images::bmpwrite(dir.file("two.bmp").c_str(), I));
    make(I, 7, 2, 4, 4);
    ASSERT_TRUE(images::pcxwrite(dir.file("sixteen.pcx").c_str(), I));
    make(I, 9, 4, 16, 5);
    ASSERT_TRUE(images::bmpwrite(dir.file("deep.bmp").c_str(), I));
    write_file(dir.path() / "text.gif", std::string("not a picture"));
    // A GIF of one pixel with a comment block: the reader says something
    // and reads it all the same.
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255,
                                           255, '!', 0xFE, 2, 'h', 'i', 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2,
                                           0x44, 0x01, 0, ';'};
    write_file(dir.path() / "one.gif", gif);

    const std::string files = q(dir.file("two.bmp")) + " " + q(dir.file("sixteen.pcx")) + " " +
                              q(dir.file("deep.bmp")) + " " + q(dir.file("one.gif")) + " " + q(dir.file("text.gif"));
    std::string out;
    // One unreadable file makes the status 1, but the files are still reported one by one in the
    // order given.
    EXPECT_EQ(imgconv("info " + files + " 2>&1", &out), 1);
    const std::vector<std::string> expected = {
        dir.file("two.bmp") + ": bmp 5x3, 8 bits (real 1), 2 colours: ok",
        dir.file("sixteen.pcx") + ": pcx 7x2, 8 bits (real 4), 16 colours: ok",
        dir.file("deep.bmp") + ": bmp 9x4, 16 bits (real 16), no palette: ok",
        dir.file("one.gif") + ": gif 1x1, 8 bits (real 8), 256 colours: ok (info block found: movie file?)",
        dir.file("text.gif") + ": unknown: this is not a picture I can read",
    };
    EXPECT_EQ(lines(out), expected);

    out.clear();
    EXPECT_EQ(imgconv("info --json " + files + " 2>&1", &out), 1);
    const std::vector<std::string> j = lines(out);
    ASSERT_EQ(j.size(), 5u) << out;
    // A palette counts two to the power of the real depth, 0 stands for no palette, and a file
    // that can't be read has null where a number would be.
    const struct {
        const char *format, *ok, *width, *height, *bpp, *rbpp, *palette, *messages;
    } want[] = {
        {"bmp", "true", "5", "3", "8", "1", "2", "[]"},
        {"pcx", "true", "7", "2", "8", "4", "16", "[]"},
        {"bmp", "true", "9", "4", "16", "16", "0", "[]"},
        {"gif", "true", "1", "1", "8", "8", "256", "[\"info block found: movie file?\"]"},
        {"unknown", "false", "null", "null", "null", "null", "null", "[\"this is not a picture I can read\"]"},
    };
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(j[k].front(), '{');
        EXPECT_EQ(j[k].back(), '}');
        // The expected name is what stands before the first ": " of the plain line, so the names
        // used here must not contain that pair.
        EXPECT_EQ(json_value(j[k], "file"), expected[k].substr(0, expected[k].find(": ")));
        EXPECT_EQ(json_value(j[k], "format"), want[k].format) << j[k];
        EXPECT_EQ(json_value(j[k], "ok"), want[k].ok) << j[k];
        EXPECT_EQ(json_value(j[k], "width"), want[k].width) << j[k];
        EXPECT_EQ(json_value(j[k], "height"), want[k].height) << j[k];
        EXPECT_EQ(json_value(j[k], "bpp"), want[k].bpp) << j[k];
        EXPECT_EQ(json_value(j[k], "rbpp"), want[k].rbpp) << j[k];
        EXPECT_EQ(json_value(j[k], "palette"), want[k].palette) << j[k];
        EXPECT_EQ(json_value(j[k], "messages"), want[k].messages) << j[k];
    }

    // Names that need escaping, and a picture on standard input.
    const std::string odd = dir.file("a \"quoted\\\" name.bmp");
    fs::copy_file(dir.file("two.bmp"), odd);
    out.clear();
    EXPECT_EQ(imgconv("info --json " + q(odd), &out), 0);
    // In JSON the quote becomes \" and the backslash \\, and the C++ literal doubles the
    // backslashes once more.
    EXPECT_NE(out.find("a \\\"quoted\\\\\\\" name.bmp\""), std::string::npos) << out;
    out.clear();
    // The redirection gives the program no file name, so "-" stands in the report and the format
    // is found from the bytes.
    EXPECT_EQ(imgconv("info - <" + q(dir.file("sixteen.pcx")), &out), 0);
    EXPECT_EQ(out, "-: pcx 7x2, 8 bits (real 4), 16 colours: ok\n");
}

// ------------------------------------------------------------ conversions

// A picture at each real depth, written by the library as BMP, goes to
// PCX and back with the same pixels; so does one written as PCX.
TEST(Imgconv, BmpAndPcxRoundTripAtEachDepth) {
    TempDir dir;
    for (const int depth : {1, 4, 8, 16, 24}) {
        SCOPED_TRACE(depth);
        images::owned_image I;
        make(I, 13, 5, depth, static_cast<unsigned>(depth));
        const std::string bmp = dir.file("in.bmp"), pcx = dir.file("in.pcx");
        ASSERT_TRUE(images::bmpwrite(bmp.c_str(), I));
        images::owned_image B;
        ASSERT_TRUE(images::bmpread(B, bmp.c_str()));
        ASSERT_EQ(imgconv(q(bmp) + " " + q(dir.file("a.pcx"))), 0);
        ASSERT_EQ(imgconv(q(dir.file("a.pcx")) + " " + q(dir.file("b.bmp"))), 0);
        images::owned_image A, C;
        ASSERT_TRUE(images::pcxread(A, dir.file("a.pcx").c_str()));
        ASSERT_TRUE(images::bmpread(C, dir.file("b.bmp").c_str()));
        EXPECT_EQ(colours(A), colours(B));
        EXPECT_EQ(colours(C), colours(B));
        // Pictures of 16 bits become 24-bit PCX: PCX has no 5-6-5 form.
        EXPECT_EQ(A.rbpp, depth == 16 ? 24 : depth);

        // PCX 16 bits are 5-5-5 colours held at 24 bits.
        if (depth == 16) {
            make(I, 13, 5, 24, 16);
            // Setting the real depth by hand after make() gives the combination that PCX needs: 24
            // bits stored, 16 real.
            I.rbpp = 16;
        }
        ASSERT_TRUE(images::pcxwrite(pcx.c_str(), I));
        images::owned_image P;
        ASSERT_TRUE(images::pcxread(P, pcx.c_str()));
        ASSERT_EQ(imgconv(q(pcx) + " " + q(dir.file("c.bmp"))), 0);
        ASSERT_EQ(imgconv(q(dir.file("c.bmp")) + " " + q(dir.file("d.pcx"))), 0);
        images::owned_image D, E;
        ASSERT_TRUE(images::bmpread(D, dir.file("c.bmp").c_str()));
        ASSERT_TRUE(images::pcxread(E, dir.file("d.pcx").c_str()));
        EXPECT_EQ(colours(D), colours(P));
        EXPECT_EQ(colours(E), colours(P));
    }
}

// Every corpus file the library reads goes through each format imgconv
// writes with the same pixels.
TEST(Imgconv, CorpusFilesConvertAndComeBack) {
    KORVEL_NEED_CORPUS("bmp");
    TempDir dir;
    testing_util::Messages quiet;
    std::vector<std::string> formats = {"bmp", "pcx"};
    if (images::kPngSupported) formats.push_back("png");
    int converted = 0;
    for (const char* sub : {"bmp", "pcx", "gif"}) {
        const fs::path root = testing_util::corpus(sub);
        if (root.empty()) continue;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            // The .tsv files lying in the corpus are not pictures.
            if (!e.is_regular_file() || e.path().extension() == ".tsv") continue;
            const std::string f = e.path().string();
            images::owned_image I;
            // A file the library refuses is passed over, so the count at the end makes sure that
            // not everything was.
            if (!load(I, f)) continue;
            SCOPED_TRACE(f);
            const std::vector<std::uint32_t> want = colours(I);
            // One run of the shell a file, through every format in turn
            // and back to BMP: each written once and read once.
            std::vector<std::string> chain = {f};
            for (const std::string& fmt : formats) chain.push_back(dir.file("to." + fmt));
            chain.push_back(dir.file("back.bmp"));
            std::string script;
            // Each output is the next command's input, for example file, to.bmp, to.pcx, to.png,
            // back.bmp. A colour lost in one step therefore also shows in the steps after it.
            for (std::size_t k = 1; k < chain.size(); ++k)
                script += q(IMGCONV_BINARY) + " " + q(chain[k - 1]) + " " + q(chain[k]) + " && ";
            std::string out;
            // The closing "true" completes the last "&&", and the braces make 2>&1 cover the whole
            // chain.
            ASSERT_EQ(run("{ " + script + "true; } 2>&1", &out), 0) << out;
            for (std::size_t k = 1; k < chain.size(); ++k) {
                images::owned_image J;
                ASSERT_TRUE(load(J, chain[k])) << chain[k];
                EXPECT_EQ(J.X, I.X);
                EXPECT_EQ(J.Y, I.Y);
                // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures.
                EXPECT_TRUE(colours(J) == want) << chain[k];
            }
            ++converted;
        }
    }
    // Without this the test would pass on a corpus in which nothing could be read.
    EXPECT_GT(converted, 0);
}

// Standard input and output: the same bytes as with files.
TEST(Imgconv, StandardInputAndOutput) {
    TempDir dir;
    images::owned_image I;
    make(I, 31, 17, 8, 6);
    const std::string in = dir.file("in.bmp");
    ASSERT_TRUE(images::bmpwrite(in.c_str(), I));
    ASSERT_EQ(imgconv(q(in) + " " + q(dir.file("file.pcx")) + " --flip v"), 0);
    ASSERT_EQ(imgconv("- - --flip v --format pcx <" + q(in) + " >" + q(dir.file("pipe.pcx"))), 0);
    // With ">" the program writes to a file, in which it could move back; through cat it gets a
    // pipe, which can only be written forwards.
    ASSERT_EQ(imgconv("-f pcx --flip v - - <" + q(in) + " | cat >" + q(dir.file("cat.pcx"))), 0);
    EXPECT_EQ(read_file(dir.file("pipe.pcx")), read_file(dir.file("file.pcx")));
    EXPECT_EQ(read_file(dir.file("cat.pcx")), read_file(dir.file("file.pcx")));
    // "back" has no extension, so the format has to come from the option.
    ASSERT_EQ(imgconv(q(dir.file("file.pcx")) + " " + q(dir.file("back")) + " --format=bmp"), 0);
    ASSERT_EQ(imgconv("- - --format BMP <" + q(dir.file("file.pcx")) + " >" + q(dir.file("back.bmp"))), 0);
    EXPECT_EQ(read_file(dir.file("back.bmp")), read_file(dir.file("back")));
#ifndef _WIN32
    std::string out;
    // /dev/full accepts being opened but fails writes as a full disk does, so the error appears
    // only while writing.
    EXPECT_EQ(imgconv(q(in) + " - --format pcx 2>&1 >/dev/full", &out), 1);
    EXPECT_EQ(out, "standard output: I can't write this file\n");
#endif
    // No scratch file is left in the temporary folder: a folder of this
    // test's own, since tests running beside it come and go in the system's.
    const std::string scratch = dir.file("tmp");
    fs::create_directory(scratch);
    // TMPDIR is set for this one command only, so scratch files made through it would land in the
    // empty folder.
    ASSERT_EQ(run("TMPDIR=" + q(scratch) + " " + q(IMGCONV_BINARY) + " - - --format bmp <" + q(in) + " >/dev/null"), 0);
    EXPECT_TRUE(fs::is_empty(scratch));
}

// ------------------------------------------------------------ operations

struct OpCase {
    const char* args;
    // 0 stands for the picture with a border; other values are the real depth of a freshly made
    // source.
    int source_depth;
    // Does the same work in place with library calls, and returns false if one of them fails.
    std::function<bool(images::image&)> library;
};

bool conv(images::image& I, short request) { return images::imageconv(I, I, request) != 0; }

// Each operation gives the picture its library call gives, file for file.
TEST(Imgconv, OperationsAreTheLibraryCalls) {
    TempDir dir;
    testing_util::Messages quiet;
    images::owned_image P;
    make(P, 6, 4, 24, 7);
    const std::string paste = dir.file("p.bmp");
    ASSERT_TRUE(images::bmpwrite(paste.c_str(), P));
    const std::string bordered = dir.file("framed.bmp");
    {
        images::owned_image F;
        make(F, 19, 11, 24, 8);
        // The frame leaves columns 3 to 15 and rows 2 to 8, a box of 13 by 7 pixels. Its margins
        // differ from side to side, so a mix-up of edges would change the result.
        for (short y = 0; y < F.Y; ++y)
            for (int x = 0; x < F.X; ++x)
                if (y < 2 || y > 8 || x < 3 || x > 15) F.Row(y)[x] = images::pal3(1, 2, 3);
        ASSERT_TRUE(images::bmpwrite(bordered.c_str(), F));
    }
    // A 16-bit picture to paste into 16-bit ones.
    make(P, 5, 3, 16, 13);
    const std::string paste16 = dir.file("p16.bmp");
    ASSERT_TRUE(images::bmpwrite(paste16.c_str(), P));
    auto paste_call = [&](images::image& I, images::xy at, images::xy scale, double degrees,
                          const std::string& file = {}) {
        images::owned_image S;
        if (!images::bmpread(S, (file.empty() ? paste : file).c_str())) return false;
        // The pasted picture is brought to 24 bits first, as 5-6-5 pixels can't be mixed with
        // 8-bit colours.
        if (S.bpp == 16 && !conv(S, 24)) return false;
        // The rotation goes in as a unit vector, the cosine and sine of the angle, so 90 degrees
        // are about (0, 1).
        const double a = degrees * std::numbers::pi / 180;
        return I.Add(S, at, scale, images::xy(std::cos(a), std::sin(a)), 0, nullptr, 0) != 0;
    };
    const std::string p = q(paste), p16 = q(paste16);
    // The calls spell out intermediate steps, since a detour through 24 bits can change the
    // result. Getting to 8 bits from 16 goes through 24, while --depth 4 and --reduce bw work on
    // an 8-bit source directly.
    const OpCase cases[] = {
        {"--depth 24", 8, [](images::image& I) { return conv(I, 24); }},
        {"--depth 16", 24, [](images::image& I) { return conv(I, 16); }},
        {"--depth 16", 8, [](images::image& I) { return conv(I, 24) && conv(I, 16); }},
        {"--depth 8", 24, [](images::image& I) { return conv(I, 8); }},
        {"--depth 8", 16, [](images::image& I) { return conv(I, 24) && conv(I, 8); }},
        {"--depth 4", 24, [](images::image& I) { return conv(I, 68); }},
        {"--depth 4", 8, [](images::image& I) { return conv(I, 68); }},
        {"--depth 1", 24, [](images::image& I) { return conv(I, 65); }},
        {"--depth 1", 4, [](images::image& I) { return conv(I, 65); }},
        {"--reduce cube", 24, [](images::image& I) { return conv(I, 8); }},
        {"--reduce cube", 8, [](images::image& I) { return conv(I, 24) && conv(I, 8); }},
        {"--reduce dither", 24, [](images::image& I) { return conv(I, 1329); }},
        {"--reduce bw", 8, [](images::image& I) { return conv(I, 65); }},
        {"--reduce 16", 24, [](images::image& I) { return conv(I, 68); }},
        {"--reduce checkerboard", 24, [](images::image& I) { return conv(I, 100); }},
        {"--reduce checkerboard", 16, [](images::image& I) { return conv(I, 24) && conv(I, 100); }},
        {"--flip h", 24, [](images::image& I) { return I.lrflip(), true; }},
        {"--flip h", 1, [](images::image& I) { return I.lrflip(), true; }},
        {"--flip v", 16, [](images::image& I) { return I.tbflip(), true; }},
        // 16-bit pictures are flipped and turned at 24 bits and come back.
        {"--flip h", 16, [](images::image& I) { return conv(I, 24) && (I.lrflip(), true) && conv(I, 16); }},
        {"--turn 270", 16,
         [](images::image& I) { return conv(I, 24) && I.r90deg() && I.r90deg() && I.r90deg() && conv(I, 16); }},
        {"--turn 90", 8, [](images::image& I) { return I.r90deg() != 0; }},
        {"--turn 180", 24, [](images::image& I) { return I.r90deg() && I.r90deg(); }},
        {"--turn 270", 4, [](images::image& I) { return I.r90deg() && I.r90deg() && I.r90deg(); }},
        {"--trim --background 3,2,1", 0,
         [](images::image& I) {
             // The option gives red, green, blue and pal4 takes blue first, so 3,2,1 on the
             // command line is the frame's colour (1, 2, 3) here.
             I.bkgd = images::pal4(1, 2, 3, 0);
             return I.trim() != 0;
         }},
        {"--trim --background=0,0,0", 0,  // the box is the whole picture
         [](images::image& I) {
             I.bkgd = images::pal4(0, 0, 0, 0);
             // The result of trim() is ignored: with nothing to cut away, the picture is still
             // expected to be written.
             return I.trim(), true;
         }},
        {"--depth 24 --paste P --at 2,3", 8,
         [&](images::image& I) { return conv(I, 24) && paste_call(I, {2, 3}, {1, 1}, 0); }},
        {"--paste P --at -1.5,2 --scale 2,-1.5 --rotate 30", 24,
         [&](images::image& I) { return paste_call(I, {-1.5, 2}, {2, -1.5}, 30); }},
        {"--paste P --at 9,0 --rotate 90 --scale 2", 24,
         [&](images::image& I) { return paste_call(I, {9, 0}, {2, 2}, 90); }},
        // Into 8 bits, or a 24-bit picture into one of 4 bits: at 24 bits.
        {"--paste P --at 2,3", 8, [&](images::image& I) { return conv(I, 24) && paste_call(I, {2, 3}, {1, 1}, 0); }},
        {"--paste P --at -2,1 --scale 2", 4,
         [&](images::image& I) { return conv(I, 24) && paste_call(I, {-2, 1}, {2, 2}, 0); }},
        // 16 bits into 16 bits, by way of 24 and back.
        {"--paste Q --at 1,2 --rotate 90", 16,
         [&](images::image& I) { return conv(I, 24) && paste_call(I, {1, 2}, {1, 1}, 90, paste16) && conv(I, 16); }},
        {"--turn 90 --flip h --depth 8", 24,
         [](images::image& I) { return I.r90deg() && (I.lrflip(), true) && conv(I, 8); }},
    };
    for (const OpCase& c : cases) {
        std::string args = c.args;
        // The letter stands for a path known only at run time. The blanks around it keep the
        // search from hitting a P inside another word, and at + 1 leaves the leading blank in
        // place.
        if (const auto at = args.find(" P "); at != std::string::npos) args.replace(at + 1, 1, p);
        if (const auto at = args.find(" Q "); at != std::string::npos) args.replace(at + 1, 1, p16);
        SCOPED_TRACE(args + ", from " + std::to_string(c.source_depth) + " bits");
        std::string in = bordered;
        if (c.source_depth) {
            images::owned_image S;
            make(S, 17, 9, c.source_depth, 9);
            in = dir.file("in.bmp");
            ASSERT_TRUE(images::bmpwrite(in.c_str(), S));
        }
        images::owned_image I;
        ASSERT_TRUE(images::bmpread(I, in.c_str()));
        // The library starts from the file as read back, just as the program does, and not from
        // the picture in memory.
        ASSERT_TRUE(c.library(I));
        // imgconv writes zeros past each row's pixels, where some
        // operations leave what memory held.
        const int used = (I.X * I.bpp + 7) / 8;
        // At 17 pixels of 24 bits a row uses 51 of its 52 bytes, so one byte is cleared; without
        // this the files could differ where no pixel is.
        for (short y = 0; y < I.Y; ++y) std::fill(I.row(y) + used, I.row(y) + I.LL, 0);
        const std::string want = dir.file("want.bmp"), got = dir.file("got.bmp");
        ASSERT_TRUE(images::bmpwrite(want.c_str(), I));
        std::string out;
        ASSERT_EQ(imgconv(q(in) + " " + q(got) + " " + args + " 2>&1", &out), 0) << out;
        // A successful conversion says nothing on either stream.
        EXPECT_EQ(out, "");
        const std::vector<std::uint8_t> g = read_file(got), w = read_file(want);
        EXPECT_EQ(g.size(), w.size());
        // If one file were just the beginning of the other, the mismatch would sit at the end of
        // the shorter one, so the sizes are compared as well.
        const auto diff = std::mismatch(g.begin(), g.end(), w.begin(), w.end());
        EXPECT_TRUE(diff.first == g.end()) << "the files differ from byte " << (diff.first - g.begin());
    }
}

TEST(Imgconv, OperationsTheLibraryRefuses) {
    TempDir dir;
    images::owned_image I;
    make(I, 5, 4, 16, 10);
    const std::string deep = dir.file("deep.bmp"), o = q(dir.file("o.bmp"));
    ASSERT_TRUE(images::bmpwrite(deep.c_str(), I));
    make(I, 5, 4, 24, 11);
    const std::string rgb = dir.file("rgb.bmp");
    ASSERT_TRUE(images::bmpwrite(rgb.c_str(), I));
    make(I, 5, 4, 8, 12);
    const std::string pal = dir.file("pal.bmp");
    ASSERT_TRUE(images::bmpwrite(pal.c_str(), I));
    // These command lines are well formed and fail only because of the pictures they name, hence
    // status 1. Pasting 16 bits into 16 bits is not among them, since that works.
    const struct {
        std::string args, message;
    } cases[] = {
        {q(deep) + " " + o + " --trim --background 0,0,0", "imgconv: --trim: only 8- and 24-bit pictures"},
        // The library holds 16-bit colours as 5-6-5 fields, which are not
        // pasted among 8-bit colours.
        {q(deep) + " " + o + " --paste " + q(rgb) + " --at 0,0", "imgconv: --paste: pictures of 16 bits"},
        {q(rgb) + " " + o + " --paste " + q(deep) + " --at 0,0", "imgconv: --paste: pictures of 16 bits"},
        {q(pal) + " " + o + " --paste " + q(deep) + " --at 0,0", "imgconv: --paste: pictures of 16 bits"},
        {q(rgb) + " " + o + " --paste " + q(dir.file("none.bmp")) + " --at 0,0",
         dir.file("none.bmp") + ": I can't open this file\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(imgconv(c.args + " 2>&1", &out), 1) << c.args;
        // Only the start is compared, which leaves the wording after it free.
        EXPECT_EQ(out.rfind(c.message, 0), 0u) << c.args << ": " << out;
        EXPECT_FALSE(fs::exists(dir.file("o.bmp")));
    }
}

// ------------------------------------------------- manual and completion

std::string source(const std::string& rel) { return std::string(KORVEL_SOURCE_DIR) + "/" + rel; }

// The options a program's --help names, as "--name".
std::vector<std::string> help_options(const std::string& help) {
    std::vector<std::string> v;
    for (std::size_t at = 0; (at = help.find("--", at)) != std::string::npos;) {
        std::size_t e = at + 2;
        while (e < help.size() && (std::isalnum(static_cast<unsigned char>(help[e])) || help[e] == '-')) ++e;
        // A bare "--" names no option and is dropped. A name stops at the first character that is
        // neither a letter, a digit nor '-', so "--format=bmp" gives "--format"; repeats are kept.
        if (e > at + 2) v.push_back(help.substr(at, e - at));
        at = e;
    }
    return v;
}

TEST(Imgconv, ManualPagesRenderAndNameEveryOption) {
    if (run("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff not installed: skipped";
    const struct {
        std::string page, help_command;
    } pages[] = {
        {source("docs/imgconv.1"), q(IMGCONV_BINARY) + " --help"},
        {source("docs/korvel.1"), q(KORVEL_BINARY) + " --help"},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        std::string out;
        // With -z groff formats the page without printing it, and -ww turns on its warnings, so
        // any output at all is a complaint about the page.
        EXPECT_EQ(run("groff -man -Tutf8 -ww -z " + q(p.page) + " 2>&1", &out), 0);
        EXPECT_EQ(out, "");
        std::string help, page;
        ASSERT_EQ(run(p.help_command + " 2>/dev/null", &help), 0);
        // The -P options tell the terminal driver to leave out colour codes, overstriking and
        // underlining, which would otherwise split the option names being searched for.
        ASSERT_EQ(run("groff -man -Tutf8 -P-cbou " + q(p.page) + " 2>/dev/null", &page), 0);
        for (const std::string& opt : help_options(help))
            EXPECT_NE(page.find(opt), std::string::npos) << opt << " is not in the manual page";
    }
}

TEST(Imgconv, BashCompletionsParseAndOfferEveryOption) {
    if (run("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash not installed: skipped";
    for (const char* name : {"imgconv", "korvel"}) {
        std::string out;
        // bash -n only parses the script, so syntax errors are found without running it.
        EXPECT_EQ(run("bash -n " + q(source(std::string("completions/") + name)) + " 2>&1", &out), 0) << out;
    }
    // What completing the last of words offers, one a line.
    auto complete = [](const std::string& words) {
        std::string out;
        // This sets up by hand what bash provides while completing: the words typed so far and the
        // index of the last one. The words sit inside a single-quoted script, so they must not
        // contain a single quote, and "" makes an empty last word.
        run("bash -c '. " + source("completions/imgconv") + "; COMP_WORDS=(" + words +
                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _imgconv; printf \"%s\\n\" \"${COMPREPLY[@]}\"' 2>&1",
            &out);
        return out;
    };
    // An operation's values, and the formats after -f or --format, the
    // value next, after '=' (one word or three) or attached.
    const struct {
        const char *words, *offered;
    } cases[] = {
        {"imgconv a.bmp b.pcx --reduce \"\"", "cube\ndither\nbw\n16\ncheckerboard\n"},
        {"imgconv a.bmp b.pcx --depth = 1", "1\n16\n"},
        {"imgconv a.bmp b.pcx --turn =", "90\n180\n270\n"},
        {"imgconv a.bmp - -f \"\"", "bmp\npcx\npng\n"},
        {"imgconv a.bmp - --format p", "pcx\npng\n"},
        {"imgconv a.bmp - --format = b", "bmp\n"},
        {"imgconv a.bmp - --format=p", "--format=pcx\n--format=png\n"},
        {"imgconv a.bmp - -fp", "-fpcx\n-fpng\n"},
        {"imgconv a.bmp b.pcx --trim \"\"", "--background\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(complete(c.words), c.offered) << c.words;

    // Every option --help names is offered.
    std::string help;
    ASSERT_EQ(run(q(IMGCONV_BINARY) + " --help", &help), 0);
    // The two commands take different options, so their offers are joined before the search; the
    // format given first checks that a finished value does not get in the way.
    const std::string offered = complete("imgconv a.bmp b.pcx --format = bmp --") + complete("imgconv info --");
    // The newline in the search makes the name match to its end, so an option can't pass as the
    // beginning of a longer one.
    for (const std::string& opt : help_options(help))
        EXPECT_NE(offered.find(opt + "\n"), std::string::npos) << opt << " is not completed";
}

// The help is paragraphs separated by single blank lines, each heading
// after one, the exit status its own, in lines a terminal holds.
TEST(Imgconv, HelpIsInParagraphs) {
    std::string help;
    ASSERT_EQ(imgconv("--help", &help), 0);
    const std::vector<std::string> l = lines(help);
    ASSERT_GT(l.size(), 2u);
    EXPECT_FALSE(l.back().empty());
    int headings = 0;
    // Starts at the second line because each step looks at the one before.
    for (std::size_t k = 1; k < l.size(); ++k) {
        // 79 characters leave the last column of an 80-column terminal free, so no line wraps.
        EXPECT_LE(l[k].size(), 79u) << l[k];
        EXPECT_FALSE(l[k].empty() && l[k - 1].empty()) << "two blank lines before line " << k;
        // A heading is a line that starts in the first column and ends with a colon. The test for
        // an empty line comes first because front and back characters exist only in a line with
        // text.
        if (!l[k].empty() && l[k][0] != ' ' && l[k].back() == ':') {
            ++headings;
            EXPECT_TRUE(l[k - 1].empty()) << l[k] << " does not start a paragraph";
        }
    }
    EXPECT_GE(headings, 3);  // options, operations, exit status
    EXPECT_NE(help.find("\n\nExit status:\n"), std::string::npos);
}

}  // namespace
