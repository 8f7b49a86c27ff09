// answer.cpp - the answer given in advance to the next save dialog, and the
// filling of a dialog's record with a chosen name.
#include "answer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace plat {
namespace {

// Holds one file name given ahead of time and hands it to the next dialog record that asks, in
// place of a running dialog. preset_save_answer stores the name, and take_preset_answer uses it
// up, writes it through fill_dialog_answer and settles the replace question through the caller's
// callbacks. The filter functions walk the record's list of description and pattern strings, each
// ended by a zero byte, to pick a filter or to complete a name with its extension.
bool have_preset = false;
std::string preset;
bool replace_preset = false;  // replace an existing file without asking

// The last component of a file name: after the last folder separator.
const char* last_component(const char* name) {
#ifdef _WIN32
    const char* separators = "\\/:";
#else
    const char* separators = "/";
#endif
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (std::strchr(separators, *p)) last = p + 1;
    return last;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A pattern with '*' and '?' against a name, ignoring ASCII case.
bool glob(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        if (*p == '*') {
            // Tries the rest of the pattern on every tail of the name, the empty one included, so
            // "a*" takes "a". For "*.png" on "a.b.PNG" the tail ".b.PNG" fails and ".PNG" matches.
            // This loop leaves only by returning.
            for (const char* rest = n;; ++rest) {
                if (glob(p + 1, rest)) return true;
                if (!*rest) return false;
            }
        }
        if (!*n || (*p != '?' && lower(*p) != lower(*n))) return false;
    }
    return !*n;
}

// Whether one of the ';'-separated patterns takes name's last component
// ("*.*" takes every name, with a dot or not).
bool patterns_take(const char* patterns, const char* name) {
    const std::string all = patterns;
    for (std::size_t a = 0; a <= all.size();) {
        std::size_t b = all.find(';', a);
        if (b == std::string::npos) b = all.size();
        std::string p = all.substr(a, b - a);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        while (!p.empty() && p.back() == ' ') p.pop_back();
        if (p == "*.*" || (!p.empty() && glob(p.c_str(), last_component(name)))) return true;
        // After the last pattern b is all.size(), so a passes the end and the loop stops.
        a = b + 1;
    }
    return false;
}

}  // namespace

std::uint32_t filter_in_force(const OpenFileName& ofn) {
    std::uint32_t count = 0, taking = 0;
    for (const char* f = ofn.filter; f && *f;) {
        const char* patterns = f + std::strlen(f) + 1;
        if (!*patterns) break;
        ++count;
        // Keeps the first filter that takes the pre-filled name; the walk goes on because the
        // range check on filterIndex needs the full count.
        if (!taking && ofn.file && *ofn.file && patterns_take(patterns, ofn.file)) taking = count;
        f = patterns + std::strlen(patterns) + 1;
    }
    if (count == 0) return 0;
    // With two filters, "*.png" and "*.bmp", and the name "a.BMP", a filterIndex of 0 or 3 gives
    // 2, while 1 stays 1.
    if (ofn.filterIndex >= 1 && ofn.filterIndex <= count) return ofn.filterIndex;
    return taking ? taking : 1;
}

// False only when the completed name does not fit the record; a name left as it was counts as
// success.
bool add_filter_extension(OpenFileName& ofn) {
    if (!ofn.file || !*ofn.file || ofn.filterIndex == 0) return true;
    const char* last = last_component(ofn.file);
    if (std::strchr(last + 1, '.') || !*last) return true;  // a leading dot makes no extension
    const char* f = ofn.filter;
    for (std::uint32_t n = 1; f && *f; ++n) {
        const char* patterns = f + std::strlen(f) + 1;
        if (!*patterns) return true;
        if (n == ofn.filterIndex) {
            std::string ext(patterns, std::strcspn(patterns, ";"));
            // Only a plain first pattern gives an extension: "*.PNG;*.X" yields ".png", while
            // "*.*" and "*" yield none.
            if (ext.size() < 3 || ext.compare(0, 2, "*.") != 0 || ext.find_first_of("*?", 2) != std::string::npos)
                return true;
            ext.erase(0, 1);
            for (char& c : ext) c = lower(c);
            std::string name = ofn.file;
            name += ext;
            return fill_dialog_answer(ofn, name.c_str());
        }
        f = patterns + std::strlen(patterns) + 1;
    }
    return true;
}

void preset_save_answer(const char* name, bool replace) {
    have_preset = name != nullptr;
    replace_preset = replace;
    preset = name ? name : "";
}

bool save_answer_pending() { return have_preset; }

bool fill_dialog_answer(OpenFileName& ofn, const char* name) {
    const std::size_t n = std::strlen(name);
    // The size check counts the final zero and comes before any write, so a refused name leaves
    // ofn unchanged.
    if (!ofn.file || n + 1 > ofn.maxFile) return false;
    std::memcpy(ofn.file, name, n + 1);
    if (ofn.fileTitle && ofn.maxFileTitle > 0) {
        const char* last = last_component(name);
        std::size_t m = std::strlen(last);
        // A title too long is cut, not refused: "ab.png" with room for 5 becomes "ab.p".
        if (m + 1 > ofn.maxFileTitle) m = ofn.maxFileTitle - 1;
        std::memcpy(ofn.fileTitle, last, m);
        ofn.fileTitle[m] = '\0';
    }
    return true;
}

int take_preset_answer(OpenFileName& ofn, const ReplaceQuestion& ask) {
    if (!have_preset) return -1;
    // Cleared before anything can fail, so a refused answer is not offered to the following
    // dialog.
    have_preset = false;
    if (!fill_dialog_answer(ofn, preset.c_str())) {
        std::fprintf(stderr, "%s: name too long for the dialog (at most %u characters)\n", preset.c_str(),
                     ofn.maxFile ? ofn.maxFile - 1 : 0u);
        return 0;
    }
    // The file is looked up, and the question asked, only if the dialog wants the prompt and no
    // replacement was agreed beforehand. On a refusal ofn already holds the name.
    if ((ofn.flags & OFN_OVERWRITEPROMPT) && !replace_preset && ask.exists(preset.c_str()) &&
        !ask.confirm(ofn, preset.c_str()))
        return 0;
    return 1;
}

}  // namespace plat
