// SIGINT and SIGTERM while 's' saves: the temporary files of the saves under way are removed
// and the viewer then ends by the same signal, so that no partial file stays in the folder.
#pragma once

namespace colorquant {

// Installs the handlers, except for a signal ignored at the start.
void removeSavesOnInterrupt();

}  // namespace colorquant
