// The legend's bitmap font: the glyphs as a sheet, and drawing text.
#include "font.h"

#include <array>

namespace uv {

namespace {

// The glyphs from ' ' to '~', twelve to a band, each five columns wide and
// one column apart, '#' lit.
constexpr const char* kSheet[] = {
    //       !     "     #     $     %     &     '     (     )     *     +
    "        #    # #   # #    #   ##     ##     #      #   #               ",
    "        #    # #   # #   #### ##  # #  #    #     #     #     #     #  ",
    "        #    # #  ##### # #      #  # #     #    #       #  # # #   #  ",
    "        #          # #   ###    #    #           #       #   ###  #####",
    "        #         #####   # #  #    # # #        #       #  # # #   #  ",
    "                   # #  ####  #  ## #  #          #     #     #     #  ",
    "        #          # #    #      ##  ## #          #   #               ",
    // ,     -     .     /     0     1     2     3     4     5     6     7
    "                         ###    #    ###  #####    #  #####   ##  #####",
    "                      # #   #  ##   #   #    #    ##  #      #        #",
    "                     #  #  ##   #       #   #    # #  ####  #        # ",
    "      #####         #   # # #   #      #     #  #  #      # ####    #  ",
    " ##                #    ##  #   #     #       # #####     # #   #  #   ",
    "  #          ##   #     #   #   #    #    #   #    #  #   # #   #  #   ",
    " #           ##          ###   ###  #####  ###     #   ###   ###   #   ",
    // 8     9     :     ;     <     =     >     ?     @     A     B     C
    " ###   ###                 #         #     ###   ###   ###  ####   ### ",
    "#   # #   #  ##    ##     #           #   #   # #   # #   # #   # #   #",
    "#   # #   #  ##    ##    #    #####    #      #     # #   # #   # #    ",
    " ###   ####             #               #    #   ## # #   # ####  #    ",
    "#   #     #  ##    ##    #    #####    #    #   # # # ##### #   # #    ",
    "#   #    #   ##     #     #           #         # # # #   # #   # #   #",
    " ###   ##          #       #         #      #    ###  #   # ####   ### ",
    // D     E     F     G     H     I     J     K     L     M     N     O
    "###   ##### #####  ###  #   #  ###    ### #   # #     #   # #   #  ### ",
    "#  #  #     #     #   # #   #   #      #  #  #  #     ## ## #   # #   #",
    "#   # #     #     #     #   #   #      #  # #   #     # # # ##  # #   #",
    "#   # ####  ####  # ### #####   #      #  ##    #     # # # # # # #   #",
    "#   # #     #     #   # #   #   #      #  # #   #     #   # #  ## #   #",
    "#  #  #     #     #   # #   #   #   #  #  #  #  #     #   # #   # #   #",
    "###   ##### #      #### #   #  ###   ##   #   # ##### #   # #   #  ### ",
    // P     Q     R     S     T     U     V     W     X     Y     Z     [
    "####   ###  ####   #### ##### #   # #   # #   # #   # #   # #####  ### ",
    "#   # #   # #   # #       #   #   # #   # #   # #   # #   #     #  #   ",
    "#   # #   # #   # #       #   #   # #   # #   #  # #  #   #    #   #   ",
    "####  #   # ####   ###    #   #   # #   # # # #   #    # #    #    #   ",
    "#     # # # # #       #   #   #   # #   # # # #  # #    #    #     #   ",
    "#     #  #  #  #      #   #   #   #  # #  # # # #   #   #   #      #   ",
    "#      ## # #   # ####    #    ###    #    # #  #   #   #   #####  ### ",
    // \     ]     ^     _     `     a     b     c     d     e     f     g
    "       ###    #          #          #               #         ##       ",
    "#        #   # #          #         #               #        #  #  ####",
    " #       #  #   #          #   ###  # ##   ###   ## #  ###   #    #   #",
    "  #      #                        # ##  # #     #  ## #   # ###   #   #",
    "   #     #                     #### #   # #     #   # #####  #     ####",
    "    #    #                    #   # #   # #   # #   # #      #        #",
    "       ###        #####        #### ####   ###   ####  ###   #     ### ",
    // h     i     j     k     l     m     n     o     p     q     r     s
    "#       #      #  #      ##                                            ",
    "#                 #       #                                            ",
    "# ##   ##     ##  #  #    #   ## #  # ##   ###  ####   ## # # ##   ### ",
    "##  #   #      #  # #     #   # # # ##  # #   # #   # #  ## ##  # #    ",
    "#   #   #      #  ##      #   # # # #   # #   # ####   #### #      ### ",
    "#   #   #   #  #  # #     #   #   # #   # #   # #         # #         #",
    "#   #  ###   ##   #  #   ###  #   # #   #  ###  #         # #     #### ",
    // t     u     v     w     x     y     z     {     |     }     ~
    " #                                           #    #    #               ",
    " #                                          #     #     #              ",
    "###   #   # #   # #   # #   # #   # #####   #     #     #    #         ",
    " #    #   # #   # #   #  # #  #   #    #   #      #      #  # # #      ",
    " #    #   # #   # # # #   #    ####   #     #     #     #      #       ",
    " #  # #  ##  # #  # # #  # #      #  #      #     #     #              ",
    "  ##   ## #   #    # #  #   #  ###  #####    #    #    #               ",
};

// '~' - ' ' + 1 = 95 glyphs, which fill seven bands of twelve and leave eleven in the eighth.
constexpr int kPerBand = 12, kGlyphs = 95;

// The sheet as bits: seven rows a glyph, bit 4 the leftmost column.
constexpr std::array<std::array<std::uint8_t, kGlyphHeight>, kGlyphs> parse_sheet() {
    // Run by the compiler for kBits, so a row too short for the columns read from it stops the
    // build instead of being read past its end.
    std::array<std::array<std::uint8_t, kGlyphHeight>, kGlyphs> bits{};
    for (int g = 0; g < kGlyphs; ++g)
        for (int r = 0; r < kGlyphHeight; ++r) {
            // For 'A', g = 33: band 2, place 9, so its seven rows are strings 14 to 20 of the
            // sheet and its columns 54 to 58.
            const char* row = kSheet[(g / kPerBand) * kGlyphHeight + r];
            // Columns are shifted in from the left, so the first one read ends at bit 4: a row "
            // ### " becomes 0b01110.
            std::uint8_t b = 0;
            for (int c = 0; c < kGlyphWidth; ++c)
                b = static_cast<std::uint8_t>(b << 1 | (row[(g % kPerBand) * kGlyphAdvance + c] == '#'));
            bits[static_cast<std::size_t>(g)][static_cast<std::size_t>(r)] = b;
        }
    return bits;
}

// The sheet is parsed once, at compile time; drawing only looks up bits.
constexpr auto kBits = parse_sheet();
// Rounded up to whole bands, 95 glyphs need 8 x 7 = 56 strings; a row dropped or added anywhere in
// the sheet fails here.
static_assert(sizeof kSheet / sizeof kSheet[0] == (kGlyphs + kPerBand - 1) / kPerBand * kGlyphHeight);
// A spot check of the top and the crossbar of 'A', which fails if an edit shifts the glyphs before
// it by a row or a cell.
static_assert(kBits['A' - ' '][0] == 0b01110 && kBits['A' - ' '][4] == 0b11111);

// Calls each(c) for every character text draws: printable ASCII as it is,
// anything else '?', the continuation bytes of a UTF-8 sequence skipped.
template <class Each>
void for_each_char(std::string_view text, Each each) {
    for (const char ch : text) {
        // char may be signed, and then bytes from 0x80 up would be negative and miss the range
        // tests below.
        const auto u = static_cast<unsigned char>(ch);
        // Only the lead byte of a sequence gets through, so a two-byte letter (C3 A9, say) is
        // drawn as one '?', not two.
        if (u >= 0x80 && u < 0xC0) continue;
        // Control characters become '?' too: a newline or a tab takes a cell like any other
        // character and moves nothing.
        each(u >= ' ' && u <= '~' ? ch : '?');
    }
}

}  // namespace

// Takes any c and any r: for_each_char has already replaced what has no glyph, but other callers
// need not have.
std::uint8_t glyph_row(char c, int r) {
    const auto u = static_cast<unsigned char>(c);
    // The comparison is made on the unsigned value, so g stays within 0 to 94 whatever the byte;
    // '?' is glyph 31.
    const int g = u >= ' ' && u <= '~' ? u - ' ' : '?' - ' ';
    // A row outside the glyph is blank, and the test comes before the table is indexed.
    return r < 0 || r >= kGlyphHeight ? 0 : kBits[static_cast<std::size_t>(g)][static_cast<std::size_t>(r)];
}

int text_length(std::string_view text) {
    int n = 0;
    // Counts by the same walk that draw_text makes, so a width worked out from this length matches
    // what is drawn; counting bytes would make names with accents too wide.
    for_each_char(text, [&](char) { ++n; });
    return n;
}

// k should be at least 1; at 0 both pixel loops are empty and nothing is drawn, so the divisions
// by k are never reached.
void draw_text(const images::image& I, std::uint8_t* alpha, int x, int y, int k, std::string_view text,
               const Rgba& colour) {
    // The channels go in as blue, green, red. The colour's own alpha is not used: lit pixels
    // replace what was there, without blending.
    const images::pal3 px(colour.blue, colour.green, colour.red);
    const auto W = static_cast<std::size_t>(I.X);
    for_each_char(text, [&](char ch) {
        // The loops run over picture pixels and divide back to font pixels: with k = 2, r goes
        // from 0 to 13 and each font row is drawn twice.
        for (int r = 0; r < kGlyphHeight * k; ++r) {
            const int row = y + r;
            // Clipping is done pixel by pixel, so a glyph lying partly outside the picture still
            // shows the part inside.
            if (row < 0 || row >= I.Y) continue;
            const std::uint8_t bits = glyph_row(ch, r / k);
            images::pal3* line = I.Row(static_cast<short>(row));
            for (int c = 0; c < kGlyphWidth * k; ++c) {
                const int col = x + c;
                // Bit 4 is the leftmost column, hence the reversed shift: with k = 2, c = 3 is
                // font column 1, which is bit 3. The bounds of col must be tested here, for the
                // writes below have no check of their own.
                if (col < 0 || col >= I.X || !(bits >> (kGlyphWidth - 1 - c / k) & 1)) continue;
                // Unlit pixels are left alone, so the background shows between the strokes and the
                // caller must have painted it first.
                line[col] = px;
                if (alpha) alpha[static_cast<std::size_t>(row) * W + static_cast<std::size_t>(col)] = 255;
            }
        }
        // x is the caller's value copied into the parameter, and it moves on for characters
        // outside the picture too, so text that starts left of the edge comes in at the right
        // place.
        x += kGlyphAdvance * k;
    });
}

}  // namespace uv
