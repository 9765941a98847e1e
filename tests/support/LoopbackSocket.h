#pragma once

#include <cstddef>

namespace tw::test {

// A port of 127.0.0.1 that no one listens on now, for a server that must be
// told its port (it cannot be given 0) and for a connection to be refused.
// The port is bound and given up at once; the system hands out other ports
// before it reuses this one.
int freeLoopbackPort();

// Whether something accepts a TCP connection on 127.0.0.1:`port` now.
bool loopbackAccepts(int port);

// A socket listening on 127.0.0.1 at a port the system picks, written to
// `port`; -1 when none could be made.
int listenOnLoopback(int backlog, int* port);

// A TCP connection to 127.0.0.1:`port` from the loopback address `from`
// (every 127.x.y.z is this machine, so that one test can stand for many
// clients); -1 when it could not be made.
int connectFromLoopback(const char* from, int port);

// Sends all `size` bytes, again after an interrupted send; false when the
// other side went away.
bool sendAll(int fd, const char* bytes, std::size_t size);

} // namespace tw::test
