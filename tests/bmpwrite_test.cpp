// The BMP writer: exact bytes, colour tables, and what a failed write leaves.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "images.h"
#include "le.h"
#include "outfile.h"
#include "report.h"
#include "testing.h"

using namespace images;
using testing_util::read_file;
using testing_util::TempDir;

namespace {

using Shown = testing_util::Messages::Shown;
// An alias for the static list, so test bodies can check both the number of messages and their
// text and file name.
auto& messages = testing_util::Messages::shown;

// The test framework builds a new fixture for each test, so every test starts with its own
// recorder and its own folder, and file names can repeat between tests.
class BmpWrite : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the body early, so a fault count set by
    // FailedWriteKeepsTheOldFile does not reach the next test.
    void TearDown() override { detail::fail_write_after(0); }
    testing_util::Messages recorder;
    TempDir dir;
};

// No bounds check: b must hold at least four bytes from at, or two for u16.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) { return le::get32(b.data() + at); }
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) { return le::get16(b.data() + at); }

TEST_F(BmpWrite, TextureMapHeaderBytes) {
    owned_image I;
    I.reset(640, 640, 24, -1);
    // Each byte is r + i modulo 256, so neighbouring rows differ everywhere. Turning the picture
    // over would swap rows r and 639 - r, whose distance is odd and so never a multiple of 256:
    // the block comparison would notice.
    for (short r = 0; r < I.Y; ++r)
        for (int i = 0; i < I.LL; ++i) I.row(r)[i] = static_cast<uchar>(r + i);
    const std::string f = dir.file("t.bmp");
    ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
    const auto b = read_file(f);
    // 640 pixels of 3 bytes make 1920 a row, already a multiple of 4; 640 rows make 1228800, plus
    // 54 header bytes. The same sum is 0x12C036, stored low byte first in the header below.
    ASSERT_EQ(b.size(), 1228854u);
    const std::uint8_t head[54] = {
        'B', 'M', 0x36, 0xC0, 0x12, 0x00, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40, 0, 0, 0, 0x80, 0x02, 0, 0, 0x80, 0x02, 0, 0,             // size, X, Y
        1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0,                         // planes, bpp, compression, imagesize
        0xE0, 0x2E, 0, 0, 0xE0, 0x2E, 0, 0,                          // 12000 ppm twice
        0, 0, 0, 0, 0, 0, 0, 0,                                      // ncolors, ncolorimportant
    };
    EXPECT_EQ(std::memcmp(b.data(), head, 54), 0);
    EXPECT_EQ(std::memcmp(b.data() + 54, I.P, 1228800), 0) << "the block, bottom row first";
    EXPECT_TRUE(messages.empty());
}

TEST_F(BmpWrite, ColourTableByDepth) {
    struct Case { short bpp; std::uint32_t imagestart; };
    // The pixels start at 54 plus four bytes for each of 2^bpp colours: 54 + 8 = 62, 54 + 64 =
    // 118, 54 + 1024 = 1078. Depths above 8 have no table.
    const Case cases[] = {{1, 62}, {4, 118}, {8, 1078}, {16, 54}, {24, 54}};
    for (const Case& c : cases) {
        owned_image I;
        I.reset(3, 2, c.bpp, -1);
        std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 2);
        // Entry 1 exists even in the two-colour table, and four different values would show
        // swapped channels. It is set at 16 and 24 bits too, where the size check proves that no
        // table is written.
        I.pal[1] = pal4(1, 2, 3, 4);
        const std::string f = dir.file(std::to_string(c.bpp) + "bit.bmp");
        ASSERT_EQ(bmpwrite(f.c_str(), I), 1) << c.bpp;
        const auto b = read_file(f);
        EXPECT_EQ(u32(b, 10), c.imagestart) << c.bpp;
        EXPECT_EQ(u32(b, 2), b.size()) << c.bpp;
        // LL counts the padding: at 24 bits, 3 pixels take 9 bytes, padded to 12, so the file has
        // 54 + 24 = 78 bytes.
        EXPECT_EQ(b.size(), c.imagestart + 2u * I.LL) << c.bpp;
        EXPECT_EQ(u16(b, 28), static_cast<std::uint16_t>(c.bpp));
        if (c.bpp <= 8) {
            EXPECT_EQ(u32(b, 46), 1u << c.bpp) << "ncolors";
            const std::uint8_t entry1[4] = {1, 2, 3, 4};
            // Entry 0 takes bytes 54 to 57, so entry 1 starts at 58.
            EXPECT_EQ(std::memcmp(b.data() + 58, entry1, 4), 0) << "entries as held, rsv included";
        }
    }
}

TEST_F(BmpWrite, OnePixelWideAndWideRows) {
    owned_image I;
    I.reset(1, 5, 24, -1);
    std::memset(I.P, 7, static_cast<std::size_t>(I.LL) * 5);
    ASSERT_EQ(bmpwrite(dir.file("one.bmp").c_str(), I), 1);
    // One pixel's 3 bytes are padded to 4 in each of the five rows.
    EXPECT_EQ(read_file(dir.file("one.bmp")).size(), 54u + 4 * 5);

    owned_image W;
    W.reset(2000, 2, 24, -1);
    std::memset(W.P, 1, static_cast<std::size_t>(W.LL) * 2);
    ASSERT_EQ(bmpwrite(dir.file("wide.bmp").c_str(), W), 1);
    EXPECT_EQ(read_file(dir.file("wide.bmp")).size(), 54u + 6000 * 2);
}

TEST_F(BmpWrite, ZeroSizeHasNoPixelData) {
    owned_image I;
    I.reset(0, 0, 8, -1);
    ASSERT_EQ(bmpwrite(dir.file("z.bmp").c_str(), I), 1);
    // The 256 colours of 4 bytes are written even with no pixels to use them.
    EXPECT_EQ(read_file(dir.file("z.bmp")).size(), 54u + 1024);
    I.reset(0, 7, 24, -1);
    ASSERT_EQ(bmpwrite(dir.file("z24.bmp").c_str(), I), 1);
    EXPECT_EQ(read_file(dir.file("z24.bmp")).size(), 54u);
}

TEST_F(BmpWrite, PositiveSizeWithoutBlockIsRefused) {
    owned_image I;
    I.reset(0, 0, 1, -1);
    // Set by hand after the reset, so the size promises pixels that no block holds.
    I.X = 4;
    I.Y = 4;
    I.bpp = I.rbpp = 24;
    EXPECT_EQ(bmpwrite(dir.file("n.bmp").c_str(), I), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("n.bmp")));
    ASSERT_EQ(messages.size(), 1u);
}

#ifndef _WIN32
// Symbolic links, permission bits and the device files are POSIX's.
TEST_F(BmpWrite, ReplacesAFileKeepingItsPermissionsAndLinks) {
    const std::string f = dir.file("old.bmp");
    // Much longer than the 70 bytes that replace it, so a tail left from the old contents would
    // show in the size.
    testing_util::write_file(f, std::string(5000, 'x'));
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    // The target is relative to the link's own folder, so the working directory does not matter.
    ASSERT_EQ(symlink("old.bmp", dir.file("link.bmp").c_str()), 0);
    owned_image I;
    I.reset(2, 2, 24, -1);
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 2);
    ASSERT_EQ(bmpwrite(dir.file("link.bmp").c_str(), I), 1);
    EXPECT_EQ(read_file(f).size(), 54u + 16);
    struct stat st;
    // lstat looks at the link itself; the stat below follows it to the file.
    ASSERT_EQ(lstat(dir.file("link.bmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing but the two names is left in the folder.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 2);
}

#endif

TEST_F(BmpWrite, FailedWriteKeepsTheOldFile) {
    const std::string f = dir.file("keep.bmp");
    testing_util::write_file(f, std::string("precious"));
    owned_image I;
    I.reset(8, 8, 24, -1);
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 8);
    for (int n = 1; n <= 3; ++n) {  // the header, the pixels, the close
        // Emptied on each pass, because exactly one message is expected per fault.
        messages.clear();
        detail::fail_write_after(n);
        EXPECT_EQ(bmpwrite(f.c_str(), I), 0) << "fault at step " << n;
        ASSERT_EQ(messages.size(), 1u);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(messages[0], (Shown{"I can't write this file", f}));
        EXPECT_EQ(read_file(f).size(), 8u);
        int entries = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
        EXPECT_EQ(entries, 1) << "no temporary file is left";
    }
}

#ifndef _WIN32
TEST_F(BmpWrite, DeviceTargets) {
    owned_image I;
    I.reset(4, 4, 24, -1);
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 4);
    // This device opens normally but fails writes for lack of space; not every POSIX system has
    // it.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(bmpwrite("/dev/full", I), 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], (Shown{"I can't write this file", "/dev/full"}));
    }
    // /dev/stdout is written directly: catch it in a file.
    const std::string f = dir.file("stdout.bin");
    // Sends out what is already buffered, which would otherwise land in the capture file and spoil
    // its size.
    std::fflush(stdout);
    const int saved = dup(1);
    FILE* cap = std::fopen(f.c_str(), "wb");
    ASSERT_NE(cap, nullptr);
    dup2(fileno(cap), 1);
    // The result is only kept here: an ASSERT failing before descriptor 1 is restored would leave
    // the rest of the run's output in the file.
    const int r = bmpwrite("/dev/stdout", I);
    // Must come before the restore, so that bytes still buffered go to the capture.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(cap);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(read_file(f).size(), 54u + 12 * 4);
}

#endif

TEST_F(BmpWrite, UnopenableFile) {
    owned_image I;
    I.reset(1, 1, 24, -1);
    // The parent folders do not exist, so opening fails before any write, and the message differs
    // from that of a failed write.
    const std::string f = dir.file("no/such/folder.bmp");
    EXPECT_EQ(bmpwrite(f.c_str(), I), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (Shown{"I can't open this file", f}));
}

}  // namespace
