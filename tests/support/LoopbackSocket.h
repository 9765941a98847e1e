#pragma once

namespace tw::test {

// A port of 127.0.0.1 that no one listens on now, for a server that must be
// told its port (it cannot be given 0) and for a connection to be refused.
// The port is bound and given up at once; the system hands out other ports
// before it reuses this one.
int freeLoopbackPort();

// Whether something accepts a TCP connection on 127.0.0.1:`port` now.
bool loopbackAccepts(int port);

} // namespace tw::test
