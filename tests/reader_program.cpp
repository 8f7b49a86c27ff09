// A test program's meshes read through assimp in its own process are read
// by the reader program of this build (childread.h), unless KORVEL_READER
// already names one: set before main, while the program has one thread.
#include <cstdlib>

namespace {
const int kReaderNamed = setenv("KORVEL_READER", KORVEL_READER_BUILT, 0);
}  // namespace
