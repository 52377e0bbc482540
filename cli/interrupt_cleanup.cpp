/*
 * Installs one handler for both signals, which cleans up, puts the signal's default action back
 * and raises it again, so that the process dies by it.
 */
#include "interrupt_cleanup.h"

#include <signal.h>

#include "colorquant/picture_file.h"

namespace colorquant {

namespace {

void removeWritesAndEnd(int signal) {
    removeUnfinishedWrites();
    // Ended by the signal itself, with its default action, for the status a shell reports.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    // A signal is blocked while its own handler runs, so this one stays pending until the
    // unblocking below delivers it.
    raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

void removeWritesOnInterrupt() {
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = removeWritesAndEnd;
        sigemptyset(&handler.sa_mask);
        // Both are held back in the thread running the handler, so neither can start a second
        // cleanup on top of the first.
        sigaddset(&handler.sa_mask, SIGINT);
        sigaddset(&handler.sa_mask, SIGTERM);
        sigaction(signal, &handler, nullptr);
    }
}

}  // namespace colorquant
