/*
 * Carries termination signals to the GUI thread through a socket pair shared by the process. The
 * handler writes one byte; the notifier sees the other end turn readable, and Read takes the byte
 * and emits the Qt signal.
 */
#include "app/TerminationWatch.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: wake the GUI thread.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

} // namespace

TTerminationWatch::TTerminationWatch(QObject* parent) : QObject(parent) {
    // The pair outlives the watch, so a later one reuses it; if it cannot be made, the signal
    // dispositions stay as they were.
    if (gSignalPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
        return;
    ::fcntl(gSignalPipe[1], F_SETFL, ::fcntl(gSignalPipe[1], F_GETFL) | O_NONBLOCK);
    FNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationWatch::Read);
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

TTerminationWatch::~TTerminationWatch() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

// Signals that arrive close together may share one read, up to 16 bytes, and so one emission.
void TTerminationWatch::Read() {
    char buffer[16];
    [[maybe_unused]] const ssize_t got = ::read(gSignalPipe[0], buffer, sizeof buffer);
    emit TerminationRequested();
}
