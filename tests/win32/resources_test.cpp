// korvel's Windows resources as the system reads them: the resource script
// the build writes (cmake/korvel-resources.cmake) is compiled into this
// test, and each resource must say what its readable source under
// app/resources says.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads in binary, so the bytes come back exactly as stored, carriage returns included. A file
// that cannot be opened gives an empty string rather than an error.
std::string source(const std::string& name) {
    std::ifstream in(std::string(KORVEL_SOURCE_DIR) + "/app/resources/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns the lines that carry data, in order: blank lines and those starting with '#' are
// dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        // The carriage return goes before the emptiness test, so a line holding only "\r" counts
        // as blank.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty() && l[0] != '#') out.push_back(l);
    }
    return out;
}

TEST(Resources, MenuBarOfThreePlainItems) {
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), "KORVEL");
    ASSERT_NE(menu, nullptr);
    const struct {
        UINT id;
        const char* text;
    } items[] = {{256, "&make texture map of OBJ mesh file"}, {262, "e&xit"}, {263, "&help"}};
    ASSERT_EQ(GetMenuItemCount(menu), 3);
    for (int i = 0; i < 3; ++i) {
        // The id of an item that opens a pop-up would read as -1, so this also fails for one.
        EXPECT_EQ(GetMenuItemID(menu, i), items[i].id) << i;
        char text[64] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, items[i].text);
        EXPECT_EQ(GetSubMenu(menu, i), nullptr) << "no pop-ups";
    }
    // A menu loaded but attached to no window is not freed by the system until the process ends.
    DestroyMenu(menu);
}

TEST(Resources, HpcxblackIsTheTextWithAZero) {
    HMODULE self = GetModuleHandleA(nullptr);
    // Type 10 is RT_RCDATA, raw bytes stored as they are.
    HRSRC r = FindResourceA(self, "hpcxblack", MAKEINTRESOURCEA(10));
    ASSERT_NE(r, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(self, r)));
    ASSERT_NE(data, nullptr);
    const std::string text = source("hpcxblack.txt");
    // At least, not exactly, since a resource may be padded. Stopping here on a short one keeps
    // the reads below, up to the byte after the text, in bounds.
    ASSERT_GE(SizeofResource(self, r), text.size() + 1);
    EXPECT_EQ(std::string(data, text.size()), text);
    EXPECT_EQ(data[text.size()], '\0');
}

// The icon, drawn by the system, pixel by pixel against the icon's text:
// '.' transparent (mask bit set), a digit the standard colour of that number.
TEST(Resources, IconIsTheDrawingInSixteenColours) {
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC group = FindResourceA(self, "KORVEL", MAKEINTRESOURCEA(14));
    ASSERT_NE(group, nullptr);
    HICON icon = static_cast<HICON>(LoadImageA(self, "KORVEL", IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);

    std::vector<std::string> rows = lines(source("korvel.icon"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "size 32 32");
    rows.erase(rows.begin());
    ASSERT_EQ(rows.size(), 32u);

    // GetIconInfo makes new bitmaps that the caller must delete, separately from the icon.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    ASSERT_NE(info.hbmColor, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // Copies a bitmap out as 32-bit pixels. At that depth rows need no padding, so pixel (x, y) is
    // at y * 32 + x. The one-bit mask is widened too: a set bit becomes white, a clear one black.
    auto bits = [&](HBITMAP bm) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = 32;
        bi.bmiHeader.biHeight = -32;  // top row first
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        std::vector<std::uint32_t> px(32 * 32);
        EXPECT_EQ(GetDIBits(dc, bm, 0, 32, px.data(), &bi, DIB_RGB_COLORS), 32);
        return px;
    };
    const std::vector<std::uint32_t> colour = bits(info.hbmColor);
    const std::vector<std::uint32_t> mask = bits(info.hbmMask);
    DeleteDC(dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);

    // The 16 standard colours as 0x00RRGGBB.
    const std::uint32_t standard[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                                        0xaaaa00, 0xaaaaaa, 0x555555, 0x0000ff, 0x00ff00, 0x00ffff,
                                        0xff0000, 0xff00ff, 0xffff00, 0xffffff};
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const char c = rows[y][x];
            // The top byte is not part of the colour, so it is masked off here and below.
            const bool transparent = (mask[y * 32 + x] & 0xffffff) != 0;
            const std::uint32_t rgb = colour[y * 32 + x] & 0xffffff;
            // Under '.' the colour is ignored. Other characters are read as one hexadecimal digit:
            // 'c' is entry 12, 0xff0000, and the pixel must be opaque as well.
            const bool ok = c == '.' ? transparent
                                     : !transparent && rgb == standard[std::stoi(std::string(1, c), nullptr, 16)];
            // Every mismatch is counted, but only the first five are described, so a wholly wrong
            // icon does not flood the output.
            if (!ok && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") '" << c << "': mask " << transparent
                              << ", colour " << std::hex << rgb;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
