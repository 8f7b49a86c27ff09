// Fuzz target for korvel's command-line options and its settings file
// (app/options.h).  The input is read twice: its lines as the words of a
// command line, each word that begins with '-' given to take_option (and
// every word to parse_size), then the whole text as a settings file.
// Whatever they say, the options stay in their bounds: a size of 1 to
// 21844 x 32767, 0 to 1024 threads, a known format, known findings, a
// window of texture space with room in it, thresholds in their ranges; an
// option that is refused says why, and one that is not an option moves
// nothing; and the settings file that korvel writes back from any text
// reads as the drawing choices it was written with.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzzing.h"
#include "options.h"

namespace {

using fuzzing::check;
using korvel::Options;

void check_bounds(const Options& o) {
    check(o.width >= 1 && o.width <= korvel::kMaxWidth, "width out of bounds");
    check(o.height >= 1 && o.height <= korvel::kMaxHeight, "height out of bounds");
    check(o.jobs >= 0 && o.jobs <= 1024, "threads out of bounds");
    check(o.format.empty() || o.format == "png" || o.format == "svg" || o.format == "pcx", "unknown format");
    constexpr unsigned kFindings = korvel::kFailOverlap | korvel::kFailFlipped | korvel::kFailOutside |
                                   korvel::kFailDegenerate | korvel::kFailPadding | korvel::kFailStretch |
                                   korvel::kFailDensity;
    check((o.fail_on & ~kFindings) == 0, "unknown finding");
    check(o.over.empty() || o.over.find('\0') == std::string::npos, "ground picture name holds a zero");
    check(o.uv_set <= (1u << 20), "UV set out of bounds");
    check(std::isfinite(o.window[0]) && std::isfinite(o.window[1]) && std::isfinite(o.window[2]) &&
              std::isfinite(o.window[3]) && o.window[0] < o.window[2] && o.window[1] < o.window[3],
          "an empty or endless window of texture space");
    check(std::isfinite(o.min_padding) && o.min_padding >= 0, "padding out of bounds");
    check(o.max_stretch >= 0 && o.max_stretch <= 1, "stretch out of bounds");
    check(std::isfinite(o.max_density_ratio) && o.max_density_ratio >= 1, "density ratio out of bounds");
    (void)korvel::option_conflict(o);
}

void command_line(const std::string& text) {
    // The words, each a zero-ended copy as argv holds them.
    std::vector<std::string> words{"korvel"};
    for (std::size_t at = 0; at <= text.size() && words.size() < 64;) {
        const std::size_t nl = std::min(text.find('\n', at), text.size());
        words.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& w : words) {
        storage.emplace_back(w.c_str(), w.c_str() + w.size() + 1);  // cut at a zero, as argv would be
        argv.push_back(storage.back().data());
    }
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    Options o;
    for (int i = 1; i < argc; ++i) {
        int width = 7, height = 9;
        std::string error;
        if (korvel::parse_size(argv[i], width, height, error))
            check(width >= 1 && width <= korvel::kMaxWidth && height >= 1 && height <= korvel::kMaxHeight,
                  "parse_size took a size out of bounds");
        else
            check(!error.empty() && width == 7 && height == 9, "parse_size refused without a word, or set a size");

        if (argv[i][0] != '-') continue;
        const int at = i;
        error.clear();
        switch (korvel::take_option(argc, argv.data(), i, o, error)) {
            case korvel::OptionTaken::yes: check(i == at || i == at + 1, "an option took more than its value"); break;
            case korvel::OptionTaken::error: check(!error.empty(), "an option refused without a word"); break;
            case korvel::OptionTaken::no: check(i == at, "a word that is no option moved on"); break;
        }
        check(i < argc, "an option read past the last word");
        check_bounds(o);
    }
}

void settings_file(const std::string& text) {
    // Each bad line is said on standard error: not here, where every input
    // has some.  (The sanitizers write their reports to the descriptor, not
    // to this stream.)
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    std::FILE* const said = stderr;
    if (nowhere) stderr = nowhere;
    Options o;
    korvel::read_settings(text, "fuzz.conf", o);
    check_bounds(o);

    // Written back with other drawing choices, the text reads as them.
    Options chosen = o;
    chosen.edges = !o.edges;
    chosen.points = !o.points;
    chosen.v_up = !o.v_up;
    chosen.sized = true;
    chosen.width = o.width == 640 ? 17 : 640;
    chosen.height = 33;
    Options back;
    korvel::read_settings(korvel::drawing_settings_text(text, chosen), "fuzz.conf", back);
    stderr = said;
    check(back.edges == chosen.edges && back.fill == chosen.fill && back.points == chosen.points &&
              back.v_up == chosen.v_up,
          "the written drawing choices read otherwise");
    check(back.width == chosen.width && back.height == chosen.height, "the written size reads otherwise");
    check_bounds(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;  // a command line or a settings file, not a book
    const std::string text(reinterpret_cast<const char*>(data), size);
    command_line(text);
    settings_file(text);
    return 0;
}
