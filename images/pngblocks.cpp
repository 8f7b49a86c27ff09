// The PNG writer's picture data deflated by libdeflate in blocks of rows,
// on every core (where the library is built with libdeflate:
// IMAGES_HAVE_LIBDEFLATE), and the number of threads pngwrite may use.
//
// The rows are cut into blocks of png_block_rows rows (pngdeflate.h).  Each
// block is filtered and deflated by itself: its first row is filtered
// against the row above it as any other row is, but its deflate stream
// looks at no other block's bytes.  That stream is made a piece the next
// one may follow (deflatejoin.h) and written as one IDAT chunk; the zlib
// header goes before the first piece, and the Adler-32 of all the rows,
// joined from the blocks' own, after the last.  So the file is the same
// whatever the number of threads.
//
// The calling thread writes the chunks, in order, and deflates blocks
// too; the others only deflate.  No more than two blocks a thread are
// deflated and not yet written at any time: the memory taken is a few
// blocks a thread, whatever the picture's size.
//
// Row filters: one alone filters every row.  Given several (of None, Sub
// and Up), a row takes Sub or Up, whichever leaves the smaller sum of
// magnitudes, only where that leaves fewer than a third of the bytes not
// 0 that None does, or half the sum; else it stays as it is (None).  On a
// UV layout a row that repeats the row above but for a few pixels becomes
// zeros under Up, which deflate packs best, while any other row packs
// better unfiltered, its lines and ground matching the bytes just before
// them; in a photograph or a gradient, differences are small numbers.
// See bench/png_bench.cpp for the figures.
#include "pngdeflate.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "deflatejoin.h"
#include "images.h"
#include "le.h"

#if defined(_WIN32) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define IMAGES_ONE_THREAD 1  // MinGW's win32 thread model: no std::thread
#else
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

#ifdef IMAGES_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace images {

namespace {
std::atomic<unsigned> threads_asked{0};  // 0: a thread a core
}

unsigned pngwrite_threads(unsigned n) { return threads_asked.exchange(n); }

namespace detail {

bool png_blocks_built() {
#ifdef IMAGES_HAVE_LIBDEFLATE
    return true;
#else
    return false;
#endif
}

#ifdef IMAGES_HAVE_LIBDEFLATE

namespace {

// ---------------------------------------------------------------- filters
//
// Eight bytes at a time in a 64-bit word, each byte its own lane.

constexpr std::uint64_t kHigh = 0x8080808080808080u, kLow7 = 0x7f7f7f7f7f7f7f7fu;
using le::get64;
using le::put64;

// a - b in each lane, modulo 256: the low seven bits subtracted with the
// top bit of a set (no borrow leaves the lane), the top bits put right.
std::uint64_t minus8(std::uint64_t a, std::uint64_t b) { return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh); }

// What deflate will make of a filtered row, roughly: how many of its bytes
// are not 0, and the sum of their magnitudes as signed bytes (-128..127),
// the measure PNG encoders usually go by.
struct Cost {
    std::size_t nonzero = 0, magnitude = 0;
};

Cost cost(const unsigned char* b, std::size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kEven = 0x00ff00ff00ff00ffu;
    Cost c;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = get64(b + i);
        const std::uint64_t top = (((x & kLow7) + kLow7) | x) & kHigh;  // a lane's top bit: it is not 0
        c.nonzero += static_cast<std::size_t>((top >> 7) * kOnes >> 56);
        const std::uint64_t negative = ((x & kHigh) >> 7) * 0xff;       // 0xff in the negative lanes
        const std::uint64_t size = (x ^ negative) + (negative & kOnes);  // |v|, at most 128: no carry out
        const std::uint64_t pairs = (size & kEven) + (size >> 8 & kEven);
        c.magnitude += static_cast<std::size_t>(pairs * 0x0001000100010001u >> 48);
    }
    for (; i < n; ++i) {
        c.nonzero += b[i] != 0;
        c.magnitude += b[i] < 128 ? b[i] : 256u - b[i];
    }
    return c;
}

void sub(const unsigned char* row, std::size_t n, unsigned pixel, unsigned char* out) {
    std::size_t i = std::min<std::size_t>(pixel, n);
    std::memcpy(out, row, i);
    for (; i + 8 <= n; i += 8) put64(out + i, minus8(get64(row + i), get64(row + i - pixel)));
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(row[i] - row[i - pixel]);
}

void up(const unsigned char* row, const unsigned char* above, std::size_t n, unsigned char* out) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) put64(out + i, minus8(get64(row + i), get64(above + i)));
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(row[i] - above[i]);
}

// One row filtered into out: its filter type, then its n bytes.  trial
// holds n bytes of scratch.
void filter_row(const unsigned char* row, const unsigned char* above, std::size_t n, unsigned pixel, int filters,
                unsigned char* out, unsigned char* trial) {
    unsigned char* bytes = out + 1;
    if (filters == kFilterSub) {
        out[0] = 1;
        sub(row, n, pixel, bytes);
    } else if (filters == kFilterUp) {
        out[0] = 2;
        up(row, above, n, bytes);
    } else if (filters == kFilterNone) {
        out[0] = 0;
        std::memcpy(bytes, row, n);
    } else {
        // Up straight into place, Sub beside it; the row itself for None.
        Cost best{SIZE_MAX, SIZE_MAX};
        if (filters & kFilterUp) {
            up(row, above, n, bytes);
            best = cost(bytes, n);
            out[0] = 2;
        }
        if (filters & kFilterSub) {
            sub(row, n, pixel, trial);
            if (const Cost c = cost(trial, n); c.magnitude < best.magnitude) {
                best = c;
                out[0] = 1;
                std::memcpy(bytes, trial, n);
            }
        }
        if (filters & kFilterNone) {
            const Cost none = cost(row, n);
            if (best.nonzero == SIZE_MAX || (3 * best.nonzero >= none.nonzero && 2 * best.magnitude >= none.magnitude)) {
                out[0] = 0;
                std::memcpy(bytes, row, n);
            }
        }
    }
}

// ----------------------------------------------------------------- blocks

// The blocks of one picture.
struct Job {
    const PngRows& rows;
    int filters;
    int level;
    std::size_t block_rows;
    std::size_t count;  // blocks

    static constexpr int kTaken = kFilterNone | kFilterSub | kFilterUp;

    Job(const PngRows& r, const PngDeflate& d)
        : rows(r),
          filters(d.filters & kTaken ? d.filters & kTaken : kFilterNone),
          level(std::clamp(d.level, 0, 12)),
          block_rows(png_block_rows(r.bytes)),
          count((r.count + block_rows - 1) / block_rows) {}
    bool last(std::size_t k) const { return k + 1 == count; }
};

// Room for n bytes, kept for the next blocks; not cleared, so that memory
// is taken only as far as it is written.
class Bytes {
public:
    unsigned char* data() const { return p_.get(); }
    // False when there is no memory for it.
    bool reserve(std::size_t n) {
        if (n <= size_) return true;
        p_.reset(new (std::nothrow) unsigned char[n]);
        size_ = p_ ? n : 0;
        return p_ != nullptr;
    }

private:
    std::unique_ptr<unsigned char[]> p_;
    std::size_t size_ = 0;
};

// One deflated block as its IDAT chunk: length, type, data, and room
// behind for the Adler-32 (last block) and the CRC.
struct Block {
    Bytes chunk;
    std::size_t data = 0;     // bytes of chunk data so far
    std::size_t raw = 0;      // bytes of filtered rows in the block
    std::uint32_t adler = 1;  // their Adler-32
    std::uint32_t crc = 0;    // CRC-32 of type and data so far
    bool done = false;        // deflated, not yet written
};

// What one thread deflates with.
class Deflater {
public:
    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() {
        if (c_) libdeflate_free_compressor(c_);
    }

    // False when there is no memory for it.
    bool open(const Job& job) {
        const std::size_t n = job.rows.bytes;
        c_ = libdeflate_alloc_compressor(job.level);
        return c_ && in_.reserve(std::min(job.block_rows, job.rows.count) * (n + 1)) && row_.reserve(n) &&
               above_.reserve(n) && trial_.reserve(n);
    }

    PngBlocksEnd deflate(const Job& job, std::size_t k, Block& b) {
        const PngRows& rows = job.rows;
        const std::size_t n = rows.bytes, r0 = k * job.block_rows,
                          r1 = std::min(rows.count, r0 + job.block_rows);
        // The row above the block: Up's reference (zeros above the top row).
        if (r0 > 0)
            rows.pack(r0 - 1, above_.data());
        else
            std::memset(above_.data(), 0, n);
        unsigned char* out = in_.data();
        for (std::size_t r = r0; r < r1; ++r, out += n + 1) {
            rows.pack(r, row_.data());
            filter_row(row_.data(), above_.data(), n, rows.pixel_bytes, job.filters, out, trial_.data());
            std::swap(row_, above_);
        }
        b.raw = static_cast<std::size_t>(out - in_.data());
        b.adler = libdeflate_adler32(1, in_.data(), b.raw);

        const std::size_t head = 8 + (k == 0 ? 2 : 0);  // length, type, zlib header
        const std::size_t bound = libdeflate_deflate_compress_bound(c_, b.raw);
        if (!b.chunk.reserve(head + bound + 5 + 4 + 4)) return PngBlocksEnd::no_memory;
        unsigned char* c = b.chunk.data();
        std::size_t got = libdeflate_deflate_compress(c_, in_.data(), b.raw, c + head, bound);
        if (got > 0 && !job.last(k)) got = deflate_unfinal(c + head, got);
        if (got == 0) return PngBlocksEnd::internal;
        std::memcpy(c + 4, "IDAT", 4);
        if (k == 0) {
            // Deflate with a 32 KiB window, then FLEVEL as libdeflate's own
            // zlib streams give it, and the check bits that make the pair a
            // multiple of 31.
            static constexpr unsigned char kFlags[4] = {0x01, 0x5e, 0x9c, 0xda};
            c[8] = 0x78;
            c[9] = kFlags[job.level < 2 ? 0 : job.level < 6 ? 1 : job.level == 6 ? 2 : 3];
        }
        b.data = head - 8 + got;
        b.crc = libdeflate_crc32(0, c + 4, 4 + b.data);
        return PngBlocksEnd::ok;
    }

private:
    libdeflate_compressor* c_ = nullptr;
    Bytes in_;      // the block's filtered rows
    Bytes row_;     // the row being filtered
    Bytes above_;   // the row above it
    Bytes trial_;   // scratch for the filters' trials
};

// Block k as a whole chunk to the file; adler carries the Adler-32 of the
// blocks before it, and then of this one too.
bool put_block(const PngPut& put, const Job& job, std::size_t k, Block& b, std::uint32_t& adler) {
    adler = k == 0 ? b.adler : adler32_join(adler, b.adler, b.raw);
    unsigned char* c = b.chunk.data();
    std::size_t n = b.data;
    std::uint32_t crc = b.crc;
    if (job.last(k)) {
        png_put32(c + 8 + n, adler);
        crc = libdeflate_crc32(crc, c + 8 + n, 4);
        n += 4;
    }
    png_put32(c, static_cast<std::uint32_t>(n));
    png_put32(c + 8 + n, crc);
    return put(c, 8 + n + 4);
}

// The blocks one after another on the calling thread.
PngBlocksEnd run_alone(const PngPut& put, const Job& job) {
    Deflater d;
    if (!d.open(job)) return PngBlocksEnd::no_memory;
    Block b;
    std::uint32_t adler = 1;
    for (std::size_t k = 0; k < job.count; ++k) {
        if (const PngBlocksEnd e = d.deflate(job, k, b); e != PngBlocksEnd::ok) return e;
        if (!put_block(put, job, k, b, adler)) return PngBlocksEnd::cannot_write;
    }
    return PngBlocksEnd::ok;
}

#ifndef IMAGES_ONE_THREAD

// The blocks on several threads.  Block k is deflated into
// blocks[k % blocks.size()], and only once block k - blocks.size() has
// been written.
struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Block> blocks;
    std::size_t next = 0;     // the next block to deflate
    std::size_t written = 0;  // blocks written
    PngBlocksEnd end = PngBlocksEnd::ok;  // the first failure: no more blocks are taken
    bool stop = false;                     // the writing thread is leaving

    bool may_take(const Job& job) const { return next < job.count && next < written + blocks.size(); }
    // Deflates the next block (the lock held on entry and on return).
    void take(std::unique_lock<std::mutex>& lock, const Job& job, Deflater& d) {
        const std::size_t k = next++;
        Block& b = blocks[k % blocks.size()];
        lock.unlock();
        const PngBlocksEnd e = d.deflate(job, k, b);
        lock.lock();
        if (e != PngBlocksEnd::ok && end == PngBlocksEnd::ok) end = e;
        b.done = e == PngBlocksEnd::ok;
        cv.notify_all();
    }
};

// A thread that only deflates, until no block is left or something failed.
// Without the memory to start it leaves the work to the others.
void helper(const Job& job, Shared& s) {
    Deflater d;
    if (!d.open(job)) return;
    std::unique_lock<std::mutex> lock(s.m);
    for (;;) {
        s.cv.wait(lock, [&] { return s.stop || s.end != PngBlocksEnd::ok || s.next >= job.count || s.may_take(job); });
        if (s.stop || s.end != PngBlocksEnd::ok || s.next >= job.count) return;
        s.take(lock, job, d);
    }
}

PngBlocksEnd run_threads(const PngPut& put, const Job& job, unsigned threads) {
    Shared s;
    Deflater d;
    try {
        s.blocks.resize(2 * std::size_t{threads});
    } catch (const std::bad_alloc&) {
        return PngBlocksEnd::no_memory;
    }
    if (!d.open(job)) return PngBlocksEnd::no_memory;
    // The helpers are stopped and waited for on every way out.
    struct Pool {
        Shared& s;
        std::vector<std::thread> threads;
        ~Pool() {
            {
                std::lock_guard<std::mutex> g(s.m);
                s.stop = true;
            }
            s.cv.notify_all();
            for (std::thread& t : threads) t.join();
        }
    } pool{s, {}};
    try {
        pool.threads.reserve(threads - 1);
        for (unsigned i = 1; i < threads; ++i) pool.threads.emplace_back(helper, std::cref(job), std::ref(s));
    } catch (const std::system_error&) {  // fewer threads than asked
    } catch (const std::bad_alloc&) {
    }

    std::uint32_t adler = 1;
    std::unique_lock<std::mutex> lock(s.m);
    while (s.end == PngBlocksEnd::ok && s.written < job.count) {
        Block& b = s.blocks[s.written % s.blocks.size()];
        if (b.done) {
            const std::size_t k = s.written;
            lock.unlock();
            const bool ok = put_block(put, job, k, b, adler);
            lock.lock();
            b.done = false;
            ++s.written;
            if (!ok) s.end = PngBlocksEnd::cannot_write;
            s.cv.notify_all();
        } else if (s.may_take(job)) {
            s.take(lock, job, d);
        } else {
            s.cv.wait(lock);
        }
    }
    return s.end;
}

#endif

}  // namespace

bool png_put_chunk(const PngPut& put, const char type[4], const unsigned char* data, std::size_t n) {
    unsigned char head[8], tail[4];
    png_put32(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (n > 0) crc = libdeflate_crc32(crc, data, n);  // (libdeflate gives 0 for no buffer)
    png_put32(tail, crc);
    return put(head, 8) && (n == 0 || put(data, n)) && put(tail, 4);
}

PngBlocksEnd png_put_blocks(const PngPut& put, const PngRows& rows, const PngDeflate& d) {
    const Job job(rows, d);
#ifdef IMAGES_ONE_THREAD
    return run_alone(put, job);
#else
    unsigned threads = job.count > 1 ? threads_asked.load() : 1;
    if (threads == 0) {
        static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());  // (it reads a file)
        threads = cores;
    }
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, job.count));
    return threads <= 1 ? run_alone(put, job) : run_threads(put, job, threads);
#endif
}

#endif  // IMAGES_HAVE_LIBDEFLATE

}  // namespace detail
}  // namespace images
