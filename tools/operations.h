// operations.h - imgconv's operations: parsed from the command line, then
// applied to the picture in the order given, each by the library call it
// stands for.
#pragma once

#include <string>
#include <vector>

#include "images.h"

namespace imgconv {

struct Operation {
    enum Kind { depth, reduce, flip, turn, trim, paste };

    explicit Operation(Kind k, int v = 0) : kind(k), value(v) {}

    Kind kind;
    int value = 0;              // depth: 1, 4, 8, 16, 24; turn: 90, 180, 270;
                                // flip: 'h' or 'v'; reduce: an imageconv request
    bool background = false;    // trim: --background given
    images::pal4 colour;        // trim: the background colour
    std::string picture;        // paste: the picture pasted
    bool placed = false;        // paste: --at given
    images::xy at, scale{1, 1};  // paste: where its top-left corner lands, its pixel size
    double degrees = 0;         // paste: clockwise turn
};

// The imageconv request of each --reduce method.
inline constexpr short kCube = 8, kDither = 1329, kBlackWhite = 65, kSixteen = 68, kCheckerboard = 100;

// Parses argv[i] (an operation's option) and the arguments it takes,
// leaving i on the last one used.  False with why set on a usage error.
bool parse_operation(int argc, char** argv, int& i, std::vector<Operation>& ops, std::string& why);

// False with why set when an operation lacks what it needs (--paste
// without --at, --trim without --background).
bool check_operations(const std::vector<Operation>& ops, std::string& why);

// Applies op to I.  False after a message (the library's, or one of
// imgconv's own on standard error).
bool apply(images::image& I, const Operation& op);

}  // namespace imgconv
