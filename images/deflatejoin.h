// deflatejoin.h - deflate streams made apart, joined into one zlib stream:
// for the PNG writer's blocks (pngblocks.cpp).  Not part of the library's
// interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace images::detail {

// Makes the complete raw deflate stream p[0..n) (RFC 1951, as a whole-buffer
// deflater such as libdeflate leaves it) a piece that another deflate
// stream may follow: its last block loses its final mark, and an empty
// stored block after it ends the piece on a byte boundary, as zlib's sync
// flush does.  The piece grows by at most 5 bytes, which must be there
// past p + n.  Gives its new length, or 0 (p untouched) when p is not one
// well-formed stream that ends in its last byte.
std::size_t deflate_unfinal(unsigned char* p, std::size_t n);

// The Adler-32 of A followed by B, from the Adler-32 of A, that of B and
// B's length.
std::uint32_t adler32_join(std::uint32_t a, std::uint32_t b, std::size_t b_len);

}  // namespace images::detail
