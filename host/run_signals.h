// The POSIX signals that end a run as Escape does (host/host.h), for the
// POSIX files that catch or block them.
#pragma once

#include <csignal>

namespace host {

inline constexpr int kRunSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

}  // namespace host
