// htmlreport.h - the UV audit of a library of meshes as one web page.
//
//   korvel --report=html -o DIR/ MESH|FOLDER|@LIST...
//
// runs as a batch (batch.h) and writes DIR/index.html and, beside it, the
// folder DIR/pictures: a thumbnail of each mesh or part (its layout's edges
// and fill, 256 x 256, PNG: NAMEtex.thumb.png) and the pictures the other
// options ask for (PNG, or SVG with --format svg; none with -n), in the
// tree a batch keeps under -o DIR/.
//
// The page is one file that needs no network and no server.  Its template,
// style and script are readable files in app/report, embedded in korvel
// as text resources; its data are the audit's JSON lines (Report::json,
// the keys of the README's table), one object a mesh or part, embedded
// once in a <script type="application/json"> element:
//
//   {"folder": DIR as given, "backslash": false,
//    "meshes": [{"mesh": PATH, "link": PATH FROM DIR, "thumbnails": [...],
//                "thumbnail_error": TEXT (when they failed),
//                "audit": [JSON LINE, ...]}, ...]}
#pragma once

#include <string>
#include <vector>

namespace korvel {

struct Options;

// The report's pictures folder and page in its folder dir (-o DIR/).
std::string report_pictures(const std::string& dir);
std::string report_page_name(const std::string& dir);

// What --report=html changes in the options of the command line: its
// pictures are PNG unless SVG is asked for, and they show the layout's
// edges and fill where none of -e, -f, -p and --color-by was chosen.
void html_report_defaults(Options& o);

// The options a thumbnail is drawn by: o's choice of what to draw (UV
// set, materials, objects, parts, range, v up), the layout's edges and
// fill on 256 x 256 pixels in the default style (no colours by measure,
// no legend), no audit, no tiles, no ground picture.
Options thumbnail_options(const Options& o);
// The thumbnail's name for the picture named out: "a/headtex.png" gives
// "a/headtex.thumb.png".
std::string thumbnail_name(const std::string& out);

// One mesh on the page.
struct PageMesh {
    std::string mesh;                     // as the command line or a list gave it
    std::string audit;                    // its JSON lines: one a part, or one with its error
    std::vector<std::string> thumbnails;  // as written, one a line of audit; or none
    std::string thumbnail_error;          // why there are none, when drawing them failed
};

// The page of meshes, written into the folder dir; args (the meshes,
// folders and lists of the command line) name it in its title.  Empty,
// with error, when the template is missing.
std::string report_page(const std::string& dir, const std::vector<std::string>& args,
                        const std::vector<PageMesh>& meshes, std::string& error);

// Writes page as dir's index.html, through images::OutFile: an old page
// stays whole when the new one cannot be written.  False, with error
// ("PATH: WHY"), when it was not.
bool write_report_page(const std::string& dir, const std::string& page, std::string& error);

// s as HTML text or attribute value: &, <, >, " and ' as references.
std::string html_escaped(const std::string& s);

// json (any JSON text) with every '<' as \u003c: it can then stand inside
// a script element, which nothing in it can end ("</script>") or turn
// into markup ("<!--").
std::string script_safe(const std::string& json);

}  // namespace korvel
