// imgconv's operations: parsing and applying.
#include "operations.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "picture.h"

namespace imgconv {

namespace {

bool to_long(const std::string& s, long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == '\0' && errno == 0;
}

bool to_double(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(v);
}

// "A,B,..." into its parts.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts(1);
    for (const char ch : s) {
        if (ch == ',')
            parts.emplace_back();
        else
            parts.back() += ch;
    }
    return parts;
}

// "X,Y" as two numbers.
bool to_pair(const std::string& s, double& x, double& y) {
    const std::vector<std::string> p = split(s);
    return p.size() == 2 && to_double(p[0], x) && to_double(p[1], y);
}

void complain(const char* text) { std::fprintf(stderr, "imgconv: %s\n", text); }

// "OPTION: why the library refused", from the code the call left.
void complain(const char* option, images::Error why) {
    std::string text = option;
    text += ": ";
    text += images::error_text(why);
    complain(text.c_str());
}

// imageconv of I into itself.  It tells its own refusals.
bool convert(images::image& I, short request) { return images::imageconv(I, I, request) != 0; }

// 16-bit pictures reach the colour reductions through 24 bits, the one
// depth the library converts them to.
bool reducible(images::image& I) { return I.bpp != 16 || convert(I, 24); }

bool change_depth(images::image& I, int depth) {
    switch (depth) {
        case 24: return convert(I, 24);
        case 16:
            if (I.bpp == 16) return true;
            if (I.bpp != 24 && !convert(I, 24)) return false;
            return convert(I, 16);
        case 8: return reducible(I) && convert(I, 8);
        case 4: return reducible(I) && convert(I, kSixteen);
        default: return reducible(I) && convert(I, kBlackWhite);
    }
}

bool reduce(images::image& I, short request) {
    // The colour cube is made from 24-bit pixels only.
    if (request == kCube || request == kDither) {
        if (I.bpp != 24 && !convert(I, 24)) return false;
        return convert(I, request);
    }
    return reducible(I) && convert(I, request);
}

// The flips and turns serve 8 and 24 bits.  A 16-bit picture goes
// through them at 24 bits and comes back: the library moves its 5-6-5
// fields into the three bytes and back unchanged, so nothing is lost and
// the picture keeps its depth.
template <class Step>
bool via_24(images::image& I, Step step) {
    if (I.bpp != 16) return step();
    return convert(I, 24) && step() && convert(I, 16);
}

bool flip(images::image& I, int how) {
    if (how == 'v') {
        I.tbflip();  // any depth
        return true;
    }
    return via_24(I, [&] {
        I.lrflip();
        return true;
    });
}

bool turn(images::image& I, int degrees) {
    return via_24(I, [&] {
        for (int k = 0; k < degrees / 90; ++k) {
            if (!I.r90deg()) {
                complain("--turn", images::last_error());
                return false;
            }
        }
        return true;
    });
}

bool trim(images::image& I, const Operation& op) {
    I.bkgd = op.colour;
    if (I.bpp != 8 && I.bpp != 24) {
        complain("--trim: only 8- and 24-bit pictures are trimmed here: use --depth 24 first");
        return false;
    }
    // A picture of nothing but background stays as it is (bad_request:
    // there is no box to cut to); the depth and the background are right
    // here, so any other refusal is a failure.
    if (I.trim() || images::last_error() == images::Error::bad_request) return true;
    complain("--trim", images::last_error());
    return false;
}

bool paste(images::image& I, const Operation& op) {
    images::owned_image S;
    Format f;
    if (!read_picture(S, op.picture, f)) return false;
    images::xy theta(std::cos(op.degrees * std::numbers::pi / 180), std::sin(op.degrees * std::numbers::pi / 180));
    // Quarter turns exactly, so that they paste pixel for pixel.
    const double q = std::fmod(op.degrees, 90.0);
    if (q == 0) {
        const long k = (static_cast<long>(std::fmod(op.degrees, 360.0) / 90) + 4) % 4;
        const images::xy quarter[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        theta = quarter[k];
    }
    // The library pastes 8- and 24-bit pictures into 24 bits, and indices
    // between pictures of 1 or 4 bits.  Any other picture pasted into is
    // taken to 24 bits and stays there (its palette would not hold the
    // pasted colours); a 16-bit one is pasted into at 24 bits and comes
    // back.  Its 5-6-5 fields become byte values unscaled, so 16-bit
    // pictures are pasted only among themselves.
    if ((I.bpp == 16) != (S.bpp == 16)) {
        complain("--paste: pictures of 16 bits are pasted only into pictures of 16 bits, and take no others");
        return false;
    }
    if (S.bpp == 16 && !convert(S, 24)) return false;
    const bool deep = I.bpp == 16;
    if (!(I.bpp == 24 || (I.rbpp < 8 && S.rbpp < 8)) && !convert(I, 24)) return false;
    if (I.Add(S, op.at, op.scale, theta, 0, nullptr, 0)) return !deep || convert(I, 16);
    // With the depths right, a refused call is a transform beyond the
    // paste's range; anything else (memory) is told by its code.
    if (images::last_error() == images::Error::bad_request) {
        complain("--paste: the scale is out of range");
        return false;
    }
    complain("--paste", images::last_error());
    return false;
}

}  // namespace

bool parse_operation(int argc, char** argv, int& i, std::vector<Operation>& ops, std::string& why) {
    std::string name = argv[i], value;
    bool has_value = false;
    if (const auto eq = name.find('='); eq != std::string::npos && name.rfind("--", 0) == 0) {
        value = name.substr(eq + 1);
        name.resize(eq);
        has_value = true;
    }
    auto take = [&]() {
        if (has_value) return true;
        if (i + 1 >= argc) {
            why = "option '" + name + "' needs a value";
            return false;
        }
        value = argv[++i];
        return true;
    };
    auto bad = [&](const char* expected) {
        why = "invalid value '" + value + "' for " + name + " (" + expected + ")";
        return false;
    };
    auto belongs = [&](Operation::Kind k, const char* owner) {
        if (ops.empty() || ops.back().kind != k) {
            why = "option '" + name + "' belongs after " + owner;
            return false;
        }
        return true;
    };

    static const char* const known[] = {"--depth", "--reduce", "--flip", "--turn", "--trim",
                                        "--background", "--paste", "--at", "--scale", "--rotate"};
    if (std::find(std::begin(known), std::end(known), name) == std::end(known)) {
        why = "unknown option '" + name + "'";
        return false;
    }
    if (name == "--trim" || name == "--paste") {
        if (name == "--trim" && has_value) {
            why = "option '--trim' takes no value";
            return false;
        }
        Operation op(name == "--trim" ? Operation::trim : Operation::paste);
        if (op.kind == Operation::paste) {
            if (!take()) return false;
            op.picture = value;
        }
        ops.push_back(op);
        return true;
    }
    if (!take()) return false;
    long n;
    if (name == "--depth") {
        if (!to_long(value, n) || (n != 1 && n != 4 && n != 8 && n != 16 && n != 24)) return bad("1, 4, 8, 16 or 24");
        ops.emplace_back(Operation::depth, static_cast<int>(n));
    } else if (name == "--reduce") {
        static const struct {
            const char* name;
            short request;
        } methods[] = {{"cube", kCube}, {"dither", kDither}, {"bw", kBlackWhite}, {"16", kSixteen},
                       {"checkerboard", kCheckerboard}};
        for (const auto& m : methods)
            if (value == m.name) {
                ops.emplace_back(Operation::reduce, m.request);
                return true;
            }
        return bad("cube, dither, bw, 16 or checkerboard");
    } else if (name == "--flip") {
        if (value != "h" && value != "v") return bad("h or v");
        ops.emplace_back(Operation::flip, value[0]);
    } else if (name == "--turn") {
        if (!to_long(value, n) || (n != 90 && n != 180 && n != 270)) return bad("90, 180 or 270");
        ops.emplace_back(Operation::turn, static_cast<int>(n));
    } else if (name == "--background") {
        if (!belongs(Operation::trim, "--trim")) return false;
        const std::vector<std::string> p = split(value);
        long rgb[3];
        if (p.size() != 3) return bad("R,G,B, each 0 to 255");
        for (int k = 0; k < 3; ++k)
            if (!to_long(p[k], rgb[k]) || rgb[k] < 0 || rgb[k] > 255) return bad("R,G,B, each 0 to 255");
        ops.back().background = true;
        ops.back().colour = images::pal4(static_cast<images::uchar>(rgb[2]), static_cast<images::uchar>(rgb[1]),
                                         static_cast<images::uchar>(rgb[0]), 0);
    } else if (name == "--at") {
        if (!belongs(Operation::paste, "--paste")) return false;
        double x, y;
        if (!to_pair(value, x, y)) return bad("X,Y");
        ops.back().at = images::xy(x, y);
        ops.back().placed = true;
    } else if (name == "--scale") {
        if (!belongs(Operation::paste, "--paste")) return false;
        double x, y;
        if (value.find(',') == std::string::npos ? !to_double(value, x) : !to_pair(value, x, y))
            return bad("S or SX,SY");
        if (value.find(',') == std::string::npos) y = x;
        if (x == 0 || y == 0) return bad("not 0");
        ops.back().scale = images::xy(x, y);
    } else {  // --rotate
        if (!belongs(Operation::paste, "--paste")) return false;
        double d;
        if (!to_double(value, d)) return bad("degrees clockwise");
        ops.back().degrees = d;
    }
    return true;
}

bool check_operations(const std::vector<Operation>& ops, std::string& why) {
    for (const Operation& op : ops) {
        if (op.kind == Operation::paste && !op.placed) {
            why = "--paste " + op.picture + " needs --at X,Y";
            return false;
        }
        // No reader gives a picture a background colour of its own.
        if (op.kind == Operation::trim && !op.background) {
            why = "--trim needs --background R,G,B";
            return false;
        }
    }
    return true;
}

bool apply(images::image& I, const Operation& op) {
    switch (op.kind) {
        case Operation::depth: return change_depth(I, op.value);
        case Operation::reduce: return reduce(I, static_cast<short>(op.value));
        case Operation::flip: return flip(I, op.value);
        case Operation::turn: return turn(I, op.value);
        case Operation::trim: return trim(I, op);
        case Operation::paste: return paste(I, op);
    }
    return false;
}

}  // namespace imgconv
