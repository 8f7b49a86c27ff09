// childread.h - meshes read in a process of their own, so that a reader that
// crashes on a hostile file (assimp's do: a null pointer followed, a read
// past a buffer) costs that file alone, never the program or the batch
// that reads it.
//
//   uv::ReadRequest q;
//   q.format = "fbx", q.path = "chair.fbx";
//   uv::ReadResult r = uv::read_in_child(read_it, q, m, why);
//
// Where the system can spawn processes (POSIX), each thread that reads has
// a reader process of its own, started at its first read and kept for the
// next: the reader program (kReaderProgram, found as reader_program_paths()
// says, whose read is scene.h's: the only reads made in a child) runs
// read(q, ...) and hands the mesh back through a memory file (Linux's
// memfd, else a temporary file) whose descriptor it passes over a socket;
// the mesh is copied once, into m.  A reader that ends by a signal
// makes that read ReadResult::refused, why naming the signal, and the next
// read starts a new one.
//
// The reader program is a fresh process (posix_spawn, then exec): nothing
// of this one's state comes with it, so no lock another thread held at the
// moment it started (the allocator's, a library's) can be held in it for
// ever.  Where the program cannot be found or started, the reader is this
// process forked, which inherits that risk from a program with threads
// that allocate.  Where there is no fork (Windows), or no reader can be
// started at all, or detail::read_in_this_process(true) was called, read
// runs in this process.
//
// A reader process: SIGINT, SIGTERM, SIGHUP and SIGPIPE at their default
// actions (unless ignored), so that a stop reaches it as it does the
// program; on Linux it dies with the thread that started it; it is killed
// when that thread ends.  It writes nothing but the meshes it hands over.
//
// Cost: starting a reader a thread (milliseconds, once); a read then costs
// a message each way, the mesh's bytes written once by the reader and
// copied once into m (about 30 ms for 100 MB of mesh).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mesh.h"
#include "objread.h"

namespace uv {

// What to read: the file at path, or, when path is empty, bytes of the
// given format.
struct ReadRequest {
    std::string format;
    std::string path;
    std::span<const std::uint8_t> bytes;
    ReadOptions options;
};

// A reader: fills m and why for q as read_in_child's result says.
using ReadFunction = ReadResult (*)(const ReadRequest& q, Mesh& m, std::string& why);

[[nodiscard]] ReadResult read_in_child(ReadFunction read, const ReadRequest& q, Mesh& m, std::string& why);

// The reader program: korvel-read, run as
//   korvel-read --serve PARENT
// with its socket as descriptor kReaderSocket; PARENT is the process id of
// the program that started it (it ends at once when that is not its
// parent).  Not a program to run by hand.
inline constexpr const char* kReaderProgram = "korvel-read";
inline constexpr int kReaderSocket = 3;

// Where the reader program is looked for, in order: $KORVEL_READER when
// set; beside the running program (as built); in ../lib/korvel/ from the
// running program's folder (installed: PREFIX/bin/korvel,
// PREFIX/lib/korvel/korvel-read); beside the shared object holding this
// code when it is not the program (the Python module).
[[nodiscard]] std::vector<std::string> reader_program_paths();

// A reader process's work: requests read from socket and answered with
// read, until the socket closes or parent is no longer its parent; it ends
// the process.
[[noreturn]] void serve_reads(int socket, long parent, ReadFunction read);

namespace detail {
// Fuzzing seam: read_in_child runs every read in this process (its
// coverage is then seen, and its crashes are the fuzzer's to find).
void read_in_this_process(bool yes);
}  // namespace detail

}  // namespace uv
