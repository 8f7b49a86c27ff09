// imgconv: the images library's readers, writers and operations from the
// shell.
//
//   imgconv [OPTION]... IN OUT [OPERATION]...
//   imgconv info [--json] FILE...
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "images.h"
#include "operations.h"
#include "picture.h"
#include "report.h"

#ifndef IMGCONV_VERSION
// Applies only when the build defines no version of its own; --version then prints "imgconv 0".
#define IMGCONV_VERSION "0"
#endif

namespace {

using namespace imgconv;

#ifdef IMAGES_HAVE_PNG
// These three have to stay string literals: kUsage and the error messages join them to the text on
// either side at compile time.
#define IMGCONV_READS IMGCONV_READABLE
// What is listed here must agree with can_write, which decides whether a format is accepted; this
// text only tells the user about it.
#define IMGCONV_WRITES "BMP, PCX or PNG"
#define IMGCONV_FORMATS "bmp, pcx or png"
#else
#define IMGCONV_READS IMGCONV_READABLE
#define IMGCONV_WRITES "BMP or PCX"
#define IMGCONV_FORMATS "bmp or pcx"
#endif

// Both forms of the command print this same text for --help, through fputs, so a percent sign in
// it would need no doubling.
const char kUsage[] =
    "Usage: imgconv [OPTION]... IN OUT [OPERATION]...\n"
    "  or:  imgconv info [--json] FILE...\n"
    "Read the picture IN, change it by the operations in the order given, and\n"
    "write it as OUT.\n"
    "\n"
    "IN may be " IMGCONV_READS ", told by its content.\n"
    "OUT is written as " IMGCONV_WRITES " by its extension, or as --format\n"
    "says.  IN '-' reads standard input; OUT '-' writes standard output and\n"
    "needs --format.\n"
    "\n"
    "A long option's value follows it or an '=' (--depth=8); a short option's\n"
    "follows it or is attached (-fpng).  '--' ends the options.\n"
    "\n"
    "Options:\n"
    "  -f, --format=FORMAT   write OUT as " IMGCONV_FORMATS ", whatever its name\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Operations:\n"
    "  --depth=1|4|8|16|24   change the depth: 1 black and white, 4 the 16\n"
    "                        standard colours, 8 (from more) the 6x6x6 colour cube\n"
    "  --reduce=METHOD       reduce the colours: cube (the 6x6x6 colour cube),\n"
    "                        dither (the cube, randomly dithered), bw (black and\n"
    "                        white), 16 (the 16 standard colours), checkerboard\n"
    "                        (checkerboards of pairs of standard colours)\n"
    "  --flip=h|v            mirror left to right (h) or top to bottom (v)\n"
    "  --turn=90|180|270     turn clockwise by that many degrees\n"
    "  --trim --background=R,G,B\n"
    "                        cut to the box of the pixels that are not of the\n"
    "                        background colour R,G,B (each 0 to 255)\n"
    "  --paste=PICTURE --at=X,Y [--scale=S|SX,SY] [--rotate=DEGREES]\n"
    "                        paste PICTURE with its top-left corner at X,Y, each\n"
    "                        of its pixels S by S pixels (negative: mirrored),\n"
    "                        turned clockwise by DEGREES about that corner\n"
    "\n"
    "A 16-bit picture is flipped, turned and pasted into at 24 bits and comes\n"
    "back to 16; it takes pastes of 16-bit pictures only.  A picture of 8 bits,\n"
    "or of 1 or 4 bits with a PICTURE of more, goes to 24 bits to be pasted\n"
    "into.  --trim takes pictures of 1, 4, 8 and 24 bits.\n"
    "\n"
    "info: one line a file: its format, width x height, stored and real depth\n"
    "in bits, palette entries, and what the reader said (ok, or its message).\n"
    "--json gives one JSON object a line instead.\n"
    "\n"
    "Messages of the library go to standard error as 'FILE: MESSAGE'.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  a file could not be read or written, or an operation failed (no\n"
    "     output file is left then)\n"
    "  2  a usage error\n";

// Returns the exit status so that a caller can end with "return usage_error(...)". main makes
// these returns before it reads a picture or opens OUT, so a usage error leaves existing files as
// they were.
int usage_error(const std::string& msg) {
    std::fprintf(stderr, "imgconv: %s\nTry 'imgconv --help' for more information.\n", msg.c_str());
    return 2;
}

// Why a format imgconv knows is not written, with the formats that are.
std::string not_written(Format f) {
    std::string name;
    // toupper is defined for unsigned char values and EOF only, hence the inner cast.
    for (const char* c = format_name(f); *c; ++c) name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    std::string why = "cannot write ";
    why += name;
    // Two different reasons reach the user. GIF is readable in every build, so it gives "cannot
    // write GIF: imgconv reads GIF but writes ..."; PNG is refused only where the library lacks
    // it, and then can_read is false too and the second text applies.
    if (can_read(f)) {
        why += ": imgconv reads ";
        why += name;
        why += " but writes " IMGCONV_WRITES;
    } else {
        why += ": this imgconv was built without ";
        why += name;
        why += ", and writes " IMGCONV_WRITES;
    }
    return why;
}

// ------------------------------------------------------------------ info

// The library's messages while it lives, kept instead of shown.
class Collected {
public:
    // The handler in force before is kept, so that the destructor can put it back on any way out
    // of the block.
    Collected() { old_ = images::set_message_handler(&Collected::keep); }
    ~Collected() { images::set_message_handler(old_); }
    // A copy would put the old handler back a second time, perhaps over one set since.
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;

    struct Message {
        std::string text, caption;
    };
    // Static because keep is a plain function with no object to work on. The list therefore
    // outlives the object and still holds the last file's messages until info clears it.
    static inline std::vector<Message> messages;

private:
    // A null text or caption becomes an empty string, since a std::string must not be built from a
    // null pointer.
    static int keep(void*, const char* text, const char* caption, unsigned) {
        messages.push_back({text ? text : "", caption ? caption : ""});
        return 0;
    }
    images::MessageHandler old_;
};

std::string json_string(const std::string& s) {
    std::string out = "\"";
    // Taken as unsigned, or bytes from 0x80 up could be negative and pass for control characters
    // below 0x20.
    for (const unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    // The escape is six characters and a terminating zero, which fits in eight.
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", c);
                    out += u;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Palette entries that mean something: 2 or 16 for pictures of 1 or 4
// bits, the count the file gave for 8 bits, none above.
int palette_size(const images::image& I) {
    if (I.bpp > 8) return 0;
    if (I.rbpp == 1) return 2;
    if (I.rbpp == 4) return 16;
    // A count outside 1 to 256 is read as a full palette: 0 gives 256, 200 stays 200.
    return I.ncolors >= 1 && I.ncolors <= 256 ? I.ncolors : 256;
}

// One unreadable file makes the result 1 but does not stop the rest from being listed.
int info(const std::vector<std::string>& files, bool json) {
    int status = 0;
    for (const std::string& file : files) {
        images::owned_image I;
        Format format;
        bool ok;
        std::vector<std::string> said;
        {
            // Cleared for each file, or its line would repeat what was said of the files before
            // it.
            Collected::messages.clear();
            // Lives to the end of this block only, so the former handler is back before anything
            // is printed.
            Collected collect;
            ok = read_picture(I, file, format);
            // The output line names the file already, so a caption that is just the file or
            // standard input is dropped; another caption is kept in front of its text.
            for (const auto& m : Collected::messages)
                said.push_back(m.caption.empty() || m.caption == file || m.caption == kStdin
                                   ? m.text
                                   : m.caption + ": " + m.text);
        }
        if (!ok) status = 1;
        std::string said_all;
        // Two messages "a" and "b" become "a; b"; the plain form uses this, while JSON lists them
        // one by one.
        for (const std::string& s : said) said_all += (said_all.empty() ? "" : "; ") + s;

        if (json) {
            std::string line = "{\"file\":" + json_string(file) + ",\"format\":" + json_string(format_name(format)) +
                               ",\"ok\":" + (ok ? "true" : "false");
            // A failed read writes the same keys with null, so every object has the same fields
            // and none shows a size from a picture that was not read.
            if (ok)
                line += ",\"width\":" + std::to_string(I.X) + ",\"height\":" + std::to_string(I.Y) +
                        ",\"bpp\":" + std::to_string(I.bpp) + ",\"rbpp\":" + std::to_string(I.rbpp) +
                        ",\"palette\":" + std::to_string(palette_size(I));
            else
                line += ",\"width\":null,\"height\":null,\"bpp\":null,\"rbpp\":null,\"palette\":null";
            line += ",\"messages\":[";
            for (std::size_t k = 0; k < said.size(); ++k) {
                if (k) line += ',';
                line += json_string(said[k]);
            }
            std::printf("%s]}\n", line.c_str());
        } else if (ok) {
            // 0 means no palette. A picture of 8 bits with a real depth of 4 prints as "a.bmp: bmp
            // 640x480, 8 bits (real 4), 16 colours: ok".
            const int n = palette_size(I);
            // The temporary string behind the colour count lives until the whole printf statement
            // ends, so its c_str() is still valid during the call.
            std::printf("%s: %s %dx%d, %d bits (real %d), %s: ok%s%s%s\n", file.c_str(), format_name(format), I.X,
                        I.Y, I.bpp, I.rbpp, n ? (std::to_string(n) + " colours").c_str() : "no palette",
                        said.empty() ? "" : " (", said_all.c_str(), said.empty() ? "" : ")");
        } else {
            std::printf("%s: %s: %s\n", file.c_str(), format_name(format), said_all.c_str());
        }
    }
    // Output may sit in the buffer until now, so a full disk can show up only here; it turns a
    // success into 1.
    return std::fflush(stdout) == 0 ? status : 1;
}

}  // namespace

// The whole command line is parsed and checked before any picture is read, which keeps status 2
// apart from failures of the work itself.
int main(int argc, char** argv) {
    // Only the first argument is looked at. A picture whose name is info can still be IN as
    // "./info", or after "--".
    if (argc >= 2 && std::string(argv[1]) == "info") {
        bool json = false, options_done = false;
        std::vector<std::string> files;
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            // A lone "-" is standard input and not an option, and an empty argument counts as a
            // file name.
            if (options_done || a.empty() || a[0] != '-' || a == "-")
                files.push_back(a);
            else if (a == "--")
                options_done = true;
            else if (a == "--json")
                json = true;
            else if (a == "-h" || a == "--help") {
                std::fputs(kUsage, stdout);
                return 0;
            } else
                return usage_error("unknown option '" + a + "' for info");
        }
        if (files.empty()) return usage_error("info needs at least one file");
        return info(files, json);
    }

    // IN first, then OUT. They may stand before, between or after the options and operations,
    // since the loop sorts each argument by its form.
    std::vector<std::string> names;
    std::vector<Operation> ops;
    std::string format_arg, format_option;
    bool options_done = false;
    // Options that take the next argument as their value move i on themselves.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            if (names.size() == 2) return usage_error("extra argument '" + a + "'");
            names.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        // As getopt reads them: "--name=value" or "--name value", and a
        // short option's value attached ("-fpng") or next.
        std::string name = a;
        const bool long_option = a.rfind("--", 0) == 0;
        // Only long options are split at '='. In "-f=png" the sign belongs to the value, which is
        // then "=png" and is refused as a format.
        const auto eq = long_option ? a.find('=') : std::string::npos;
        if (eq != std::string::npos) name.resize(eq);
        // Acts as soon as it is met: mistakes further along the line are not looked at, while
        // earlier ones have already ended the run.
        if (name == "-h" || name == "--help" || name == "--version") {
            if (eq != std::string::npos) {
                std::string why = "option '";
                why += name;
                why += "' takes no value";
                return usage_error(why);
            }
            if (name == "--version")
                std::printf("imgconv %s\n", IMGCONV_VERSION);
            else
                std::fputs(kUsage, stdout);
            return 0;
        }
        // The long form is compared with its value cut off, the short one by its first two
        // characters, so "-f" and "-fpng" both come here.
        if (name == "--format" || a.rfind("-f", 0) == 0) {
            // Besides naming the option in messages, this records that it was given. "--format="
            // leaves an empty value but a set option, so it is refused below instead of falling
            // back to the extension. A repeated option replaces the earlier one.
            format_option = long_option ? "--format" : "-f";
            if (eq != std::string::npos)
                format_arg = a.substr(eq + 1);
            else if (!long_option && a.size() > 2)
                format_arg = a.substr(2);
            else if (i + 1 < argc)
                format_arg = argv[++i];
            else {
                std::string why = "option '";
                why += a;
                why += "' needs a value";
                return usage_error(why);
            }
            continue;
        }
        std::string why;
        // Unknown options are refused in there as well. i comes back on the last argument used,
        // and the loop's own step moves past it.
        if (!parse_operation(argc, argv, i, ops, why)) return usage_error(why);
    }
    if (names.size() < 2) return usage_error(names.empty() ? "missing IN and OUT" : "missing OUT");
    std::string why;
    // Has to wait for the end of the line, because --at and --background come after the operation
    // they complete.
    if (!check_operations(ops, why)) return usage_error(why);

    const std::string& in = names[0];
    const std::string& out = names[1];
    Format format = Format::unknown;
    // A given format settles the matter and the extension of OUT is not looked at, so "-fpcx
    // a.bmp" writes PCX.
    if (!format_option.empty()) {
        format = format_by_name(format_arg);
        if (format == Format::unknown) {
            std::string bad = "invalid value '";
            bad += format_arg;
            bad += "' for ";
            bad += format_option;
            bad += " (" IMGCONV_FORMATS ")";
            return usage_error(bad);
        }
        if (!can_write(format)) return usage_error(not_written(format));
    } else if (out == "-") {
        return usage_error("writing standard output needs --format " IMGCONV_FORMATS);
    } else {
        format = format_by_extension(out);
        // A known extension that cannot be written, as in "out.gif", gets the precise reason; what
        // is left for the next test is an unknown one, as in "out.xyz".
        if (format != Format::unknown && !can_write(format)) return usage_error(not_written(format));
        if (!can_write(format))
            return usage_error("cannot tell the format of '" + out + "' by its extension: use --format " IMGCONV_FORMATS);
    }

    // This one picture is read, changed in place by each operation and then written.
    images::owned_image I;
    Format read_as;
    // A failed read or operation returns before write_picture, the only step that opens OUT, so an
    // earlier file of that name is still intact.
    if (!read_picture(I, in, read_as)) return 1;
    for (const Operation& op : ops)
        if (!apply(I, op)) return 1;
    return write_picture(I, out, format) ? 0 : 1;
}
