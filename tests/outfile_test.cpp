// images::OutFile where the system fails it: the cause kept in errno, no
// temporary left, and stop_writing() for a program ended by a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "outfile.h"
#include "testing.h"

using testing_util::read_file;
using testing_util::TempDir;
using testing_util::write_file;
namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// The system's cause of each failure is left in errno for the caller's
// message: a full device, a rename onto what became a folder meanwhile.
TEST(OutFile, TheCauseIsKept) {
    {
        images::OutFile full("/dev/full");
        ASSERT_TRUE(full.is_open());
        const std::vector<char> bytes(1 << 16, 'x');  // more than the stream holds back
        EXPECT_FALSE(full.write(bytes.data(), bytes.size()) && full.commit());
        EXPECT_EQ(errno, ENOSPC);
    }

    TempDir dir;
    const std::string target = dir.file("out.bmp");
    images::OutFile out(target.c_str());
    ASSERT_TRUE(out.is_open());
    EXPECT_TRUE(out.write("BM", 2));
    fs::create_directory(target);
    write_file(fs::path(target) / "inside", std::string("kept"));
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.bmp"}) << "no temporary is left";
    EXPECT_EQ(names_in(target), std::vector<std::string>{"inside"});
}

// stop_writing() removes the temporaries under way at once; what was
// committed before stays, nothing is committed after, no file is begun.
// (In a child process: it holds for the rest of the program.)
TEST(OutFile, StopWritingLeavesOnlyWholeFiles) {
    TempDir dir;
    write_file(dir.path() / "b.bmp", std::string("the old b"));
    EXPECT_EXIT(
        {
            images::OutFile a(dir.file("a.bmp").c_str());
            if (!a.write("all of a", 8) || !a.commit()) std::exit(10);
            images::OutFile b(dir.file("b.bmp").c_str());
            if (!b.write("half of b", 9)) std::exit(11);
            images::stop_writing();
            if (names_in(dir.path()) != std::vector<std::string>{"a.bmp", "b.bmp"}) std::exit(12);
            if (b.write("more", 4) || b.commit() || errno != ECANCELED) std::exit(13);
            images::OutFile c(dir.file("c.bmp").c_str());
            if (c.is_open() || errno != ECANCELED) std::exit(14);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_EQ(read_file(dir.path() / "a.bmp").size(), 8u);
    EXPECT_EQ(read_file(dir.path() / "b.bmp").size(), 9u) << "the old b stays";
}
#endif

}  // namespace
