// picture.h - imgconv's pictures: formats told by content, reading any
// format the library reads, writing by a format's name.
#pragma once

#include <string>

#include "images.h"

namespace imgconv {

enum class Format { unknown, bmp, pcx, gif, png };

// "bmp", "pcx", "gif", "png"; "unknown".
const char* format_name(Format f);
// The format a name such as "pcx" or "PCX" stands for; unknown if none.
Format format_by_name(const std::string& name);
// The format of a file name's extension (.bmp, .pcx, .png, any case).
Format format_by_extension(const std::string& path);
// The format of a file's first bytes: "BM", the PCX mark 10, "GIF8", the
// PNG signature.
Format format_by_content(const unsigned char* head, std::size_t n);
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
