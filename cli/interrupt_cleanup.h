// What SIGINT and SIGTERM do while pictures are written: the temporary files of the writes
// under way are removed, and the program then ends by the same signal, so that its caller sees
// the status it expects of an interrupted program and no partial file stays behind.
#pragma once

namespace colorquant {

// Installs the handlers, except for a signal ignored at the start (a job run in the background
// by a shell without job control keeps ignoring SIGINT, as it should).
void removeWritesOnInterrupt();

}  // namespace colorquant
