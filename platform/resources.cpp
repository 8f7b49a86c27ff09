// resources.cpp - module resources (found in the table the program's build
// embeds), icons, the system cursor, stock brushes and the command line.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace plat {

// The 16 standard colours, as red, green, blue.
const std::uint8_t Icon::rgb[16][3] = {
    {0, 0, 0},     {0, 0, 170},   {0, 170, 0},     {0, 170, 170}, {170, 0, 0},   {170, 0, 170},
    {170, 170, 0}, {170, 170, 170}, {85, 85, 85},  {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},   {255, 0, 255}, {255, 255, 0},   {255, 255, 255},
};

namespace {

// Only the address matters; the value is neither read nor written in this code.
char program_module;  // its address is the running program's module handle

// Borrows the registered array without copying it. Resource handles are addresses of its elements,
// so the array must stay in place as long as any handle is used.
struct Table {
    const ResourceEntry* entries = nullptr;
    std::size_t count = 0;
};

// Built on first call, so a module can register its table even during static initialisation.
std::map<HINSTANCE, Table>& modules() {
    static std::map<HINSTANCE, Table> m;
    return m;
}

// Folds only ASCII a to z, so "Main" equals "MAIN" (97 - 32 = 65) whatever the locale. Ends on the
// first difference or when both strings end together; neither may be null.
bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

// The entry res points to, when it is one of a registered table's.
const ResourceEntry* entry(const void* res) {
    if (!res) return nullptr;
    // Compares addresses and never reads through res, so an unknown handle gives null instead of a
    // bad read.
    for (const auto& [module, t] : modules()) {
        for (std::size_t i = 0; i < t.count; ++i)
            if (&t.entries[i] == res) return &t.entries[i];
    }
    return nullptr;
}

// A brush handle is the address of one of the two constants below, and brush_colour maps it back
// to its colour.
struct Brush {
    std::uint8_t rgb[3];
};
const Brush white_brush{{255, 255, 255}};
const Brush black_brush{{0, 0, 0}};
const char arrow_cursor = 0;

// Caches parsed icons by table entry. The unique_ptr keeps each Icon at a fixed address, so
// handles from LoadIcon stay valid while the map grows.
std::map<const ResourceEntry*, std::unique_ptr<Icon>>& icons() {
    static std::map<const ResourceEntry*, std::unique_ptr<Icon>> m;
    return m;
}

// The icon of the system, for IDI_APPLICATION: a white square framed black.
const Icon& application_icon() {
    static const Icon icon = [] {
        Icon i;
        i.width = i.height = 32;
        // Index 15 is white in Icon::rgb and 0 is black.
        i.index.assign(32 * 32, 15);
        // Each k blackens one pixel on every side: k = 5 sets 5 (top), 997 (bottom), 160 (left)
        // and 191 (right).
        for (int k = 0; k < 32; ++k) {
            i.index[k] = i.index[31 * 32 + k] = 0;
            i.index[k * 32] = i.index[k * 32 + 31] = 0;
        }
        return i;
    }();
    return icon;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses the icon text: '#' comment lines, a line "size W H", then H rows
// of W pixel characters.
std::unique_ptr<Icon> parse_icon(const char* p, std::size_t n) {
    std::vector<std::string> lines;
    const char* end = p + n;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        // The last line may lack a newline; it then runs to the end of the data.
        if (!eol) eol = end;
        std::string line(p, eol);
        p = eol + 1;
        // Windows line ends and a trailing zero from embedding must not count as pixels. Spaces go
        // too, so a transparent pixel has to be written as '.'.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
            line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(line);
    }
    auto icon = std::make_unique<Icon>();
    // Both sides must lie in 1 to 256 and the number of rows must match exactly: "size 2 3" needs
    // four lines in all, counting this one.
    if (lines.empty() || std::sscanf(lines[0].c_str(), "size %d %d", &icon->width, &icon->height) != 2 ||
        icon->width <= 0 || icon->height <= 0 || icon->width > 256 || icon->height > 256 ||
        lines.size() != static_cast<std::size_t>(icon->height) + 1)
        return nullptr;
    for (int r = 0; r < icon->height; ++r) {
        const std::string& row = lines[static_cast<std::size_t>(r) + 1];
        if (row.size() != static_cast<std::size_t>(icon->width)) return nullptr;
        for (char c : row) {
            // A hex digit is an index into Icon::rgb, so '4' is {170, 0, 0} and 'f' is white. Any
            // other character rejects the whole icon.
            const int v = c == '.' ? Icon::kTransparent : hex_digit(c);
            if (v < 0) return nullptr;
            // Pixels are stored row by row, so column x of row r ends up at r * width + x.
            icon->index.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return icon;
}

int saved_argc = 0;
char** saved_argv = nullptr;

}  // namespace

HINSTANCE GetModuleHandle(const char* name) { return name ? nullptr : &program_module; }

// Registering a module again replaces its table. A null module is refused, since LoadIcon and
// LoadCursor take null to mean the system.
void set_module_resources(HINSTANCE module, const ResourceEntry* table, std::size_t count) {
    if (!module) return;
    modules()[module] = Table{table, count};
}

HRSRC FindResource(HINSTANCE module, const char* name, const char* type) {
    auto it = modules().find(module);
    // Names must be real strings, because same_name reads them; types must be numbers packed into
    // the pointer value, which is converted below and never followed.
    if (it == modules().end() || !name || !type || IS_INTRESOURCE(name) || !IS_INTRESOURCE(type))
        return nullptr;
    const unsigned t = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(type));
    for (std::size_t i = 0; i < it->second.count; ++i) {
        const ResourceEntry& e = it->second.entries[i];
        // The first match wins, and the handle is the entry's own address, which entry()
        // recognises later.
        if (e.type == t && same_name(e.name, name)) return const_cast<ResourceEntry*>(&e);
    }
    return nullptr;
}

// Loading copies nothing: the result is the same pointer, checked against the tables. FreeResource
// therefore has nothing to release.
HGLOBAL LoadResource(HINSTANCE, HRSRC res) { return entry(res) ? res : nullptr; }

const void* LockResource(HGLOBAL res) {
    const ResourceEntry* e = entry(res);
    return e ? e->data : nullptr;
}

// Gives 0 for an unknown handle as well as for an empty resource.
std::uint32_t SizeofResource(HINSTANCE, HRSRC res) {
    const ResourceEntry* e = entry(res);
    return e ? static_cast<std::uint32_t>(e->size) : 0;
}

int FreeResource(HGLOBAL) { return 0; }

HICON LoadIcon(HINSTANCE instance, const char* name) {
    if (!instance) {
        return name == MAKEINTRESOURCE(IDI_APPLICATION) ? const_cast<Icon*>(&application_icon()) : nullptr;
    }
    HRSRC r = FindResource(instance, name, MAKEINTRESOURCE(RT_GROUP_ICON));
    if (!r) return nullptr;
    const ResourceEntry* e = entry(r);
    auto& cache = icons();
    auto it = cache.find(e);
    if (it == cache.end()) {
        std::unique_ptr<Icon> icon = parse_icon(reinterpret_cast<const char*>(e->data), e->size);
        // A failed parse is not cached, so the next call parses the text again.
        if (!icon) return nullptr;
        it = cache.emplace(e, std::move(icon)).first;
    }
    // The cache owns the icon; repeated calls for one entry return the same handle.
    return it->second.get();
}

// Turns a handle back into an icon by comparing addresses, so a foreign handle yields null without
// being read.
const Icon* icon_of(HICON icon) {
    if (icon == &application_icon()) return &application_icon();
    for (const auto& [e, i] : icons())
        if (i.get() == icon) return i.get();
    return nullptr;
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
    if (instance || name != MAKEINTRESOURCE(IDC_ARROW)) return nullptr;
    return const_cast<char*>(&arrow_cursor);
}

void* GetStockObject(int which) {
    switch (which) {
        case WHITE_BRUSH: return const_cast<Brush*>(&white_brush);
        case BLACK_BRUSH: return const_cast<Brush*>(&black_brush);
        default: return nullptr;
    }
}

// Writes rgb only when it returns true; otherwise the caller's bytes stay as they were.
bool brush_colour(HBRUSH brush, std::uint8_t rgb[3]) {
    const Brush* b = brush == &white_brush ? &white_brush : brush == &black_brush ? &black_brush : nullptr;
    if (!b) return false;
    std::memcpy(rgb, b->rgb, 3);
    return true;
}

// Keeps the pointer, not a copy, so argv must outlive later command_argv calls.
void set_command_line(int argc, char** argv) {
    saved_argc = argc;
    saved_argv = argv;
}

int command_argc() { return saved_argc; }
char** command_argv() { return saved_argv; }

}  // namespace plat
