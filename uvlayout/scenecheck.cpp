// The checks of scene files' headers before assimp reads them (scenecheck.h).
#include "scenecheck.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace uv {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string text(std::uint64_t n) { return std::to_string(n); }

// Up to 80 bytes of the file for a message, each byte that is not
// printable ASCII shown as '?', so that the message stays one line.
std::string shown(std::string_view s) {
    std::string out(s.substr(0, 80));
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

// A binary glTF file's header and chunks.  Every sum below is of 32-bit
// values in 64 bits: it cannot wrap.
std::string glb_fault(std::span<const std::uint8_t> head, std::uint64_t size) {
    if (head.size() < 12) return "binary glTF file shorter than its 12-byte header";
    const std::uint32_t version = le32(&head[4]), length = le32(&head[8]);
    if (length > size)
        return std::string("binary glTF header gives a length of ").append(text(length)).append(" bytes, the file has ").append(text(size));
    if (version == 1) {
        if (head.size() < 20) return "binary glTF 1 file shorter than its 20-byte header";
        const std::uint64_t scene_end = 20 + std::uint64_t{le32(&head[12])};
        if (scene_end > length) return "binary glTF 1 scene runs past the file's length";
        return "";
    }
    if (version != 2) return "";  // assimp refuses it
    if (head.size() < 20) return "binary glTF file without its JSON chunk";
    const std::uint64_t json = le32(&head[12]);
    if (20 + json > size) return std::string("binary glTF JSON chunk of ").append(text(json)).append(" bytes runs past the file's end");
    // The JSON chunk is padded to 4 bytes; a chunk follows when the
    // header's length leaves room for its head.
    const std::uint64_t body = 20 + (json + 3) / 4 * 4 + 8;
    if (length < body) return "";
    if (body > size || body - 8 + 4 > head.size()) return "binary glTF BIN chunk's head lies past the file's end";
    const std::uint64_t bin = le32(&head[body - 8]);
    if (body + bin > size) return std::string("binary glTF BIN chunk of ").append(text(bin)).append(" bytes runs past the file's end");
    return "";
}

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// An unsigned decimal of at most 4294967295, or -1.
std::int64_t count_of(std::string_view digits) {
    if (digits.empty() || digits.size() > 10) return -1;
    std::int64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n > 0xFFFFFFFF ? -1 : n;
}

// A PLY value type: its bytes in binary (0: no type), and for an integer
// type the largest value it holds (0 for floating point).
struct PlyType {
    unsigned size = 0;
    std::uint64_t max = 0;
    bool is_signed = false;
};

PlyType ply_type(std::string_view t) {
    static constexpr struct {
        std::string_view name;
        PlyType type;
    } kTypes[] = {{"char", {1, 127, true}},         {"int8", {1, 127, true}},          {"uchar", {1, 255, false}},
                  {"uint8", {1, 255, false}},       {"short", {2, 32767, true}},       {"int16", {2, 32767, true}},
                  {"ushort", {2, 65535, false}},    {"uint16", {2, 65535, false}},     {"int", {4, 0x7FFFFFFF, true}},
                  {"int32", {4, 0x7FFFFFFF, true}}, {"uint", {4, 0xFFFFFFFF, false}},  {"uint32", {4, 0xFFFFFFFF, false}},
                  {"float", {4, 0, false}},         {"float32", {4, 0, false}},        {"double", {8, 0, false}},
                  {"float64", {8, 0, false}}};
    for (const auto& k : kTypes)
        if (k.name == t) return k.type;
    return {};
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) w.push_back(line.substr(start, i - start));
    }
    return w;
}

// A PLY element of the header: how many, and its properties (a list's
// count type beside its values' type).
struct PlyProperty {
    bool list = false;
    PlyType count, value;
};
struct PlyElement {
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

// The body of a binary PLY file, element by element: every list's count,
// in its type and byte order, and its values must lie within the file.
std::string ply_binary_fault(std::span<const std::uint8_t> body, bool big_endian, const std::vector<PlyElement>& elements) {
    std::uint64_t at = 0;
    const std::uint64_t size = body.size();
    for (const PlyElement& e : elements) {
        std::uint64_t stride = 0;
        bool lists = false;
        for (const PlyProperty& p : e.properties) {
            lists = lists || p.list;
            stride += p.value.size;
        }
        if (!lists) {  // fixed size: every instance at once (stride < 2^20, count < 2^32)
            if (e.count * stride > size - at) return "PLY file ends inside its elements";
            at += e.count * stride;
            continue;
        }
        for (std::uint64_t i = 0; i < e.count; ++i)
            for (const PlyProperty& p : e.properties) {
                if (!p.list) {
                    if (p.value.size > size - at) return "PLY file ends inside its elements";
                    at += p.value.size;
                    continue;
                }
                if (p.count.size > size - at) return "PLY file ends inside its elements";
                std::uint64_t n = 0;
                for (unsigned k = 0; k < p.count.size; ++k)
                    n |= std::uint64_t{body[at + (big_endian ? k : p.count.size - 1 - k)]} << (8 * (p.count.size - 1 - k));
                at += p.count.size;
                if (p.count.is_signed && n > p.count.max) return "PLY list of a negative count";
                if (n * p.value.size > size - at) return std::string("PLY list of ").append(text(n)).append(" values past the file's end");
                at += n * p.value.size;
            }
    }
    return "";
}

// The body of a text PLY file, element by element, as numbers apart:
// every list's count must be a number its count type holds, followed by
// that many values; no element may be missing.
std::string ply_text_fault(std::string_view body, const std::vector<PlyElement>& elements) {
    std::size_t at = 0;
    auto next = [&](std::string_view& token) {
        while (at < body.size() && (body[at] == ' ' || body[at] == '\t' || body[at] == '\r' || body[at] == '\n')) ++at;
        const std::size_t start = at;
        while (at < body.size() && body[at] != ' ' && body[at] != '\t' && body[at] != '\r' && body[at] != '\n') ++at;
        token = body.substr(start, at - start);
        return !token.empty();
    };
    std::string_view token;
    for (const PlyElement& e : elements)
        for (std::uint64_t i = 0; i < e.count; ++i)
            for (const PlyProperty& p : e.properties) {
                if (!next(token)) return "PLY file ends inside its elements";
                if (!p.list) continue;
                const std::int64_t n = token.size() <= 10 && token.find_first_not_of("0123456789") == std::string_view::npos
                                           ? count_of(token) : -1;
                if (n < 0 || static_cast<std::uint64_t>(n) > p.count.max)
                    return std::string("PLY list count \"").append(shown(token)).append("\" is not a count of its type");
                for (std::int64_t k = 0; k < n; ++k)
                    if (!next(token)) return "PLY file ends inside its elements";
            }
    return "";
}

// The PLY file whose first line begins at bytes[at]: its header, and its
// body when bytes holds all of the file (size bytes).
std::string ply_fault(std::span<const std::uint8_t> bytes, std::size_t at, std::uint64_t size) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kSceneHead));
    enum { none, ascii, little, big } format = none;
    std::vector<PlyElement> elements;
    for (int number = 1;; ++number) {
        const std::size_t nl = all.find('\n', at);
        if (nl == std::string_view::npos) return "PLY header without \"end_header\" in the file's first 64 KiB";
        std::string_view line = all.substr(at, nl - at);
        at = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string_view> w = words(line);
        if (number == 1) {
            if (w.size() != 1 || !same_word(w[0], "ply")) return "not a PLY file: its first line is not \"ply\"";
            continue;
        }
        for (const char c : line)
            if ((c < 0x20 || c > 0x7E) && c != '\t')
                return std::string("PLY header line ").append(text(number)).append(" holds a byte that is not text");
        const std::string bad = std::string("PLY header line ").append(text(number)).append(" is not one of a header: ").append(shown(line));
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") continue;
        if (w[0] == "end_header" && w.size() == 1) break;
        if (w[0] == "format" && w.size() == 3 && format == none) {
            if (w[1] == "ascii") format = ascii;
            else if (w[1] == "binary_little_endian") format = little;
            else if (w[1] == "binary_big_endian") format = big;
            else return bad;
        } else if (w[0] == "element" && format != none && w.size() == 3) {
            const std::int64_t count = count_of(w[2]);
            if (count < 0) return bad;
            elements.push_back({static_cast<std::uint64_t>(count), {}});
        } else if (w[0] == "property" && !elements.empty()) {
            PlyProperty p;
            p.list = w.size() == 5 && w[1] == "list";
            if (p.list) {
                p.count = ply_type(w[2]);
                p.value = ply_type(w[3]);
                if (!p.count.size || !p.count.max || !p.value.size) return bad;  // a count of an integer type
            } else {
                p.value = ply_type(w.size() == 3 ? w[1] : std::string_view());
                if (!p.value.size) return bad;
            }
            if (elements.back().properties.size() >= 1024) return bad;
            elements.back().properties.push_back(p);
        } else {
            return bad;
        }
    }
    if (format == none) return "PLY header without a \"format\" line";
    // The least each element takes, before anything else is read: in
    // binary its scalars and its lists' counts, in text a digit and a
    // blank a property (the last line end may be missing), and never less
    // than a byte.  At most 2^32 elements of at most 1024 x 8 bytes.
    std::uint64_t need = 0;
    for (const PlyElement& e : elements) {
        std::uint64_t least = 0;
        for (const PlyProperty& p : e.properties) least += format == ascii ? 2 : p.list ? p.count.size : p.value.size;
        need += e.count * std::max<std::uint64_t>(least, 1);
    }
    const std::uint64_t body = size > at ? size - at : 0;
    if (need > body + (format == ascii ? 1 : 0))
        return std::string("PLY header names elements of at least ").append(text(need))
            .append(" bytes, the file holds ").append(text(body)).append(" after it");
    if (bytes.size() < size) return "PLY file checked on part of its bytes";
    const std::span<const std::uint8_t> rest = bytes.subspan(std::min<std::size_t>(at, bytes.size()));
    return format == ascii ? ply_text_fault(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), elements)
                           : ply_binary_fault(rest, format == big, elements);
}

// The value of attribute name in a start tag's attribute text, or none.
bool attribute(std::string_view attrs, std::string_view name, std::string_view& value) {
    for (std::size_t at = 0; at < attrs.size();) {
        while (at < attrs.size() && (attrs[at] == ' ' || attrs[at] == '\t' || attrs[at] == '\r' || attrs[at] == '\n')) ++at;
        const std::size_t eq = attrs.find('=', at);
        if (eq == std::string_view::npos || eq + 1 >= attrs.size()) return false;
        std::string_view key = attrs.substr(at, eq - at);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        std::size_t q = eq + 1;
        while (q < attrs.size() && attrs[q] != '"' && attrs[q] != '\'') ++q;
        if (q >= attrs.size()) return false;
        const std::size_t close = attrs.find(attrs[q], q + 1);
        if (close == std::string_view::npos) return false;
        if (key == name) {
            value = attrs.substr(q + 1, close - q - 1);
            return true;
        }
        at = close + 1;
    }
    return false;
}

// A Collada document's data arrays and their accessors.  assimp takes an
// array of no count attribute for an empty one, reads an accessor's
// values without checking them against its array (a value past the end
// is read from the memory beyond it; from an empty array, from address
// 0), and reads the values of a name array as numbers of an empty one.
std::string collada_fault(std::string_view doc) {
    struct Array {
        std::int64_t count = 0;
        bool names = false;
    };
    struct Accessor {
        std::string_view source;
        std::int64_t count = 0, offset = 0, stride = 1, params = 0;
        bool names = false;
    };
    std::unordered_map<std::string_view, Array> arrays;
    std::vector<Accessor> accessors;
    bool in_accessor = false;
    for (std::size_t at = doc.find('<'); at != std::string_view::npos; at = doc.find('<', at)) {
        // Comments, CDATA sections, declarations and processing
        // instructions hold no tags.
        bool skipped = false;
        for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                          {"<![CDATA[", "]]>"}, {"<!", ">"}, {"<?", "?>"}})
            if (doc.substr(at, open.size()) == open) {
                const std::size_t end = doc.find(close, at + open.size());
                at = end == std::string_view::npos ? doc.size() : end + close.size();
                skipped = true;
                break;
            }
        if (skipped) continue;
        // A tag: its name, then its attributes up to the '>' outside quotes.
        std::size_t end = at + 1;
        for (char quote = 0; end < doc.size() && (quote || doc[end] != '>'); ++end)
            if (doc[end] == '"' || doc[end] == '\'') quote = quote == doc[end] ? 0 : quote ? quote : doc[end];
        if (end >= doc.size()) return "Collada document ends inside a tag";
        std::string_view tag = doc.substr(at + 1, end - at - 1);
        at = end + 1;
        const bool closing = !tag.empty() && tag[0] == '/';
        if (closing) tag.remove_prefix(1);
        const bool empty = !tag.empty() && tag.back() == '/';
        const std::size_t name_end = std::min(tag.find_first_of(" \t\r\n/"), tag.size());
        const std::string_view name = tag.substr(0, name_end), attrs = tag.substr(name_end);
        if (name == "accessor") {
            in_accessor = !closing && !empty;
            if (closing) continue;
            Accessor a;
            std::string_view v;
            if (!attribute(attrs, "source", a.source) || a.source.empty() || a.source[0] != '#')
                return "Collada accessor without a source in the document";
            a.source.remove_prefix(1);
            if (!attribute(attrs, "count", v) || (a.count = count_of(v)) < 0)
                return "Collada accessor without a count";
            if (attribute(attrs, "offset", v) && (a.offset = count_of(v)) < 0) return "Collada accessor of a bad offset";
            if (attribute(attrs, "stride", v) && (a.stride = count_of(v)) < 0) return "Collada accessor of a bad stride";
            accessors.push_back(a);
        } else if (name == "param" && in_accessor && !closing) {
            std::string_view type;
            accessors.back().params += 1;
            if (attribute(attrs, "type", type) && (type == "name" || type == "Name" || type == "IDREF" || type == "idref"))
                accessors.back().names = true;
        } else if (name == "p" && !closing && !empty) {
            // assimp reads a primitive's indices until the text ends,
            // each step a signed number or blanks: any other byte stops
            // its reading from moving on, and it never returns.
            const std::size_t next = doc.find('<', at);
            if (next == std::string_view::npos || doc.substr(next, 2) != "</")
                return "Collada <p> holding more than its indices";
            for (const char c : doc.substr(at, next - at))
                if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == ' ' || c == '\t' || c == '\r' ||
                      c == '\n' || c == '\f'))
                    return std::string("Collada <p> holding '").append(shown(std::string_view(&c, 1))).append("' among its indices");
        } else if (!closing && name.size() > 6 && name.substr(name.size() - 6) == "_array") {
            std::string_view id, v;
            Array a;
            a.names = name == "Name_array" || name == "IDREF_array";
            if (!attribute(attrs, "count", v) || (a.count = count_of(v)) < 0)
                return std::string("Collada <").append(shown(name)).append("> without a count");
            if (attribute(attrs, "id", id)) arrays[id] = a;
        }
    }
    for (const Accessor& a : accessors) {
        const auto of = arrays.find(a.source);
        const std::string which = std::string("Collada accessor of #").append(shown(a.source));
        if (of == arrays.end()) return which + " names no array in the document";
        if (of->second.names != a.names) return which + " reads names as numbers, or numbers as names";
        // Its last value is offset + (count - 1) * stride + the last param;
        // every term below 2^32, the product checked by a division.
        const auto n = static_cast<std::uint64_t>(of->second.count), count = static_cast<std::uint64_t>(a.count),
                   stride = static_cast<std::uint64_t>(a.stride);
        if (count == 0) continue;
        const bool past = (stride != 0 && count - 1 > n / stride) ||
                          static_cast<std::uint64_t>(a.offset) + (count - 1) * stride +
                                  static_cast<std::uint64_t>(std::max<std::int64_t>(a.params, 1)) > n;
        if (past) return which + " reaches past the " + std::to_string(n) + " values of its array";
    }
    return "";
}

}  // namespace

bool scene_check_needs_all(std::string_view format) { return format == "dae" || format == "ply"; }

std::string scene_fault(std::string_view format, std::span<const std::uint8_t> bytes, std::uint64_t file_size) {
    const std::span<const std::uint8_t> head = bytes.size() > kSceneHead ? bytes.first(kSceneHead) : bytes;
    const bool glb = head.size() >= 4 && head[0] == 'g' && head[1] == 'l' && head[2] == 'T' && head[3] == 'F';
    if ((format == "glb" || format == "gltf") && glb) return glb_fault(head, file_size);
    if (format == "ply") {
        std::size_t at = 0;
        while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
        return ply_fault(bytes, at, file_size);
    }
    if (format == "dae") {
        if (head.size() >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4)
            return "a zip archive (a .zae), not a Collada document";
        if (bytes.size() < file_size) return "Collada document checked on part of its bytes";
        return collada_fault(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return "";
}

}  // namespace uv
