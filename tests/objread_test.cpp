// The OBJ reader: hand-made meshes, text across the reader's blocks, and
// every corpus mesh against a plain line-by-line reading written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "meshscan.h"
#include "objread.h"
#include "testing.h"

using testing_util::TempDir;

namespace {

using Polys = std::vector<std::vector<std::uint32_t>>;

// Unpacks the flat corner array into one vector for each polygon, taking corners from first(i) up
// to but not including last(i). Nested vectors compare by value, and gtest can print the ones that
// differ.
Polys polys(const uv::Polygons& p) {
    Polys out;
    for (std::size_t i = 0; i < p.size(); ++i)
        out.emplace_back(p.corner.begin() + p.first(i), p.corner.begin() + p.last(i));
    return out;
}

// Compares raw bytes, so a counter added to MeshCounts is covered without a change here. This
// holds only while the struct has no padding, since padding bytes need not be equal.
bool same_counts(const uv::MeshCounts& a, const uv::MeshCounts& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string describe(const uv::MeshCounts& c) {
    char s[300];
    std::snprintf(s, sizeof s,
                  "v %llu vt %llu | f %llu without %llu bad %llu few %llu | l %llu without %llu bad %llu few %llu",
                  (unsigned long long)c.v_lines, (unsigned long long)c.vt_lines, (unsigned long long)c.faces,
                  (unsigned long long)c.faces_without_uv, (unsigned long long)c.faces_bad_uv,
                  (unsigned long long)c.faces_too_few, (unsigned long long)c.lines,
                  (unsigned long long)c.lines_without_uv, (unsigned long long)c.lines_bad_uv,
                  (unsigned long long)c.lines_too_few);
    return s;
}

// Whole meshes equal, NaN texture coordinates included.
void expect_same(const uv::Mesh& got, const uv::Mesh& want, const std::string& what) {
    // The sizes must match before the memcmp below, which would otherwise read past the shorter
    // array. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(got.vt.size(), want.vt.size()) << what;
    // data() of an empty vector may be null, and memcmp must not be given a null pointer even for
    // zero bytes.
    if (!got.vt.empty()) {
        // Bytes are compared because NaN is unequal to itself under ==. This also tells -0 from 0,
        // and needs both readers to store the same NaN bit pattern.
        EXPECT_EQ(std::memcmp(got.vt.data(), want.vt.data(), got.vt.size() * sizeof(uv::UV)), 0) << what;
    }
    EXPECT_EQ(polys(got.faces), polys(want.faces)) << what;
    EXPECT_EQ(polys(got.lines), polys(want.lines)) << what;
    EXPECT_TRUE(same_counts(got.counts, want.counts))
        << what << "\n got  " << describe(got.counts) << "\n want " << describe(want.counts);
}

uv::Mesh from_text(const std::string& text) {
    uv::Mesh m;
    // The span carries an explicit length, so zero bytes inside the text reach the reader. EXPECT
    // is used because ASSERT cannot return from a function that gives back a value.
    EXPECT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), m), uv::ReadResult::ok);
    return m;
}

// The same text through a file, and through a pipe (read once, no rewind).
void expect_file_and_pipe_agree(const std::string& text, const uv::Mesh& want, const std::string& what) {
    TempDir dir;
    testing_util::write_file(dir.path() / "m.obj", text);
    std::FILE* f = std::fopen(dir.file("m.obj").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uv::Mesh m;
    EXPECT_EQ(uv::read_obj(f, m), uv::ReadResult::ok);
    std::fclose(f);
    expect_same(m, want, what + " (file)");
    std::FILE* p = popen(("cat '" + dir.file("m.obj") + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    // A second, empty mesh is used so that nothing left by the file read can hide a corner or
    // count the pipe read dropped.
    uv::Mesh once;
    EXPECT_EQ(uv::read_obj(p, once), uv::ReadResult::ok);
    pclose(p);
    expect_same(once, want, what + " (pipe)");
}

// c is one of the bytes of set (never the zero byte).
bool in(const char* set, char c) { return c != '\0' && std::strchr(set, c); }

// A plain reading of the rules in objread.h, line by line, for comparison.
uv::Mesh reference(const std::string& text) {
    // Works in three stages: split the text into lines, join continued lines and judge each
    // polygon in finish(), then drop polygons whose indices are still past the last vt line.
    // Positions are not parsed and v lines are only counted, so comparisons with this mesh say
    // nothing of positions or names.
    uv::Mesh m;
    std::vector<std::string> lines;
    // A final line break adds no empty line at the end: for "a\n" the position becomes 2, the text
    // size, and the loop stops with one line, as it does for "a".
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    bool open = false, face = false;
    std::string poly;
    // Judges the polygon collected in poly and closes it. It does nothing when none is open, so it
    // can be called before any line and again at the end of the text without counting a polygon
    // twice.
    auto finish = [&] {
        if (!open) return;
        open = false;
        auto& c = m.counts;
        ++(face ? c.faces : c.lines);
        std::vector<std::uint32_t> kept;
        bool without = false, bad = false;
        std::size_t corners = 0;
        // The comment is cut off only after joining, so a '#' on any joined line hides everything
        // that follows it. Without a '#', find gives npos and substr keeps the whole text.
        const std::string body = poly.substr(0, poly.find('#'));
        std::size_t i = 0;
        while (i < body.size()) {
            if (in(" \t\r\v\f\\", body[i])) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < body.size() && !in(" \t\r\v\f\\", body[j])) ++j;
            const std::string token = body.substr(i, j - i);
            i = j;
            ++corners;
            const std::size_t slash = token.find('/');
            // Takes what lies between the first and second slash. In "1/4/1" the slashes are at 1
            // and 3, so one character, "4", is taken. In "1/4" there is no second slash and the
            // huge length is clipped to the end of the token. "1//1" and "3/" both give an empty
            // string.
            const std::string vt = slash == std::string::npos ? "" : token.substr(slash + 1, token.find('/', slash + 1) - slash - 1);
            // No corner is stored here, so kept falls short of corners. That does no harm, because
            // a polygon with this flag set is never stored.
            if (vt.empty()) {
                without = true;
                continue;
            }
            long long value = 0;
            std::size_t digits = 0, k = (vt[0] == '-' || vt[0] == '+') ? 1 : 0;
            // The value is capped at 2^40 after every digit, so a long run of digits cannot
            // overflow, yet stays above the 32-bit limit checked below. Leading zeros count as
            // digits but leave the value alone, so "0003" is 3.
            for (; k < vt.size() && vt[k] >= '0' && vt[k] <= '9'; ++k, ++digits) value = std::min(value * 10 + (vt[k] - '0'), 1LL << 40);
            // A negative index counts back from the vt lines read so far: after four of them, -1
            // gives 4 - 1 + 1 = 4 and -5 gives 0, which the next check rejects.
            if (vt[0] == '-') value = static_cast<long long>(m.vt.size()) - value + 1;
            // A lone sign has no digits, "2x" stops before its end, and the length limit applies
            // to the whole corner, slashes included. A positive index beyond the current vt count
            // is not bad yet, since the vt line may still follow.
            if (digits == 0 || k != vt.size() || token.size() > uv::kMaxCorner || value < 1 || value > 0xFFFFFFFFLL)
                bad = true;
            kept.push_back(static_cast<std::uint32_t>(value - 1));  // checked against the final count below
        }
        // Each polygon lands in one place only, and the order decides which: too few corners comes
        // first, then a missing index, then a bad one. "f 1 2" is therefore counted as too few,
        // although both its corners lack a texture index.
        if (corners < (face ? 3u : 2u))
            ++(face ? c.faces_too_few : c.lines_too_few);
        else if (without)
            ++(face ? c.faces_without_uv : c.lines_without_uv);
        else if (bad)
            ++(face ? c.faces_bad_uv : c.lines_bad_uv);
        else {
            uv::Polygons& p = face ? m.faces : m.lines;
            p.corner.insert(p.corner.end(), kept.begin(), kept.end());
            // end holds the running corner total after each polygon: a triangle followed by a quad
            // gives 3 and 7. The corners must be appended before this is taken.
            p.end.push_back(static_cast<std::uint32_t>(p.corner.size()));
        }
    };
    bool continued = false;
    for (const std::string& L : lines) {
        // Only the first two bytes count, with no blanks before them and no check of what follows,
        // so "vtx 0.5 0.5" is a vt line while " vt 0.5 0.5" is not.
        const bool vt = L.size() >= 2 && L[0] == 'v' && L[1] == 't';
        std::string body = L;
        // The carriage return has to go first, or a line ending in "\\\r\n" would not be seen as
        // continued.
        if (!body.empty() && body.back() == '\r') body.pop_back();
        const bool backslash = !body.empty() && body.back() == '\\';
        // While a polygon is continued, whatever comes next belongs to it, even an empty line or
        // one that starts with "f". Only a vt line breaks in.
        if (continued && !vt) {
            poly += " " + L;
            // Once a '#' has appeared in the joined text, a trailing backslash is part of the
            // comment and continues nothing, so the following line is read on its own.
            continued = backslash && poly.find('#') == std::string::npos;
            if (!continued) finish();
            continue;
        }
        // This must run before a vt line is added, because finish() resolves negative indices
        // against the current size of m.vt. A face cut short by a vt line is thus judged by the vt
        // lines before it.
        finish();
        continued = false;
        if (vt) {
            ++m.counts.vt_lines;
            double uv[2] = {NAN, NAN};
            // Numbers are read from the first 255 bytes of the line only. Since sscanf stops at a
            // zero byte, "vt 1\0 0" yields one number.
            const std::string head = L.substr(0, 255);
            const int got = std::sscanf(head.c_str() + 2, "%lf%lf", &uv[0], &uv[1]);
            // One number means v is 0. None at all, including the EOF result of a bare "vt", makes
            // both NaN, and the entry is still stored so that later vt lines keep their numbers.
            if (got == 1) uv[1] = 0;
            if (got < 1) uv[0] = uv[1] = NAN;
            m.vt.push_back({uv[0], uv[1]});
            continue;
        }
        // A keyword is one letter followed by a blank, a backslash, a '#' or the end of the line,
        // which rules out "vn", "fo" and "usemtl". At offset 254 a letter counts only if it ends
        // the line, as the byte after it would be past the first 255.
        const std::size_t k = L.find_first_not_of(" \t");
        // The keyword and the byte after it within the first 255 bytes.
        if (k == std::string::npos || k >= 255 || !in("vfl", L[k]) || (k + 1 >= 255 && k + 1 < L.size()) ||
            (k + 1 < L.size() && !in(" \t\r\v\f\\#", L[k + 1])))
            continue;
        if (L[k] == 'v') {
            ++m.counts.v_lines;
            continue;
        }
        open = true;
        face = L[k] == 'f';
        poly = L.substr(k + 1);
        continued = backslash && poly.find('#') == std::string::npos;
        if (!continued) finish();
    }
    // Counts a polygon still waiting for its continuation when the text ends.
    finish();
    // Forward references past the last vt line.
    for (bool face_set : {true, false}) {
        uv::Polygons& p = face_set ? m.faces : m.lines;
        // The kept polygons are copied into a new set because dropping one shifts every later end
        // offset. The totals stay as they are; only the bad count grows.
        uv::Polygons keep;
        for (std::size_t i = 0; i < p.size(); ++i) {
            bool exists = true;
            // By now m.vt.size() is final. With three vt lines in all, "f 1/4 1/1 1/2" was stored
            // with corner 3, and 3 < 3 fails, so the face is dropped here.
            for (auto k = p.first(i); k < p.last(i); ++k) exists = exists && p.corner[k] < m.vt.size();
            if (!exists) {
                ++(face_set ? m.counts.faces_bad_uv : m.counts.lines_bad_uv);
                continue;
            }
            keep.corner.insert(keep.corner.end(), p.corner.begin() + p.first(i), p.corner.begin() + p.last(i));
            keep.end.push_back(static_cast<std::uint32_t>(keep.corner.size()));
        }
        p = keep;
    }
    return m;
}

struct Case {
    const char* name;
    std::string text;
    // Expected corners are zero-based indices into vt, one less than the numbers written in the
    // text.
    Polys faces, lines;
    uv::MeshCounts counts;
};

// f and l count every polygon line, kept or not, so the kept faces number f minus the three
// reasons that follow it. The polyline figures default to zero for texts without any.
uv::MeshCounts counts(std::uint64_t v, std::uint64_t vt, std::uint64_t f, std::uint64_t f_without, std::uint64_t f_bad,
                      std::uint64_t f_few, std::uint64_t l = 0, std::uint64_t l_without = 0, std::uint64_t l_bad = 0,
                      std::uint64_t l_few = 0) {
    uv::MeshCounts c;
    c.v_lines = v, c.vt_lines = vt, c.faces = f, c.faces_without_uv = f_without, c.faces_bad_uv = f_bad;
    c.faces_too_few = f_few, c.lines = l, c.lines_without_uv = l_without, c.lines_bad_uv = l_bad, c.lines_too_few = l_few;
    return c;
}

// An array, not a pointer, so that sizeof gives the length with the zero bytes included. The third
// line is a face whose last index is a zero byte and so bad; the last two lines begin with bytes
// that are neither blanks nor keywords and are skipped.
const char kOdd[] = "vt 0 0\nvt 1\0 0\nf 1/1 2/2 1/\0\n\xff\xfe f 1/1\n\0f 1/1 2/2 3/3\n";
const std::string kFourVt = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";

std::vector<Case> cases() {
    // Two cases worth tracing. With three vt lines, "f 1/-3 1/-1 1/2" gives 3 - 3 + 1 = 1, then 3,
    // then 2, or {0, 2, 1} counted from zero. In the length case the first long corner has
    // kMaxCorner + 2 bytes and is bad, while the second has exactly kMaxCorner and is kept.
    return {
        {"index forms", kFourVt + "v 0 0 0\nf 1/1 2/2 3/3\nf 1/4/1 2/3/1 3/2/1 4/1/1\n", {{0, 1, 2}, {3, 2, 1, 0}}, {}, counts(1, 4, 2, 0, 0, 0)},
        {"faces without texture coordinates", kFourVt + "f 1 2 3\nf 1//1 2//1 3//1\nf 1/1 2/2 3/\nf 1/1 2/2 3\n", {}, {}, counts(0, 4, 4, 4, 0, 0)},
        {"negative indices count back from the face", "vt 0 0\nvt 1 0\nf -2/-2 -1/-1 1/1\nvt 1 1\nf 1/-3 1/-1 1/2\n", {{0, 1, 0}, {0, 2, 1}}, {}, counts(0, 3, 2, 0, 0, 0)},
        {"forward references", "f 1/3 1/1 1/2\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/4 1/1 1/2\n", {{2, 0, 1}}, {}, counts(0, 3, 2, 0, 1, 0)},
        {"indices that name nothing", kFourVt + "f 1/0 1/1 1/2\nf 1/5 1/1 1/2\nf 1/-5 1/1 1/2\nf 1/x 1/1 1/2\nf 1/2x 1/1 1/2\nf 1/- 1/1 1/2\nf 1/+2 1/1 1/3\n", {{1, 0, 2}}, {}, counts(0, 4, 7, 0, 6, 0)},
        {"overflowing indices", kFourVt + "f 1/4294967297 1/1 1/2\nf 1/99999999999999999999999999 1/1 1/2\nf 1/-4294967297 1/1 1/2\nf 1/0000000000000000000000003 1/1 1/2\n", {{2, 0, 1}}, {}, counts(0, 4, 4, 0, 3, 0)},
        {"too few corners", kFourVt + "f\nf 1/1\nf 1/1 2/2\nl 1/1\nl\nl 1/1 2/2\n", {}, {{0, 1}}, counts(0, 4, 3, 0, 0, 3, 3, 0, 0, 2)},
        {"too few wins over missing", kFourVt + "f 1 2\nf 1/9 2/1\n", {}, {}, counts(0, 4, 2, 0, 0, 2)},
        {"polylines", kFourVt + "l 1/1 2/2 3/3 4/4\nl 1 2\nl 1/7 2/1\n", {}, {{0, 1, 2, 3}}, counts(0, 4, 0, 0, 0, 0, 3, 1, 1, 0)},
        {"continuation lines", kFourVt + "f 1/1 \\\n 2/2 \\\r\n3/3\nf 1/1 2/2\\\n3/3\n", {{0, 1, 2}, {0, 1, 2}}, {}, counts(0, 4, 2, 0, 0, 0)},
        {"a vt line ends a continued face", "vt 0 0\nvt 1 0\nf 1/1 2/2 \\\nvt 1 1\nf 1/1 2/2 -1/-1\n", {{0, 1, 2}}, {}, counts(0, 3, 2, 0, 0, 1)},
        {"what a continued line joins", kFourVt + " l3 \\\nf 1/1 2/2 3/3 \\\n\nl 1/1 2/2 # \\\nf 1/2 2/3 3/4\n", {{0, 1, 2}, {1, 2, 3}}, {{0, 1}},
         counts(0, 4, 2, 0, 0, 0, 1)},
        {"a backslash inside a line is a blank", kFourVt + "f 1/1\\2/2 \\ 3/3\n", {{0, 1, 2}}, {}, counts(0, 4, 1, 0, 0, 0)},
        {"comments", kFourVt + "# f 1/1 2/2 3/3\nf 1/1 2/2 3/3 # 4/4\nf 1/1 2/2 3/3#\nf 1/1 # 2/2 3/3\n", {{0, 1, 2}, {0, 1, 2}}, {}, counts(0, 4, 3, 0, 0, 1)},
        {"CRLF", "vt 0.5 0.25\r\nvt 1 1\r\nvt 0 0\r\nv 1 2 3\r\nf 1/1 2/2 3/3\r\nl 1/1 2/2\r\n", {{0, 1, 2}}, {{0, 1}}, counts(1, 3, 1, 0, 0, 0, 1)},
        {"no final line break", kFourVt + "f 1/1 2/2 3/3", {{0, 1, 2}}, {}, counts(0, 4, 1, 0, 0, 0)},
        {"continued at the end", kFourVt + "f 1/1 2/2 3/3 \\\n", {{0, 1, 2}}, {}, counts(0, 4, 1, 0, 0, 0)},
        {"keywords after blanks, not before others", kFourVt + "  \tf 1/1 2/2 3/3\n v 1 2 3\nvn 0 0 1\nfo 1/1 2/2 3/3\nf\t1/1\t2/2\t3/3\nvp 1\nusemtl x\n",
         {{0, 1, 2}, {0, 1, 2}}, {}, counts(1, 4, 2, 0, 0, 0)},
        {"a vt line is what the default map takes for one", "vt 0.5\nvt\nvtx 0.5 0.5\n vt 0.5 0.5\nVT 0.5 0.5\nf 1/1 2/2 3/3\n", {{0, 1, 2}}, {}, counts(0, 3, 1, 0, 0, 0)},
        {"a corner longer than the limit is bad", kFourVt + "f 1/1 2/2 3/" + std::string(uv::kMaxCorner - 1, '0') + "3\nf 1/1 2/2 3/" + std::string(uv::kMaxCorner - 3, '0') + "3\n",
         {{0, 1, 2}}, {}, counts(0, 4, 2, 0, 1, 0)},
        {"empty", "", {}, {}, counts(0, 0, 0, 0, 0, 0)},
        {"zero bytes and odd bytes", std::string(kOdd, sizeof kOdd - 1), {}, {}, counts(0, 2, 1, 0, 1, 0)},
    };
}

TEST(ObjRead, HandMadeMeshes) {
    for (const Case& c : cases()) {
        // Adds the case name to every failure in this round, those raised inside the helpers
        // included.
        SCOPED_TRACE(c.name);
        const uv::Mesh m = from_text(c.text);
        EXPECT_EQ(polys(m.faces), c.faces);
        EXPECT_EQ(polys(m.lines), c.lines);
        EXPECT_TRUE(same_counts(m.counts, c.counts)) << "got  " << describe(m.counts) << "\nwant " << describe(c.counts);
        // Unreadable vt lines keep an entry too; without it, every later index would name the
        // wrong coordinate.
        EXPECT_EQ(m.vt.size(), m.counts.vt_lines);
        // The reference is held to the hand-written results as well, which is what makes it usable
        // as the measure for the generated and corpus texts.
        expect_same(m, reference(c.text), std::string(c.name) + " against the reference");
        expect_file_and_pipe_agree(c.text, m, c.name);
    }
}

TEST(ObjRead, TextureCoordinatesAsTheDefaultMapReadsThem) {
    // The first line has a third number, which is ignored. "0x1p-2" is a hexadecimal float, 1
    // times 2 to the power -2, or 0.25.
    const uv::Mesh m = from_text("vt 0.25 0.75 0.5\nvt  .5\nvt\nvt 1e 2\nvt 0x1p-2 -0\n");
    ASSERT_EQ(m.vt.size(), 5u);
    EXPECT_EQ(m.vt[0].u, 0.25);
    EXPECT_EQ(m.vt[0].v, 0.75);
    EXPECT_EQ(m.vt[1].u, 0.5);
    EXPECT_EQ(m.vt[1].v, 0.0);
    EXPECT_TRUE(std::isnan(m.vt[2].u) && std::isnan(m.vt[2].v));
    EXPECT_EQ(m.vt[3].u, 1.0);
    EXPECT_EQ(m.vt[3].v, 2.0);
    EXPECT_EQ(m.vt[4].u, 0.25);
    // -0 == 0 is true, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(m.vt[4].v));
}

// Lines and corners across the reader's 1 MiB blocks: every kind of line
// cut at every byte (a comment line in front moves the cut), and polygons
// far longer than a block.
TEST(ObjRead, TextAcrossBlocks) {
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failure comes back
    // with the same text.
    std::mt19937 gen(11);
    // One piece has no line break, so the next is glued to its last corner, and the continued
    // pieces take in whatever line follows unless it is a vt line. The mix therefore makes lines
    // that are not in this list.
    const char* pieces[] = {"vt 0.5 0.5\n", "vt 0.25\r\n", "f 1/1 2/2 3/3\n", "f -1/-1 -2/-2 -3/-3 \\\n 1/2\n",
                            "l 1/1 2/2\n", "f 1 2 3\n", "# a comment\n", "v 1 2 3\n", "f 1/9999 2/1 3/1\n",
                            "  f 1/1/1 2/2/2 3/3/3\r\n", "vn 0 0 1\n", "f 1/1 2/1 3/", "\n", "f 1/1 2/2 3/3 \\\r\n"};
    std::string text;
    while (text.size() < (1u << 20) + 20000) {
        text += pieces[gen() % std::size(pieces)];
        if (gen() % 1000 == 0) {
            text += '#';
            text.append(gen() % 9000, 'x');
            text += '\n';
        }
    }
    const uv::Mesh want = reference(text);
    // These two checks make sure the random text really holds many good and many bad faces;
    // otherwise equal but nearly empty meshes would pass.
    ASSERT_GT(want.faces.size(), 10000u);
    ASSERT_GT(want.counts.faces_bad_uv, 1000u);
    for (std::size_t shift = 0; shift < 100; ++shift) {
        // The comment line put in front is shift + 2 bytes long, from "#\n" up to 101 bytes, and
        // adds nothing to the mesh. One reference reading of the unshifted text therefore serves
        // every shift.
        std::string shifted(shift + 2, ' ');
        shifted.front() = '#';
        shifted.back() = '\n';
        shifted += text;
        const uv::Mesh m = from_text(shifted);
        const bool same = m.vt.size() == want.vt.size() && polys(m.faces) == polys(want.faces) &&
                          polys(m.lines) == polys(want.lines) && same_counts(m.counts, want.counts);
        // The detailed comparison runs only for the first shift that differs, then the loop ends,
        // so one fault does not print the same huge meshes up to a hundred times.
        if (!same) {
            expect_same(m, want, "shifted by " + std::to_string(shift));
            break;
        }
    }
    expect_file_and_pipe_agree(text, want, "mixed lines");

    // One face of 400,000 corners, and one polyline of a corner as long as the limit.
    std::string big = "vt 0 0\nvt 1 1\nvt 0 1\nvt 1 0\nvt 0.5 0.5\nf";
    // Texture indices run -1 to -5 over five vt lines, so corner i is 4 - i % 5 counted from zero;
    // for the last, 399999 % 5 is 4 and the corner is 0. The position numbers name no v line,
    // which does not make the face bad.
    for (int i = 0; i < 400000; ++i) {
        big += ' ';
        big += std::to_string(i % 7 + 1);
        big += '/';
        big += std::to_string(-(i % 5 + 1));
    }
    // The second corner is "1/", kMaxCorner - 3 zeros and "1", exactly kMaxCorner bytes, so it is
    // still accepted.
    big += "\nl 1/1 1/" + std::string(uv::kMaxCorner - 3, '0') + "1\n";
    const uv::Mesh m = from_text(big);
    ASSERT_EQ(m.faces.size(), 1u);
    EXPECT_EQ(m.faces.corner.size(), 400000u);
    EXPECT_EQ(m.faces.corner[399999], 4u - 399999 % 5);
    EXPECT_EQ(polys(m.lines), (Polys{{0, 0}}));
    expect_same(m, reference(big), "long polygons");
}

TEST(ObjRead, CorpusMeshes) {
    KORVEL_NEED_CORPUS("obj");
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing_util::corpus("obj"))) {
        if (e.path().extension() != ".obj") continue;
        ++files;
        const auto bytes = testing_util::read_file(e.path());
        const std::string text(bytes.begin(), bytes.end());
        std::FILE* f = std::fopen(e.path().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uv::Mesh m;
        EXPECT_EQ(uv::read_obj(f, m), uv::ReadResult::ok) << e.path();
        // The same stream is read a second time from its start, so that the vt count of
        // scan_vt_lines can be held against the one from read_obj.
        std::rewind(f);
        const korvel::VtScan scan = korvel::scan_vt_lines(f, [](void*, double, double) {}, nullptr);
        std::fclose(f);
        EXPECT_EQ(m.counts.vt_lines, static_cast<std::uint64_t>(scan.lines)) << e.path();
        expect_same(m, reference(text), e.path().string());
    }
    // Without a lower bound, an empty or moved folder would let the loop pass having compared
    // nothing.
    EXPECT_GT(files, 30);
}

// The spot mesh's figures as its manifest gives them.
TEST(ObjRead, CorpusFigures) {
    KORVEL_NEED_CORPUS("obj");
    std::FILE* f = std::fopen((testing_util::corpus("obj") / "common-3d" / "spot.obj").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uv::Mesh m;
    ASSERT_EQ(uv::read_obj(f, m), uv::ReadResult::ok);
    std::fclose(f);
    EXPECT_EQ(m.counts.v_lines, 2930u);
    EXPECT_EQ(m.vt.size(), 3225u);
    EXPECT_EQ(m.faces.size(), 5856u);
    EXPECT_EQ(m.faces.corner.size(), 3 * 5856u);
}

}  // namespace

// Positions, materials and objects: read when asked, beside the polygons.
TEST(ObjRead, PositionsMaterialsAndObjects) {
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0 1\nv 0 1\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "f 1/1 2/2 3/3\n"                 // before any name: unnamed material and object
        "o box\nusemtl red\n"
        "f -4/1 -3/2 -2/3 -1/4\n"         // counted back from the latest v
        "g side # a group is an object too\n"
        "  usemtl \tblue  \r\n"
        "f 9/1 2/2 x/3\n"                 // positions that do not exist
        "l 1/1 2/2\n"
        "usemtl red\no box\n"
        "f 1/1 2/2 4/4\n"
        "g\nf 1/1 2/2 3/3\n";             // "g" alone: back to the unnamed object
    uv::Mesh m;
    uv::ReadOptions o;
    o.positions = true;
    ASSERT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), m, o), uv::ReadResult::ok);
    // The short line "v 0 1" still takes a place, so the numbers of the positions around it do not
    // shift.
    ASSERT_EQ(m.v.size(), 4u);
    EXPECT_EQ(m.v[2].x, 1.0);
    EXPECT_EQ(m.v[2].y, 1.0);
    EXPECT_TRUE(std::isnan(m.v[3].z));  // "v 0 1": no z
    // Names are listed in order of first use and stored once. The unnamed entry comes first
    // because a face precedes any name, and the second "usemtl red" leads back to index 1.
    EXPECT_EQ(m.materials, (std::vector<std::string>{"", "red", "blue"}));
    EXPECT_EQ(m.objects, (std::vector<std::string>{"", "box", "side"}));
    const std::uint32_t no = uv::kNoPosition;
    // The second face counts back from four positions, so -4 to -1 become 0 to 3. In the third, 9
    // and x name no position and give kNoPosition, but the face stays because its texture indices
    // are good.
    EXPECT_EQ(m.faces.vertex, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 3, no, 1, no, 0, 1, 3, 0, 1, 2}));
    EXPECT_EQ(m.faces.material, (std::vector<std::uint32_t>{0, 1, 2, 1, 1}));
    EXPECT_EQ(m.faces.object, (std::vector<std::uint32_t>{0, 1, 2, 1, 0}));
    EXPECT_EQ(m.lines.material, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(m.lines.object, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(m.lines.vertex, (std::vector<std::uint32_t>{0, 1}));

    // Without positions nothing of them is kept; the rest is the same.
    uv::Mesh plain = from_text(text);
    EXPECT_TRUE(plain.v.empty());
    EXPECT_TRUE(plain.faces.vertex.empty());
    // Materials are kept whether or not positions are asked for; the option governs only v and the
    // vertex arrays.
    EXPECT_EQ(plain.faces.material, m.faces.material);
    EXPECT_EQ(polys(plain.faces), polys(m.faces));

    // A file and a pipe give the same, and a file without names keeps no
    // arrays of them.
    for (const bool pipe : {false, true}) {
        TempDir dir;
        testing_util::write_file(dir.path() / "m.obj", text);
        std::FILE* f = pipe ? popen(("cat " + testing_util::shell_quoted(dir.file("m.obj"))).c_str(), "r")
                            : std::fopen(dir.file("m.obj").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        uv::Mesh again;
        EXPECT_EQ(uv::read_obj(f, again, o), uv::ReadResult::ok);
        // A stream from popen has to be closed with pclose, which also waits for the child
        // process.
        pipe ? pclose(f) : std::fclose(f);
        EXPECT_EQ(again.faces.vertex, m.faces.vertex) << pipe;
        EXPECT_EQ(again.faces.material, m.faces.material) << pipe;
        EXPECT_EQ(again.faces.object, m.faces.object) << pipe;
        EXPECT_EQ(again.v.size(), 4u) << pipe;
    }
    const uv::Mesh unnamed = from_text("vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n");
    // Empty arrays stand for "all unnamed", so code that uses them must check for that before
    // indexing by polygon.
    EXPECT_TRUE(unnamed.faces.material.empty());
    EXPECT_TRUE(unnamed.faces.object.empty());
    EXPECT_FALSE(unnamed.many_materials());
}

// Positions across the reader's blocks: every shift of a large text reads
// the same positions and corners as the text read whole.
TEST(ObjRead, PositionsAcrossBlocks) {
    std::string text;
    for (int i = 0; text.size() < (1u << 20) + 5000; ++i) {
        // x carries the line's own number, so a lost, doubled or swapped position shows in its
        // value. The last check of this test relies on it.
        text += "v " + std::to_string(i) + ".25 -" + std::to_string(i % 97) + " 1e-3\nvt 0.5 0.5\n";
        if (i % 50 == 49) text += "usemtl m" + std::to_string(i % 3) + "\n";
        // Faces begin at the third round, when -3 first has a position and a vt line to name.
        if (i >= 2) text += "f -1/-1 -2/-2 \\\r\n -3/-3\n";
    }
    uv::ReadOptions o;
    o.positions = true;
    uv::Mesh want;
    ASSERT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), want, o), uv::ReadResult::ok);
    for (std::size_t shift = 0; shift < 300; shift += 7) {
        const std::string shifted = "#" + std::string(shift, ' ') + "\n" + text;
        uv::Mesh m;
        ASSERT_EQ(uv::read_obj(std::span<const char>(shifted.data(), shifted.size()), m, o), uv::ReadResult::ok);
        ASSERT_EQ(m.v.size(), want.v.size()) << shift;
        ASSERT_EQ(std::memcmp(m.v.data(), want.v.data(), m.v.size() * sizeof(uv::XYZ)), 0) << shift;
        ASSERT_EQ(m.faces.vertex, want.faces.vertex) << shift;
        ASSERT_EQ(m.faces.material, want.faces.material) << shift;
    }
    // m0, m1 and m2, plus the unnamed material of the faces written before the first usemtl at i =
    // 49.
    EXPECT_EQ(want.materials.size(), 4u);
    EXPECT_EQ(want.v.back().x, static_cast<double>(want.v.size() - 1) + 0.25);
}

// Read in pieces on many threads, a text gives the mesh one thread reads:
// cut anywhere (a line across two pieces, "\r\n" across them, a face
// continued with a backslash across them), through a file or from memory,
// with positions, names and negative indices.
TEST(ObjRead, PiecesReadAsOne) {
    std::mt19937 gen(5);
    // The comment ending in a backslash must not continue, while the last piece continues twice,
    // once through a line holding only a backslash. The byte 0x80 does not end a corner, so it
    // makes that index bad.
    const char* pieces[] = {"vt 0.5 0.25\n", "vt 0.125\r\n", "v 1 2 3\n", "f 1/1/1 2/2/2 3/3/3\n",
                            "f -1/-1 -2/-2 \\\n -3/-3\n", "f -1/-1 -2/-2 \\\r\n -3/-3 -4/-4\r\n", "l 1/1 2/2\n",
                            "usemtl red\n", "usemtl blue\n", "o box\n", "g\n", "# a comment \\\n",
                            "f 1/9999999 2/1 3/1\n", "f 1/1 2/2\n", "vn 0 0 1\n", "f 2/1 3/2 1/3 # end\n",
                            // Every byte that ends a corner, and some that do not.
                            "f\t1/1\v2/2\f3/3\\4/4\r\n", "f 1/1\x80 2/2 3/3\n", "l 0001/00000001 00000002/2\n",
                            "f 1/1 2/2 3/3 \\ 4/4 \\\n  \\\n 1/2\n"};
    // Four positions and four vt lines come first, so that indices back to -4 always name
    // something, wherever the random pieces fall.
    std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    while (text.size() < 600000) text += pieces[gen() % std::size(pieces)];
    uv::ReadOptions one;
    one.positions = true;
    one.threads = 1;
    uv::Mesh want;
    ASSERT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), want, one), uv::ReadResult::ok);
    ASSERT_GT(want.faces.size(), 10000u);
    ASSERT_GT(want.materials.size(), 2u);
    // Lowers the smallest piece size so that this text is cut up at all. Even for 64 threads,
    // 600000 / 64 is about 9375 bytes each, well above 1000.
    uv::detail::set_piece_min(1000);
    for (const unsigned threads : {2u, 3u, 7u, 64u}) {
        for (std::size_t shift = 0; shift < 40; shift += 3) {
            const std::string t = "#" + std::string(shift, ' ') + "\n" + text;
            uv::ReadOptions o = one;
            o.threads = threads;
            uv::Mesh m;
            ASSERT_EQ(uv::read_obj(std::span<const char>(t.data(), t.size()), m, o), uv::ReadResult::ok);
            const std::string what = std::to_string(threads) + " threads, shift " + std::to_string(shift);
            // This covers polygons, texture coordinates and counts only; positions, materials and
            // objects need the separate checks that follow.
            expect_same(m, want, what);
            ASSERT_EQ(m.faces.vertex, want.faces.vertex) << what;
            ASSERT_EQ(m.faces.material, want.faces.material) << what;
            ASSERT_EQ(m.lines.object, want.lines.object) << what;
            ASSERT_EQ(m.materials, want.materials) << what;
            ASSERT_EQ(m.v.size(), want.v.size()) << what;
        }
    }
    // Through a file (pread on threads), the same.
    TempDir dir;
    testing_util::write_file(dir.path() / "m.obj", text);
    std::FILE* f = std::fopen(dir.file("m.obj").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uv::ReadOptions o = one;
    o.threads = 7;
    uv::Mesh m;
    EXPECT_EQ(uv::read_obj(f, m, o), uv::ReadResult::ok);
    std::fclose(f);
    expect_same(m, want, "file, 7 threads");
    EXPECT_EQ(m.faces.object, want.faces.object);
    uv::detail::set_piece_min(0);
    // The piece size is not part of ReadOptions and outlasts this test, so it is set back for the
    // tests that run later.
    uv::detail::set_piece_min(4u << 20);
}

TEST(ObjRead, CorpusMeshesOnManyThreads) {
    KORVEL_NEED_CORPUS("obj");
    // A small piece size lets corpus files of modest length be split too.
    uv::detail::set_piece_min(4096);
    int read = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing_util::corpus("obj"))) {
        if (e.path().extension() != ".obj") continue;
        const auto bytes = testing_util::read_file(e.path().string());
        const std::span<const char> text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uv::ReadOptions o;
        o.positions = true;
        o.threads = 1;
        uv::Mesh one, many;
        // The one-thread result is kept rather than required to be ok: whatever it is, reading on
        // three threads has to return the same.
        const uv::ReadResult r = uv::read_obj(text, one, o);
        o.threads = 3;
        ASSERT_EQ(uv::read_obj(text, many, o), r) << e.path();
        expect_same(many, one, e.path().string());
        EXPECT_EQ(many.faces.vertex, one.faces.vertex) << e.path();
        EXPECT_EQ(many.faces.material, one.faces.material) << e.path();
        EXPECT_EQ(many.faces.object, one.faces.object) << e.path();
        ++read;
    }
    uv::detail::set_piece_min(4u << 20);
    EXPECT_GT(read, 20);
}
