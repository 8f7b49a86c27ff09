// ground.h - a picture to draw the layout over (--over).
//
// Read once, before any map is made: BMP, PCX, GIF, PNG, JPEG or TGA by
// the file's first bytes (TGA by a plausible header, preferred for a file
// named .tga), converted to 24 bits, and scaled to the picture's size with
// the library's affine paste when a size is asked for.  A picture the
// readers refuse has been told through the library's message.
#pragma once

#include <string>

#include "images.h"

namespace korvel {

class Ground {
public:
    // Reads path; false after a message (the library's, or one of ours in
    // error).  With W and H > 0 the picture is scaled to W x H, else it
    // keeps its size.
    bool load(const std::string& path, int W, int H, std::string& error);

    int width() const { return I_.X; }
    int height() const { return I_.Y; }
    // Copies the ground into J (24 bits, of the ground's size); false when
    // there is no memory for it.
    bool copy_to(images::image& J) const;

private:
    images::owned_image I_;
};

}  // namespace korvel
