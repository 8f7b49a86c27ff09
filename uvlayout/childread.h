// childread.h - meshes read in a process of their own, so that a reader that
// crashes on a hostile file (assimp's do: a null pointer followed, a read
// past a buffer) costs that file alone, never the program or the batch
// that reads it.
//
//   uv::ReadRequest q;
//   q.format = "fbx", q.path = "chair.fbx";
//   uv::ReadResult r = uv::read_in_child(read_it, q, m, why);
//
// Where the system can fork (POSIX), each thread that reads has a reader
// process of its own, forked at its first read and kept for the next: it
// runs read(q, ...) and hands the mesh back through a memory file (Linux's
// memfd, else a temporary file) whose descriptor it passes over a socket;
// the mesh is copied once, into m.  A reader that ends by a signal makes
// that read ReadResult::refused, why naming the signal, and the next read
// forks a new one.  Where there is no fork (Windows), or a reader cannot
// be started, or detail::read_in_this_process(true) was called, read runs
// in this process.
//
// A reader process: the program's copy-on-write image when the thread
// first read; SIGINT, SIGTERM, SIGHUP and SIGPIPE at their default actions
// (unless ignored), so that a stop reaches it as it does the program; on
// Linux it dies with the thread that started it; it is killed when that
// thread ends.  It writes nothing but the meshes it hands over.
//
// Cost: a fork a thread (milliseconds, once); a read then costs a message
// each way, the mesh's bytes written once by the reader and copied once
// into m (about 30 ms for 100 MB of mesh).
#pragma once

#include <cstdint>
#include <span>
#include <string>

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

namespace detail {
// Fuzzing seam: read_in_child runs every read in this process (its
// coverage is then seen, and its crashes are the fuzzer's to find).
void read_in_this_process(bool yes);
}  // namespace detail

}  // namespace uv
