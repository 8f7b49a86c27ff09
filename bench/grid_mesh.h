// grid_mesh.h - a large mesh laid out like a real one, for the benchmarks.
//
// A sheet of 1000 x 1000 square cells, each cut into two triangles
// (2,000,000 faces), over a grid of 1001 x 1001 texture coordinates that
// tiles the unit square, with one "v" and one "vn" line a grid point and
// the corners written "v/vt/vn" as exporters write them: about 200 MB.
// It is made once in the temporary folder and reused while its size is
// right.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench_mesh {

inline constexpr int kCells = 1000;                       // a side
inline constexpr int kPoints = kCells + 1;                // grid points a side
inline constexpr long kTriangles = 2L * kCells * kCells;  // faces
inline constexpr long kTexCoords = long{kPoints} * kPoints;

inline std::string grid_mesh_path() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "korvel-bench-grid-1000.obj";
        const auto tmp = std::filesystem::path(p.string() + ".part");
        std::error_code ec;
        const auto have = std::filesystem::file_size(p, ec);
        if (!ec && have > 190'000'000) return p.string();
        std::FILE* f = std::fopen(tmp.string().c_str(), "wb");
        if (!f) return std::string();
        std::fputs("# korvel benchmark: a 1000 x 1000 grid, two triangles a cell\no grid\n", f);
        for (int j = 0; j < kPoints; ++j)
            for (int i = 0; i < kPoints; ++i) {
                const double x = 2.0 * i / kCells - 1.0, y = 2.0 * j / kCells - 1.0;
                std::fprintf(f, "v %.6f %.6f %.6f\n", x, 0.1 * std::sin(6 * x) * std::cos(5 * y), y);
            }
        for (int j = 0; j < kPoints; ++j)
            for (int i = 0; i < kPoints; ++i)
                std::fprintf(f, "vt %.6f %.6f\n", double(i) / kCells, double(j) / kCells);
        for (int j = 0; j < kPoints; ++j)
            for (int i = 0; i < kPoints; ++i) {
                const double x = 2.0 * i / kCells - 1.0, y = 2.0 * j / kCells - 1.0;
                const double dx = -0.6 * std::cos(6 * x) * std::cos(5 * y), dy = 0.5 * std::sin(6 * x) * std::sin(5 * y);
                const double n = std::sqrt(dx * dx + 1 + dy * dy);
                std::fprintf(f, "vn %.4f %.4f %.4f\n", dx / n, 1 / n, dy / n);
            }
        std::fputs("s 1\n", f);
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const long a = 1L + j * kPoints + i, b = a + 1, c = a + kPoints, d = c + 1;
                std::fprintf(f, "f %ld/%ld/%ld %ld/%ld/%ld %ld/%ld/%ld\n", a, a, a, b, b, b, d, d, d);
                std::fprintf(f, "f %ld/%ld/%ld %ld/%ld/%ld %ld/%ld/%ld\n", a, a, a, d, d, d, c, c, c);
            }
        const bool ok = std::fclose(f) == 0;
        if (!ok) return std::string();
        std::filesystem::rename(tmp, p, ec);
        return ec ? std::string() : p.string();
    }();
    return path;
}

}  // namespace bench_mesh
