// Formats, reading and writing for imgconv.
#include "picture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "report.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace imgconv {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only, whatever the locale, so the other bytes of a UTF-8 name stay as they
// are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reads in blocks to the end of the stream, because the length of standard input is not known
// beforehand. Empty input gives an empty vector.
std::vector<unsigned char> slurp(std::FILE* F) {
    std::vector<unsigned char> bytes;
    unsigned char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, F)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    return bytes;
}

// Every message of the library while it lives goes out under another
// caption when it came with the caption from; the handler before it
// shows it.
class Recaption {
public:
    // The handler is a plain function, so its state is static and one Recaption at a time may
    // live: a second would overwrite the first's captions and saved handler. Only the pointer to
    // is kept, so its text must outlive the object.
    Recaption(std::string from, const char* to) {
        from_ = std::move(from);
        to_ = to;
        old_ = images::set_message_handler(&Recaption::show);
    }
    ~Recaption() { images::set_message_handler(old_); }
    Recaption(const Recaption&) = delete;
    Recaption& operator=(const Recaption&) = delete;

private:
    static int show(void*, const char* text, const char* caption, unsigned) {
        // Compares the text, not the pointers; a null caption is passed on as null.
        const char* c = caption && from_ == caption ? to_ : caption;
        // The former handler is put back for the length of the report. With show still in place,
        // the report would come straight back here without end.
        images::MessageHandler mine = images::set_message_handler(old_);
        images::report(images::last_error(), text, c);
        images::set_message_handler(mine);
        return 0;
    }
    static inline std::string from_;
    static inline const char* to_ = nullptr;
    static inline images::MessageHandler old_ = nullptr;
};

// A name for a scratch file in the system's temporary folder.
std::string scratch_name() {
    // The error_code form does not throw; without a temporary folder the scratch file goes to the
    // current one.
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    if (ec) dir = ".";
    std::random_device rd;
    char name[40];
    // Two 32-bit random numbers in hexadecimal keep runs at the same time apart. The name has 28
    // characters, within the 40 of the buffer.
    std::snprintf(name, sizeof name, "imgconv-%08x%08x.tmp", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
    return (dir / name).string();
}

// Zeroes the bytes past each row's pixels.  They mean nothing, and some
// operations leave them as memory had them; the files get zeros instead.
void clear_padding(images::image& I) {
    // A picture without pixels has no rows to clear.
    if (!I.P || I.X <= 0 || I.Y <= 0) return;
    // Bits rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, so in a row
    // of 4 bytes the last two are cleared. The product is made in 64 bits so that a wide picture
    // cannot overflow it.
    const long long used = (static_cast<long long>(I.X) * I.bpp + 7) / 8;
    // Also keeps the length given to memset from going negative and turning into a huge size_t.
    if (used >= I.LL) return;
    for (std::int32_t y = 0; y < I.Y; ++y)
        std::memset(I.P + static_cast<std::size_t>(y) * static_cast<std::size_t>(I.LL) + used, 0,
                    static_cast<std::size_t>(I.LL - used));
}

// Position counts as well as colour: the same 16 colours in another order are not standard. The
// fourth byte of an entry is not compared.
bool standard_colours(const images::image& I) {
    for (int k = 0; k < 16; ++k)
        if (images::pal3(I.pal[k]).blue != images::STDCOLS[k].blue ||
            images::pal3(I.pal[k]).green != images::STDCOLS[k].green ||
            images::pal3(I.pal[k]).red != images::STDCOLS[k].red)
            return false;
    return true;
}

bool write_file(images::image& I, const char* path, Format f) {
    clear_padding(I);
    switch (f) {
        case Format::bmp:
            // BMP's 4-bit form is written in the standard colours: a
            // 16-colour picture with colours of its own (from a PCX file)
            // goes out at 8 bits, which keeps them.
            if (I.bpp == 8 && I.rbpp == 4 && !standard_colours(I)) I.rbpp = 8;
            return images::bmpwrite(path, I) != 0;
        case Format::pcx:
            // The library holds a 16-bit BMP picture as 5-6-5 words; PCX
            // takes 16-bit pictures only as 24-bit pixels of 5-5-5 colours,
            // so such a picture goes out as 24 bits.
            if (I.bpp == 16 && !images::imageconv(I, I, 24)) return false;
            return images::pcxwrite(path, I) != 0;
        case Format::png: return images::pngwrite(path, I) != 0;  // transparency is not carried
        default: break;
    }
    // main checks can_write before it gets here; this answers any other caller that passes a
    // format without a writer.
    images::report(images::Error::unsupported, "I can't write this kind of file", path);
    return false;
}

}  // namespace

// These names serve the info output and, through format_by_name, the values of --format, so
// changing one changes both.
const char* format_name(Format f) {
    switch (f) {
        case Format::bmp: return "bmp";
        case Format::pcx: return "pcx";
        case Format::gif: return "gif";
        case Format::png: return "png";
        case Format::jpeg: return "jpeg";
        case Format::tga: return "tga";
        default: return "unknown";
    }
}

// Matches against format_name, so the spellings are kept in one place, but a new format must also
// be added to this list. Case is ignored, and "JPG" is taken as jpeg.
Format format_by_name(const std::string& name) {
    const std::string n = lower(name);
    for (Format f : {Format::bmp, Format::pcx, Format::gif, Format::png, Format::jpeg, Format::tga})
        if (n == format_name(f)) return f;
    if (n == "jpg") return Format::jpeg;
    return Format::unknown;
}

Format format_by_extension(const std::string& path) {
    const std::string ext = lower(fs::path(path).extension().string());
    // No extension gives an empty string and a trailing dot gives ".", and neither names a format.
    // "photo.PNG" goes on as "png".
    if (ext.size() < 2) return Format::unknown;
    return format_by_name(ext.substr(1));
}

// Each test checks the length first, so a short or empty head is never read past its end. The
// order runs from firm to weak: PCX is known by a single byte, and TGA, which has no signature at
// its start, is judged last by whether its header makes sense.
Format format_by_content(const unsigned char* head, std::size_t n) {
    if (n >= 2 && head[0] == 'B' && head[1] == 'M') return Format::bmp;
    if (n >= 4 && std::memcmp(head, "GIF8", 4) == 0) return Format::gif;
    if (n >= 8 && std::memcmp(head, kPngSignature, 8) == 0) return Format::png;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Format::jpeg;
    if (n >= 1 && head[0] == 10) return Format::pcx;
    if (images::tga_header_plausible(head, n)) return Format::tga;
    return Format::unknown;
}

// With a .tga name the TGA test goes first. A TGA file may begin with the byte 10, the length of
// its ID field, and by content alone it would be taken for PCX.
Format format_by_content(const unsigned char* head, std::size_t n, const std::string& path) {
    if (format_by_extension(path) != Format::tga) return format_by_content(head, n);
    if (images::tga_header_plausible(head, n)) return Format::tga;
    const Format f = format_by_content(head, n);
    // If the header is not plausible, another format found in the content wins over the name; if
    // there is none, the TGA reader gets the file and reports on it.
    return f == Format::unknown ? Format::tga : f;
}

bool can_read(Format f) {
    if (f == Format::png) return images::kPngSupported;
    if (f == Format::jpeg) return images::kJpegSupported;
    return f == Format::bmp || f == Format::pcx || f == Format::gif || f == Format::tga;
}

// Narrower than can_read: GIF, JPEG and TGA are never written.
bool can_write(Format f) {
    if (f == Format::png) return images::kPngSupported;
    return f == Format::bmp || f == Format::pcx;
}

bool read_picture(images::image& I, const std::string& path, Format& format) {
    // A GIF without a background of its own has none here either.
    const images::pal4 no_background(0, 0, 0, 255);
    // Set first, so that a file that cannot be opened shows as "unknown" in info. Once the content
    // is recognised the format stays set, even if the reader then fails.
    format = Format::unknown;
    if (path == "-") {
#ifdef _WIN32
        // In text mode Windows would turn CR LF into LF and stop at a Ctrl-Z byte, which damages
        // binary data.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        const std::vector<unsigned char> bytes = slurp(stdin);
        format = format_by_content(bytes.data(), bytes.size());
        // Only a view: bytes has to live until the reader returns.
        const std::span<const unsigned char> data(bytes);
        switch (format) {
            case Format::bmp: return images::bmpread(I, data, kStdin) != 0;
            case Format::pcx: return images::pcxread(I, data, kStdin) != 0;
            case Format::gif: return images::gifread_memory(I, data, no_background, kStdin) != 0;
            case Format::png: return images::pngread(I, data, kStdin) != 0;
            case Format::jpeg: return images::jpegread(I, data, kStdin) != 0;
            case Format::tga: return images::tgaread(I, data, kStdin) != 0;
            default: break;
        }
        I.reset(0, 0, 1, -1);
        images::report(images::Error::unsupported, "this is not a picture I can read", kStdin);
        return false;
    }

    // Enough for the longest signature, 8 bytes, and for the whole TGA header of 18. A shorter
    // file just gives a smaller n.
    unsigned char head[18];
    std::size_t n = 0;
    if (std::FILE* F = std::fopen(path.c_str(), "rb")) {
        n = std::fread(head, 1, sizeof head, F);
        std::fclose(F);
    } else {
        // The BMP reader tells the user that the file cannot be opened.
        return images::bmpread(I, path.c_str()) != 0;
    }
    format = format_by_content(head, n, path);
    switch (format) {
        case Format::bmp: return images::bmpread(I, path.c_str()) != 0;
        case Format::pcx: return images::pcxread(I, path.c_str()) != 0;
        case Format::gif: return images::gifread(I, path.c_str(), no_background) != 0;
        case Format::png: return images::pngread(I, path.c_str()) != 0;
        case Format::jpeg: return images::jpegread(I, path.c_str()) != 0;
        case Format::tga: return images::tgaread(I, path.c_str()) != 0;
        default: break;
    }
    I.reset(0, 0, 1, -1);
    images::report(images::Error::unsupported, "this is not a picture I can read", path.c_str());
    return false;
}

bool write_picture(images::image& I, const std::string& path, Format f) {
    if (path != "-") return write_file(I, path.c_str(), f);

    // The library's writers make files; the scratch file is then copied
    // to standard output.
    const std::string scratch = scratch_name();
    bool ok;
    {
        // A message about the scratch file would show the user a name they never gave, so it goes
        // out as standard output. The block ends before the copying, which reports under that
        // caption itself.
        Recaption as_stdout(scratch, kStdout);
        ok = write_file(I, scratch.c_str(), f);
    }
    if (!ok) return false;
#ifdef _WIN32
    // Must come before the first byte is written, or Windows would put a CR before each LF in the
    // picture.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::FILE* F = std::fopen(scratch.c_str(), "rb");
    ok = F != nullptr;
    if (F) {
        unsigned char buf[1 << 16];
        std::size_t n;
        while (ok && (n = std::fread(buf, 1, sizeof buf, F)) > 0) ok = std::fwrite(buf, 1, n, stdout) == n;
        // fread returns 0 both at the end and on an error; ferror tells them apart.
        ok = !std::ferror(F) && ok;
        std::fclose(F);
    }
    // The flush stands first so that it runs even after a failure. fwrite may only have filled the
    // buffer, so a full disk or closed pipe can first show here.
    ok = std::fflush(stdout) == 0 && ok;
    std::error_code ec;
    // Done after fclose, because Windows does not remove a file that is open. A failure to remove
    // it does not change the result.
    fs::remove(scratch, ec);
    if (!ok) images::report(images::Error::cannot_write, "I can't write this file", kStdout);
    return ok;
}

}  // namespace imgconv
