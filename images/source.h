// source.h - the bytes of a file for the readers, from memory or from a
// stream (private to the library).
//
// Both sources give:
//   get()            the next byte, or -1 at the end
//   take(d, n)       up to n bytes into d (skipped when d is null); the count
//   read(d, n)       exactly n bytes into d, or false
//   skip(n)          exactly n bytes passed over, or false
//   left()           bytes not yet taken, -1 when unknown
//   view(n, scratch) the next n bytes where they lie (in memory: where
//                    they are; from a stream: in scratch, n bytes), or null
//   rest(buf)        all that is left (a stream's goes into buf)
//   some(q, buf, cap) up to cap bytes of what is left, at q: memory gives
//                    all of it where it lies, a stream copies into buf
// and, for the PCX line decoder's fast path, buffered and the unread part of
// the buffer as [p, e).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

#include "images.h"

namespace images::source {

// Opens f to read in binary, or null: a folder (which some systems open as
// a file that fails at the first read) counts as a file that cannot be
// opened.
inline std::FILE* open_to_read(const char* f) {
    std::error_code ec;
    if (!f || std::filesystem::is_directory(f, ec)) return nullptr;
    return std::fopen(f, "rb");
}

// A decoder that ran out of memory: the record (and alpha) emptied, the
// failure told, 0.
inline int out_of_memory(image& I, std::vector<uchar>* alpha, const char* name) {
    I.reset(0, 0, 1, -1);
    if (alpha) {
        alpha->clear();
        alpha->shrink_to_fit();
    }
    report(Error::no_memory, "not enough memory for this picture", name);
    return 0;
}

// Closes a file read by a decoder that returned r.  A read error is a file
// that could not be read, whatever the decoder made of it: the record (and
// alpha) emptied, the failure told once, 0.
inline int close_read(std::FILE* F, int r, image& I, std::vector<uchar>* alpha, const char* f) {
    if (std::ferror(F)) {
        if (r) {
            I.reset(0, 0, 1, -1);
            if (alpha) alpha->clear();
            report(Error::cannot_open, "I can't open this file", f);
        }
        set_error(Error::cannot_open);
        r = 0;
    }
    std::fclose(F);
    return r;
}

// Appends all that is left of f to buf, read in large pieces; a read error
// ends it like the end of the file.  The count appended.
inline std::size_t read_rest(std::FILE* f, std::vector<uchar>& buf) {
    const std::size_t start = buf.size();
    std::size_t used = start;
    for (std::size_t got = 1; got > 0;) {
        buf.resize(used + (std::size_t{1} << 16) + (used - start) / 2);
        got = std::fread(buf.data() + used, 1, buf.size() - used, f);
        used += got;
    }
    buf.resize(used);
    return used - start;
}

// A file's bytes in memory.
struct Memory {
    static constexpr bool buffered = true;
    const uchar* p;
    const uchar* e;

    Memory(const uchar* begin, const uchar* end) : p(begin), e(end) {}
    explicit Memory(std::span<const uchar> bytes) : p(bytes.data()), e(bytes.data() + bytes.size()) {}

    std::size_t avail() const { return static_cast<std::size_t>(e - p); }
    int get() { return p < e ? *p++ : -1; }
    std::size_t take(void* d, std::size_t n) {
        if (n > avail()) n = avail();
        if (d && n) std::memcpy(d, p, n);
        p += n;
        return n;
    }
    // A short read takes nothing.
    bool read(void* d, std::size_t n) {
        if (n > avail()) return false;
        if (n) std::memcpy(d, p, n);
        p += n;
        return true;
    }
    bool skip(std::size_t n) {
        if (n > avail()) return false;
        p += n;
        return true;
    }
    long long left() const { return e - p; }
    const uchar* view(std::size_t n, uchar*) {
        if (n > avail()) return nullptr;
        const uchar* q = p;
        p += n;
        return q;
    }
    std::span<const uchar> rest(std::vector<uchar>&) {
        std::span<const uchar> r(p, e);
        p = e;
        return r;
    }
    std::size_t some(const uchar*& q, uchar*, std::size_t) {
        q = p;
        const std::size_t n = avail();
        p = e;
        return n;
    }
};

// A file's bytes from a stream, through a buffer of our own (on the heap:
// check ok()).  Large reads go past the buffer straight to the stream.
class File {
public:
    static constexpr bool buffered = true;
    static constexpr std::size_t kBuffer = std::size_t{1} << 16;
    const uchar* p = nullptr;  // the bytes not yet taken: [p, e) of the buffer
    const uchar* e = nullptr;

    explicit File(std::FILE* f) : f_(f), buf_(static_cast<uchar*>(std::malloc(kBuffer))) {
        p = e = buf_;
        if (std::fseek(f_, 0, SEEK_END) == 0) size_ = std::ftell(f_);
        if (std::fseek(f_, 0, SEEK_SET) != 0) size_ = -1;
    }
    ~File() { std::free(buf_); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool ok() const { return buf_ != nullptr; }
    // The file's length, -1 when unknown.
    long long size() const { return size_; }

    int get() {
        if (p == e && !fill()) return -1;
        return *p++;
    }
    std::size_t take(void* d, std::size_t n) {
        uchar* to = static_cast<uchar*>(d);
        std::size_t got = 0;
        while (got < n) {
            if (p == e) {
                // What the buffer cannot hold goes straight to d.
                if (to && n - got >= kBuffer) {
                    const std::size_t k = std::fread(to + got, 1, n - got, f_);
                    fed_ += static_cast<long long>(k);
                    return got + k;
                }
                if (!fill()) break;
            }
            const std::size_t k = static_cast<std::size_t>(e - p) < n - got ? static_cast<std::size_t>(e - p) : n - got;
            if (to) std::memcpy(to + got, p, k);
            p += k;
            got += k;
        }
        return got;
    }
    bool read(void* d, std::size_t n) { return take(d, n) == n; }
    bool skip(std::size_t n) { return take(nullptr, n) == n; }
    long long left() const { return size_ < 0 ? -1 : size_ - fed_ + (e - p); }
    const uchar* view(std::size_t n, uchar* scratch) {
        if (static_cast<std::size_t>(e - p) >= n) {
            const uchar* q = p;
            p += n;
            return q;
        }
        return read(scratch, n) ? scratch : nullptr;
    }
    std::span<const uchar> rest(std::vector<uchar>& buf) {
        buf.assign(p, e);
        p = e;
        fed_ += static_cast<long long>(read_rest(f_, buf));
        return buf;
    }
    std::size_t some(const uchar*& q, uchar* buf, std::size_t cap) {
        q = buf;
        return take(buf, cap);
    }

private:
    bool fill() {
        if (!buf_) return false;
        const std::size_t got = std::fread(buf_, 1, kBuffer, f_);
        fed_ += static_cast<long long>(got);
        p = buf_;
        e = buf_ + got;
        return got != 0;
    }

    std::FILE* f_;
    uchar* buf_;
    long long size_ = -1;  // the file's length, -1 when unknown
    long long fed_ = 0;    // bytes taken from the stream so far
};

}  // namespace images::source
