// picture.h - imgconv's pictures: formats told by content, reading any
// format the library reads, writing by a format's name.
#pragma once

#include <string>

#include "images.h"

// The formats this build reads, for usage texts.
#if defined(IMAGES_HAVE_PNG) && defined(IMAGES_HAVE_JPEG)
#define IMGCONV_READABLE "BMP, PCX, GIF, PNG, JPEG or TGA"
#elif defined(IMAGES_HAVE_PNG)
#define IMGCONV_READABLE "BMP, PCX, GIF, PNG or TGA"
#elif defined(IMAGES_HAVE_JPEG)
#define IMGCONV_READABLE "BMP, PCX, GIF, JPEG or TGA"
#else
#define IMGCONV_READABLE "BMP, PCX, GIF or TGA"
#endif

namespace imgconv {

enum class Format { unknown, bmp, pcx, gif, png, jpeg, tga };

// "bmp", "pcx", "gif", "png", "jpeg", "tga"; "unknown".
const char* format_name(Format f);
// The format a name such as "pcx" or "PCX" stands for ("jpg" too); unknown
// if none.
Format format_by_name(const std::string& name);
// The format of a file name's extension (.bmp, .pcx, .png, .jpg, .tga, any
// case).
Format format_by_extension(const std::string& path);
// The format of a file's first bytes: "BM", the PCX mark 10, "GIF8", the
// PNG signature, the JPEG start of image (FF D8 FF); failing those, TGA
// when the first 18 bytes are a TGA header the reader would take (TGA has
// no signature of its own).
Format format_by_content(const unsigned char* head, std::size_t n);
// The same for a file named path: where its extension is .tga, a plausible
// TGA header comes first (a TGA file whose image ID is 10 bytes long starts
// with the PCX mark), and a file that none of the signatures claims is
// taken for TGA, for the reader to tell what is wrong with it.
Format format_by_content(const unsigned char* head, std::size_t n, const std::string& path);
// True when this build reads or writes f.
bool can_read(Format f);
bool can_write(Format f);

// The caption the library's messages get for standard input and output.
inline constexpr const char kStdin[] = "standard input";
inline constexpr const char kStdout[] = "standard output";

// Reads path ("-": standard input) into I, the format told by its content.
// format receives what the content said, also when the read failed.  A
// failure has been told through the library's message handler, with the
// file name (or kStdin) as caption.
bool read_picture(images::image& I, const std::string& path, Format& format);

// Writes I to path ("-": standard output) in format f with the library's
// writer.  A 16-bit picture held in 16 bits is taken to 24 bits first for
// PCX, which has no 5-6-5 form.  A failure has been told.
bool write_picture(images::image& I, const std::string& path, Format f);

}  // namespace imgconv
