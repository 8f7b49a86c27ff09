// The HTML report: its page's escaping, its usage errors, and the files a
// run writes (the page itself in a browser: browser/report_test.js).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "htmlreport.h"
#include "images.h"
#include "mainwin.h"
#include "options.h"
#include "testing.h"

using testing_util::read_file;
using testing_util::read_text;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

// Tests the HTML report at two levels. The HtmlReport tests call the library in process, while the
// HtmlReportCommandLine tests run the built program through the shell and judge it by exit status,
// merged output and the files in a temporary folder. korvel() starts the program and data_of()
// cuts the JSON out of a finished page, so that the end-to-end test can hand it to Python's
// parser. That last test is a chain: its later runs depend on files that earlier runs left and on
// those the test removed in between.
constexpr auto q = &testing_util::shell_quoted;

int korvel(const std::string& args, std::string* out) {
    out->clear();
    // Standard input is /dev/null, so a run that reads it meets the end at once instead of
    // waiting. Both streams land in out; args goes to the shell as it is, so callers quote paths
    // with q.
    return run(q(KORVEL_BINARY) + " " + args + " </dev/null 2>&1", out);
}

std::size_t count(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after a match, not after its end, so overlapping matches
    // count too: "aa" occurs twice in "aaa".
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}


// The page's data: the text of its JSON script element.
std::string data_of(const std::string& page) {
    const std::string open = "<script type=\"application/json\" id=\"korvel-data\">";
    const std::size_t at = page.find(open);
    if (at == std::string::npos) return {};
    const std::size_t from = at + open.size();
    // The first closing tag ends the data, which holds only because script_safe() leaves no '<' in
    // it. Without a closing tag the count is huge and substr() runs to the end of the page.
    return page.substr(from, page.find("</script>", from) - from);
}

TEST(HtmlReport, EscapedText) {
    struct Case {
        const char* in;
        const char* html;
        const char* script;
    };
    // The two encoders differ because a script element does not decode entities: there only '<' is
    // changed, to an escape that JSON reads back as '<'. The last case shows that text already
    // escaped is escaped again.
    for (const Case& c : {Case{"", "", ""}, Case{"plain.obj", "plain.obj", "plain.obj"},
                          Case{"</script><b>\"&'.obj", "&lt;/script&gt;&lt;b&gt;&quot;&amp;&#39;.obj",
                               "\\u003c/script>\\u003cb>\"&'.obj"},
                          Case{"<!--<script>", "&lt;!--&lt;script&gt;", "\\u003c!--\\u003cscript>"},
                          Case{"&amp;", "&amp;amp;", "&amp;"}}) {
        EXPECT_EQ(korvel::html_escaped(c.in), c.html) << c.in;
        EXPECT_EQ(korvel::script_safe(c.in), c.script) << c.in;
    }
}

// A mesh whose name is markup stays text wherever the page holds it: in
// the title (escaped) and in the data (a JSON string with '<' escaped).
TEST(HtmlReport, MarkupInANameStaysText) {
    korvel::install_resources();
    const std::string name = "</script><b>\"&'.obj";
    korvel::PageMesh m;
    m.mesh = "lib/" + name;
    // The audit is valid JSON with its quote escaped but '<' left raw, so the escaping found below
    // is the page's own work. "<!--" is here because it also changes how HTML reads a script
    // element.
    m.audit = "{\"mesh\":\"lib/</script><b>\\\"&'.obj\",\"error\":\"lib/</script><b>\\\"&'.obj: <!-- no -->\"}\n";
    std::string error;
    const std::string page = korvel::report_page("out/", {"@" + name, "lib/"}, {m}, error);
    ASSERT_FALSE(page.empty()) << error;
    // The script elements are the page's own two; no markup came in.
    EXPECT_EQ(count(page, "</script"), 2u);
    EXPECT_EQ(count(page, "<b>"), 0u);
    EXPECT_EQ(count(page, "<!-- no"), 0u);
    EXPECT_EQ(count(page, "<title>UV audit of &lt;/script&gt;&lt;b&gt;&quot;&amp;&#39;.obj and lib/</title>"), 1u);
    const std::string data = data_of(page);
    // The link is relative to the page's folder: from out/ to a mesh in lib/ it climbs one level,
    // giving ../lib/.
    EXPECT_NE(data.find("\"mesh\":\"lib/\\u003c/script>\\u003cb>\\\"&'.obj\",\"link\":\"../lib/\\u003c/script>"),
              std::string::npos)
        << data;
    EXPECT_NE(data.find("\"audit\":[{\"mesh\":\"lib/\\u003c/script>"), std::string::npos) << data;
    // Every part of the template was filled in.
    EXPECT_EQ(count(page, "{{title}}") + count(page, "{{style}}") + count(page, "{{script}}") + count(page, "{{data}}"),
              0u);
    // One name from the script and one from the style sheet show that the placeholders were
    // replaced by real text and not just removed.
    EXPECT_NE(page.find("function makeRow("), std::string::npos);
    EXPECT_NE(page.find(".tag-overlap"), std::string::npos);
}

TEST(HtmlReport, Names) {
    // Only an extension in the last path component is replaced: a dot in a folder's name or at the
    // start of a file name does not count. Thumbnails are PNG even when the picture is SVG.
    for (const auto& [out, thumb] : std::vector<std::pair<std::string, std::string>>{
             {"r/pictures/headtex.png", "r/pictures/headtex.thumb.png"},
             {"r/pictures/headtex.svg", "r/pictures/headtex.thumb.png"},
             {"r/pic.tures/headtex", "r/pic.tures/headtex.thumb.png"},
             {".hidden", ".hidden.thumb.png"}})
        EXPECT_EQ(korvel::thumbnail_name(out), thumb) << out;
    korvel::Options o;
    // These fields are set to values a thumbnail must not inherit, so each check below fails if
    // thumbnail_options() merely copies them. The split is the exception: a split mesh needs a
    // thumbnail for each material.
    o.points = true;
    o.report = korvel::Options::Report::html;
    o.tiles = true;
    o.split = korvel::Options::Split::material;
    o.width = 4096;
    o.over = "ground.png";
    o.color_by = uv::ColourBy::stretch;
    o.legend = true;
    o.line_width = 3;
    o.ground = korvel::Options::Ground::transparent;
    const korvel::Options t = korvel::thumbnail_options(o);
    EXPECT_TRUE(t.edges && t.fill && !t.points && !t.tiles && t.over.empty());
    EXPECT_TRUE(t.color_by == uv::ColourBy::none && !t.legend && t.line_width == 1 &&
                t.ground == korvel::Options::Ground::unset);
    EXPECT_EQ(t.width, 256);
    EXPECT_EQ(t.height, 256);
    EXPECT_EQ(t.report, korvel::Options::Report::none);
    EXPECT_EQ(t.split, korvel::Options::Split::material);
    korvel::html_report_defaults(o);
    EXPECT_EQ(o.format, "png");
    EXPECT_FALSE(o.edges || o.fill);  // -p was chosen
    // Edges and fill where nothing is chosen; colours by measure are a choice.
    korvel::Options none, by;
    by.color_by = uv::ColourBy::stretch;
    korvel::html_report_defaults(none);
    korvel::html_report_defaults(by);
    EXPECT_TRUE(none.edges && none.fill);
    EXPECT_FALSE(by.edges || by.fill);
}

TEST(HtmlReportCommandLine, UsageErrors) {
    TempDir dir;
    write_file(dir.path() / "m.obj", std::string("vt 0.5 0.5\n"));
    // The slash goes inside the quotes, since it is what marks the -o value as a folder.
    const std::string m = q(dir.file("m.obj")), d = q(dir.file("r") + "/");
    struct Case {
        std::string args, message;
    };
    for (const Case& c : std::vector<Case>{
             {"--report=html " + m, "--report=html writes a folder: give it as -o DIR/"},
             {"--report=html -o " + q(dir.file("page.html")) + " " + m, "give it as -o DIR/"},
             {"--report=html -o " + d, "no mesh given"},
             {"--report=html --format pcx -o " + d + " " + m, "give --format png or svg"},
             {"--report=xml -o " + d + " " + m, "invalid report 'xml' (give text, json or html)"}}) {
        std::string out;
        EXPECT_EQ(korvel(c.args, &out), 2) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    }
    // Checked after all the cases: a refused command line must not even create the output folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("r")));
}

// A run end to end on hand-made meshes: a mesh in two materials (split)
// and one that is missing, and the files each writes.
TEST(HtmlReportCommandLine, PagePicturesAndThumbnails) {
    if (run("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed: skipped";
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "lib" / "sub");
    write_file(dir.path() / "lib" / "sub" / "two.obj",
               std::string("vt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\nusemtl a\nf 1/1 2/2 3/3\nusemtl b\nf 1/1 3/3 4/4\n"));
    const std::string r = dir.file("r");
    std::string out;
    // The missing mesh makes the status 1, but it stops neither the other mesh nor the page.
    EXPECT_EQ(korvel("--report=html --split material -o " + q(r + "/") + " " + q(dir.file("lib")) + " " +
                         q(dir.file("missing.obj")),
                     &out),
              1)
        << out;
    EXPECT_NE(out.find(dir.file("missing.obj") + ": I can't open this file"), std::string::npos) << out;
    EXPECT_NE(out.find("written " + r + "/index.html"), std::string::npos) << out;
    // Picture names keep the path below the folder given (lib/), and the material goes just before
    // the extension, after ".thumb" in a thumbnail's name.
    for (const char* f : {"sub/twotex.a.png", "sub/twotex.b.png", "sub/twotex.thumb.a.png", "sub/twotex.thumb.b.png"}) {
        images::owned_image I;
        ASSERT_TRUE(images::pngread(I, (r + "/pictures/" + f).c_str())) << f;
        EXPECT_EQ(I.X, std::string(f).find("thumb") != std::string::npos ? 256 : 640) << f;
    }

    // The data, digested by Python's json: a row a part, each with its
    // thumbnail and pictures; the failed mesh with its error.
    const std::string page = read_text(r + "/index.html");
    write_file(dir.path() / "data.json", data_of(page));
    write_file(dir.path() / "digest.py",
               std::string("import json, sys\n"
                           "d = json.load(open(sys.argv[1]))\n"
                           "print(d['folder'])\n"
                           "for m in d['meshes']:\n"
                           "    for k, a in enumerate(m['audit']):\n"
                           "        print(m['link'], a.get('material'), m['thumbnails'][k] if m['thumbnails'] else None,\n"
                           "              a['written'] if 'written' in a else None, 'error' in a)\n"));
    // korvel() empties out by itself, but run() is called directly here, and out still holds the
    // program's messages.
    out.clear();
    ASSERT_EQ(run("python3 " + q(dir.file("digest.py")) + " " + q(dir.file("data.json")), &out), 0) << out;
    EXPECT_EQ(out, r + "/\n"
                   "../lib/sub/two.obj a " + r + "/pictures/sub/twotex.thumb.a.png ['" + r +
                       "/pictures/sub/twotex.a.png'] False\n"
                   "../lib/sub/two.obj b " + r + "/pictures/sub/twotex.thumb.b.png ['" + r +
                       "/pictures/sub/twotex.b.png'] False\n"
                   "../missing.obj None None None True\n");

    // An existing page is replaced only with -y; -n makes the thumbnails
    // alone.
    EXPECT_EQ(korvel("--report=html -n -o " + q(r + "/") + " " + q(dir.file("lib/sub/two.obj")), &out), 1);
    EXPECT_NE(out.find(r + "/index.html: this file exists (give -y to replace it)"), std::string::npos) << out;
    // The refused run must leave the page byte for byte as the first run wrote it.
    EXPECT_EQ(read_text(r + "/index.html"), page);
    std::filesystem::remove_all(r);
    EXPECT_EQ(korvel("--report=html -n -o " + q(r + "/") + " " + q(dir.file("lib/sub/two.obj")), &out), 0) << out;
    // The mesh is now named directly, so no sub/ appears in the path, and without --split no
    // material does either.
    EXPECT_TRUE(std::filesystem::exists(r + "/pictures/twotex.thumb.png"));
    EXPECT_FALSE(std::filesystem::exists(r + "/pictures/twotex.png"));
    EXPECT_NE(read_text(r + "/index.html").find("\"written\":[]"), std::string::npos);

    // A page that cannot be written fails the run, and leaves nothing half
    // written.
    std::filesystem::remove(r + "/index.html");
    // A folder standing where the page belongs can't be replaced by a file, so the write fails
    // even with -y.
    std::filesystem::create_directories(r + "/index.html");
    EXPECT_EQ(korvel("--report=html -y -n -o " + q(r + "/") + " " + q(dir.file("lib/sub/two.obj")), &out), 1);
    EXPECT_NE(out.find(r + "/index.html: I can't "), std::string::npos) << out;
    for (const auto& e : std::filesystem::directory_iterator(r))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
