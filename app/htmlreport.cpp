// The HTML report's page.
#include "htmlreport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "mapmaker.h"
#include "options.h"
#include "outfile.h"
#include "report.h"
#include "uvreport.h"

namespace fs = std::filesystem;

namespace korvel {

namespace {

// Builds the single page that sums up a batch run, and settles how its small pictures are drawn.
// report_page fills a template resource in one pass with the title, the style sheet, the script
// and a JSON object gathered from the meshes; write_report_page then puts that text on disk.
// thumbnail_options and thumbnail_name serve the drawing run_batch does before the page is built.
// No state is kept between calls, and failures come back in the error argument.
constexpr int kThumbnailSize = 256;

// A text resource of the page; empty when it is missing.
std::string resource(const char* name) {
    // A null result becomes "", because a std::string must not be built from a null pointer.
    const char* text = images::find_text_resource(name);
    return text ? text : "";
}

// The path from the folder dir to path, as the page links to it:
// relative where there is a way ("../meshes/head.obj"), else absolute.
std::string link_from(const std::string& dir, const std::string& path) {
    std::error_code ec;
    fs::path from = fs::absolute(dir, ec).lexically_normal();
    if (ec) return path;
    // A folder given as "out/" keeps an empty last element after normalizing; dropping it makes
    // "/w/out/" and "/w/out" the same base.
    if (from.filename().empty()) from = from.parent_path();
    const fs::path to = fs::absolute(path, ec).lexically_normal();
    if (ec) return path;
    // Purely lexical, so links are not resolved. The result is empty when the roots differ, as on
    // two Windows drives.
    const fs::path rel = to.lexically_relative(from);
    return rel.empty() ? to.string() : rel.string();
}

// The title: "UV audit of ARG, ARG and 3 more".
std::string title_of(const std::vector<std::string>& args) {
    std::string t = "UV audit of ";
    // Four arguments name two and count two, so the count is never "1 more".
    const std::size_t named = args.size() > 3 ? 2 : args.size();
    for (std::size_t i = 0; i < named; ++i) {
        // With three arguments this gives "A, B and C"; with more, i + 1 never reaches
        // args.size(), and the "and" comes from the count below.
        if (i) t += i + 1 == args.size() ? " and " : ", ";
        t += !args[i].empty() && args[i][0] == '@' ? args[i].substr(1) : args[i];
    }
    if (named < args.size()) t.append(" and ").append(std::to_string(args.size() - named)).append(" more");
    return t;
}

// The page's data (see htmlreport.h), as JSON.
std::string page_data(const std::string& dir, const std::vector<PageMesh>& meshes) {
    std::string d = "{\"folder\":";
    d.append(json_string(dir)).append(",\"backslash\":").append(fs::path::preferred_separator == '\\' ? "true" : "false");
    d += ",\"meshes\":[";
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const PageMesh& m = meshes[i];
        d.append(i ? ",\n" : "\n").append("{\"mesh\":").append(json_string(m.mesh));
        d.append(",\"link\":").append(json_string(link_from(dir, m.mesh)));
        d += ",\"thumbnails\":[";
        for (std::size_t k = 0; k < m.thumbnails.size(); ++k)
            d.append(k ? "," : "").append(json_string(m.thumbnails[k]));
        d += "]";
        if (!m.thumbnail_error.empty()) d.append(",\"thumbnail_error\":").append(json_string(m.thumbnail_error));
        // The JSON lines, each one object, joined as the array's items.
        d += ",\"audit\":[";
        bool first = true;
        // Lines are pasted unescaped, so each must already be valid JSON. Empty lines are skipped,
        // which keeps stray commas out, and a last line without a newline still counts: end
        // becomes the size and at passes it.
        for (std::size_t at = 0; at < m.audit.size();) {
            std::size_t end = m.audit.find('\n', at);
            if (end == std::string::npos) end = m.audit.size();
            if (end > at) {
                d.append(first ? "" : ",").append(m.audit, at, end - at);
                first = false;
            }
            at = end + 1;
        }
        d += "]}";
    }
    d += "\n]}";
    return d;
}

}  // namespace

std::string report_pictures(const std::string& dir) { return (fs::path(dir) / "pictures").string(); }

std::string report_page_name(const std::string& dir) { return (fs::path(dir) / "index.html").string(); }

void html_report_defaults(Options& o) {
    if (o.format != "svg") o.format = "png";
    // Edges and fill come on only when nothing to draw was chosen; a run asking for points alone
    // keeps just points.
    if (!o.edges && !o.fill && !o.points && o.color_by == uv::ColourBy::none) o.edges = o.fill = true;
}

// Works on a copy, so the full-size maps keep their own options; fields not set here carry over
// from o.
Options thumbnail_options(const Options& o) {
    Options t = o;
    t.width = t.height = kThumbnailSize;
    t.sized = true;
    t.edges = t.fill = true;
    t.points = false;
    // The audit and the findings are taken from the full-size map's result, so the second drawing
    // asks for neither.
    t.report = Options::Report::none;
    t.no_picture = false;
    t.fail_on = 0;
    t.tiles = false;
    // run_batch hands the thumbnail's request no ground picture, so the option is cleared to
    // match.
    t.over.clear();
    t.format = "png";
    // The layout as korvel draws it by default: the colours by measure,
    // the legend and the styling are the full-size pictures'.
    t.color_by = uv::ColourBy::none;
    t.legend = false;
    t.edge_color = uv::kLineColour;
    t.fill_alpha = -1;
    t.line_width = 1;
    t.ground = Options::Ground::unset;
    return t;
}

std::string thumbnail_name(const std::string& out) {
    // An extension is a dot past a name's first character, as uv::part_name has it.
    const std::size_t slash = out.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // "out/headtex.png" gives "out/headtex.thumb.png". In "out.d/head" the dot lies before base,
    // so the whole name is kept.
    const std::size_t dot = out.rfind('.');
    std::string t = dot != std::string::npos && dot > base ? out.substr(0, dot) : out;
    return t.append(".thumb.png");
}

// Both kinds of quote are escaped, so the result also fits inside an attribute value.
std::string html_escaped(const std::string& s) {
    std::string o;
    o.reserve(s.size());
    for (const char c : s) {
        switch (c) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"': o += "&quot;"; break;
            case '\'': o += "&#39;"; break;
            default: o += c;
        }
    }
    return o;
}

std::string script_safe(const std::string& json) {
    std::string o;
    o.reserve(json.size());
    for (const char c : json) {
        if (c == '<') o += "\\u003c";
        else o += c;
    }
    return o;
}

// An empty result means failure to the caller, write_page, which then prints error.
std::string report_page(const std::string& dir, const std::vector<std::string>& args,
                        const std::vector<PageMesh>& meshes, std::string& error) {
    const std::string page = resource("report_html");
    if (page.empty()) {
        error = "the page's template is missing from this build of korvel";
        return {};
    }
    // Each {{name}} of the template, filled in one pass: nothing filled in
    // is looked at again.
    const std::string title = html_escaped(title_of(args));
    std::string out;
    out.reserve(page.size() + 1024 * meshes.size());
    std::size_t at = 0;
    // An unknown name is copied through with its braces. An unclosed "{{" ends the loop with at
    // unmoved, so the final append keeps the rest of the template as it stands.
    for (std::size_t open; (open = page.find("{{", at)) != std::string::npos;) {
        const std::size_t close = page.find("}}", open);
        if (close == std::string::npos) break;
        const std::string name = page.substr(open + 2, close - open - 2);
        out.append(page, at, open - at);
        if (name == "title") out += title;
        else if (name == "style") out += resource("report_css");
        else if (name == "script") out += resource("report_js");
        else if (name == "data") out += script_safe(page_data(dir, meshes));
        else out.append(page, open, close + 2 - open);
        at = close + 2;
    }
    out.append(page, at, std::string::npos);
    return out;
}

bool write_report_page(const std::string& dir, const std::string& page, std::string& error) {
    const std::string name = report_page_name(dir);
    // Cleared so that a failure which sets no errno is not told with an older cause.
    errno = 0;
    images::OutFile out(name.c_str());
    if (!out.is_open()) {
        error = name + ": " + with_cause("I can't open this file", errno);
        return false;
    }
    errno = 0;
    // The commit is tried only once the whole page has been written.
    if (!out.write(page.data(), page.size()) || !out.commit()) {
        error = name + ": " + with_cause("I can't write this file", errno);
        return false;
    }
    return true;
}

}  // namespace korvel
