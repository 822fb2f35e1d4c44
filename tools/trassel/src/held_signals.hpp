#pragma once
// Holding the signals that end a run from a terminal or a supervisor (SIGINT, SIGTERM, SIGHUP)
// over a step that must not be cut off halfway: one that arrives meanwhile takes effect as soon as
// the step is over.

#include <signal.h>

namespace trassel {

class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

}  // namespace trassel
