// uvreport.h - the UV audit of a mesh as text or as one JSON line.
//
// The figures come from the layout audit (uvlayout/audit.h) but for the
// coverage and overlap shares, which are measured on the picture's pixel
// grid: the pixels of the W x H picture of the unit square (--size, 640 x
// 640 by default) covered by one face or more and by two or more, by the
// fill's pixel-centre rule (uv::coverage).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh.h"

namespace korvel {

struct Options;
struct Audited;  // the figures, kept between the audit and the report

class Report {
public:
    // Audits m (its coordinates as read) on the pixel grid of o's size,
    // judging the findings by o's thresholds.
    Report(const uv::Mesh& m, const Options& o);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // False when the coverage could not be counted (no memory for it): the
    // report is then no measurement.
    bool measured() const;
    // The kFail* bits of the findings present.
    unsigned findings() const;
    // The report is of the part of the mesh whose key ("material" or
    // "object") is name: told in the report.
    void part(const char* key, const std::string& name);
    // The report of mesh: several lines of text, or one JSON object on
    // one line; each ends in a line break.
    std::string text(const std::string& mesh, const std::vector<std::string>& written) const;
    // error: why the pictures were not all written (empty when they were).
    std::string json(const std::string& mesh, const std::vector<std::string>& written, const std::string& error) const;

private:
    Audited* a_;
};

// The names of the kFail* bits set in findings ("overlap", "flipped", ...),
// in that order, each put between open and close and joined by sep.
std::string finding_names(unsigned findings, const char* sep, const char* open = "", const char* close = "");

// s as a JSON string, quotes included.
std::string json_string(const std::string& s);

// The report line of a mesh that has no report (it could not be read):
// {"mesh":..., "error":...}, with its line break.
std::string json_failure(const std::string& mesh, const std::string& why);

}  // namespace korvel
