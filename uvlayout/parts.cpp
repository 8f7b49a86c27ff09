// Parts of a mesh by material or object.
#include "parts.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace uv {

bool glob_match(std::string_view p, std::string_view s) {
    // Backtracking over the last '*' only: linear in practice, never worse
    // than the product of the two lengths.
    std::size_t pi = 0, si = 0, star = std::string_view::npos, resume = 0;
    // Each pass settles one character of s. For "a*bc" on "abbc", the star is met at si = 1, 'b'
    // matches, then 'c' fails against the second 'b'; pi returns to just after the star and si to
    // 2, where "bc" fits to the end.
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            resume = si;
            continue;
        }
        if (pi < p.size()) {
            std::size_t next = pi + 1;
            bool ok = false;
            if (p[pi] == '?') {
                ok = true;
            } else if (p[pi] == '[') {
                std::size_t k = pi + 1;
                const bool negate = k < p.size() && (p[k] == '!' || p[k] == '^');
                if (negate) ++k;
                bool in = false;
                const std::size_t set_start = k;
                // A ']' standing first in the set, after any '!' or '^', is a member and not the
                // end, so "[]a]" takes ']' or 'a'.
                while (k < p.size() && (p[k] != ']' || k == set_start)) {
                    // A '-' makes a range only between two members; in "[a-]" the closing bracket
                    // follows it, so 'a' and '-' are both taken singly.
                    if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
                        in = in || (p[k] <= s[si] && s[si] <= p[k + 2]);
                        k += 3;
                    } else {
                        in = in || p[k] == s[si];
                        ++k;
                    }
                }
                if (k < p.size()) {
                    ok = in != negate;
                    next = k + 1;
                } else {
                    // next is still pi + 1, so the rest of the unclosed set is matched as ordinary
                    // pattern.
                    ok = s[si] == '[';  // no closing bracket: a plain '['
                }
            } else if (p[pi] == '\\' && pi + 1 < p.size()) {
                ok = p[pi + 1] == s[si];
                next = pi + 2;
            } else {
                ok = p[pi] == s[si];
            }
            if (ok) {
                pi = next;
                ++si;
                continue;
            }
        }
        // Without a star there is nothing to retry. With one, the star takes one more character of
        // s, and everything after it in the pattern is matched afresh.
        if (star == std::string_view::npos) return false;
        pi = star;
        si = ++resume;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Leftover stars match nothing, but any other leftover means s ended too soon. An empty
    // pattern therefore matches only an empty s.
    return pi == p.size();
}

std::vector<bool> matching(const std::vector<std::string>& names, std::string_view pattern) {
    std::vector<bool> keep(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) keep[i] = glob_match(pattern, names[i]);
    return keep;
}

namespace {

// Copies the kept polygons of from into to, their corners renumbered
// through index (vt of m -> vt of the part, kNoPosition while unused).
void keep_polygons(const Mesh& m, const Polygons& from, Polygons& to, const std::vector<bool>& keep_material,
                   const std::vector<bool>& keep_object, std::vector<std::uint32_t>& index, std::vector<UV>& vt) {
    const bool vertices = !from.vertex.empty();
    for (std::size_t i = 0; i < from.size(); ++i) {
        const std::uint32_t mat = from.material_of(i), obj = from.object_of(i);
        // A vector that is not empty is indexed without a bounds check, so it needs an entry for
        // every material or object number the polygons use.
        if ((!keep_material.empty() && !keep_material[mat]) || (!keep_object.empty() && !keep_object[obj])) continue;
        for (std::uint32_t k = from.first(i); k < from.last(i); ++k) {
            // A reference, so the number given at first use is remembered for later corners.
            // Corners 7, 2, 7 become 0, 1, 0, and vt gains two entries.
            std::uint32_t& at = index[from.corner[k]];
            if (at == kNoPosition) {
                at = static_cast<std::uint32_t>(vt.size());
                vt.push_back(m.vt[from.corner[k]]);
            }
            to.corner.push_back(at);
            if (vertices) to.vertex.push_back(from.vertex[k]);
        }
        // Pushed after the polygon's corners, since end holds running totals: a triangle and then
        // a quad give 3 and 7.
        to.end.push_back(static_cast<std::uint32_t>(to.corner.size()));
        if (!from.material.empty()) to.material.push_back(mat);
        if (!from.object.empty()) to.object.push_back(obj);
    }
}

}  // namespace

Mesh subset(const Mesh& m, const std::vector<bool>& keep_material, const std::vector<bool>& keep_object) {
    Mesh part;
    part.v = m.v;
    // The name lists are copied whole, dropped parts included, because the kept polygons carry
    // their material and object numbers over unchanged.
    part.materials = m.materials;
    part.objects = m.objects;
    part.textures = m.textures;
    part.uv_sets = m.uv_sets;
    part.uv_set = m.uv_set;
    std::vector<std::uint32_t> index(m.vt.size(), kNoPosition);
    // Faces and lines share index and part.vt, so a texture coordinate used by both is stored
    // once.
    keep_polygons(m, m.faces, part.faces, keep_material, keep_object, index, part.vt);
    keep_polygons(m, m.lines, part.lines, keep_material, keep_object, index, part.vt);
    part.counts.v_lines = m.counts.v_lines;
    part.counts.vt_lines = part.vt.size();
    part.counts.faces = part.faces.size();
    part.counts.lines = part.lines.size();
    return part;
}

std::string part_name(const std::string& name, const std::string& piece) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string t = ".";
    t += piece;
    // A dot in a directory name or at the start of the file name begins no extension:
    // "maps.v2/head" with "red" gives "maps.v2/head.red", and ".tex" gives ".tex.red".
    if (dot == std::string::npos || dot <= base) return name + t;
    return name.substr(0, dot) + t + name.substr(dot);
}

std::vector<std::uint32_t> used_names(const Mesh& m, bool of_material) {
    // One flag a name removes duplicates, and reading the flags in index order gives the ascending
    // result without a sort.
    std::vector<bool> used((of_material ? m.materials : m.objects).size());
    for (const Polygons* p : {&m.faces, &m.lines})
        for (std::size_t i = 0; i < p->size(); ++i) used[of_material ? p->material_of(i) : p->object_of(i)] = true;
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (used[i]) out.push_back(static_cast<std::uint32_t>(i));
    return out;
}

}  // namespace uv
