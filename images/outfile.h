// outfile.h - writing a file so that a failure never costs the old one.
//
// A regular file (or a new one) is written under a temporary name in the
// same folder and renamed over the target only when every byte and the
// close went through; the new file takes the old one's permissions, and a
// symbolic link is followed (the file it names is replaced, not the link).
// Anything else (a device, a pipe such as /dev/stdout) is written directly.
// When write or commit fails, errno holds the system's cause (ENOSPC for a
// full disk), and no temporary is left.
//
//   images::OutFile out("picture.svg");
//   out.write(text.data(), text.size());   // a failure is remembered
//   if (!out.commit()) ...                 // the old file is untouched
//
// Part of the library's interface (installed as <images/outfile.h>): the
// library's writers use it, and so may a program for files of its own.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace images {

// Exported from a shared build, like the rest of the interface.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

class OutFile {
public:
    explicit OutFile(const char* target);
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();  // abandons an uncommitted file: the temporary is removed

    bool is_open() const { return f_ != nullptr; }
    // False once any write failed; later writes are skipped.
    bool write(const void* p, std::size_t n);
    // Flushes, closes and renames into place.  True when all of it worked.
    bool commit();

private:
    bool fail(int cause);
    void abandon();

    std::FILE* f_ = nullptr;
    std::string target_;  // the file finally written
    std::string temp_;    // empty when writing the target directly
    int cause_ = 0;       // errno of the first failure; 0 while all went well
};

// Removes the temporary of every OutFile under way, in any thread, and makes
// every OutFile from then on fail (errno ECANCELED) without touching a file:
// for a program about to end on a signal, so that it leaves no temporary
// behind and nothing half-written in place.  A file already renamed into
// place stays; one whose rename has begun completes first.  Call it from an
// ordinary thread (it takes a lock), never from inside a signal handler.
void stop_writing();

namespace detail {
// Test seam: make the n-th following low-level write (1 = the next) fail,
// as an I/O error (EIO); 0 turns it off.  Exported so that tests reach it in a shared build too;
// not for programs.
void fail_write_after(int n);
}  // namespace detail

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

}  // namespace images
