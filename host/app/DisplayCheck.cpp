#include "host/app/DisplayCheck.h"

#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace host {
namespace {

// The limit holds for one attempt, so a host with three silent addresses can take 1500 ms.
constexpr int kConnectDeadlineMs = 500;

// Waits for a non-blocking connect to finish; true when it succeeded.
bool finishConnect(int fd, int result)
{
    if (result == 0)
        return true;
    // errno still belongs to the connect call that the caller made as an argument, so nothing may
    // run before this test.
    if (errno != EINPROGRESS)
        return false;
    pollfd waiting{fd, POLLOUT, 0};
    // poll gives 0 when the time is up and -1 on an error; both count as no answer.
    if (::poll(&waiting, 1, kConnectDeadlineMs) != 1)
        return false;
    // Being writable only means that the attempt has ended; SO_ERROR tells how, with 0 for a
    // connection.
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool connectsToLocalSocket(const QByteArray& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    // Refuses a path that does not fit instead of cutting it, which could name another socket.
    if (path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    // An abstract name starts with a zero byte and has no terminator, so the length alone marks
    // its end. For /tmp/.X11-unix/X0, 17 bytes, both forms count 18: a leading zero or a closing
    // one.
    const socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = finishConnect(fd, ::connect(fd, reinterpret_cast<sockaddr*>(&address), length));
    ::close(fd);
    return ok;
}

// The deadline covers connecting only; the name lookup before it takes as long as the resolver
// needs.
bool connectsToTcp(const QByteArray& hostName, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool ok = false;
    // Goes through the addresses in the resolver's order and stops at the first that accepts. A
    // family for which no socket can be made is skipped.
    for (addrinfo* entry = found; entry && !ok; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        ok = finishConnect(fd, ::connect(fd, entry->ai_addr, entry->ai_addrlen));
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

// DISPLAY is [host]:number[.screen]; an empty host or "unix" is the local socket.
bool xServerAnswers(const QByteArray& display)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray hostName = display.left(colon);
    bool numeric = false;
    const int number = display.mid(colon + 1).split('.').value(0).toInt(&numeric);
    if (!numeric || number < 0)
        return false;
    if (hostName.isEmpty() || hostName == "unix" || hostName.startsWith('/')) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        return connectsToLocalSocket(path, true) || connectsToLocalSocket(path, false);
    }
    return connectsToTcp(hostName, 6000 + number);
}

bool waylandAnswers(const QByteArray& display)
{
    // An absolute name is used as it is; a plain one such as wayland-0 is looked up in the runtime
    // directory.
    QByteArray path = display;
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + display;
    }
    return connectsToLocalSocket(path, false);
}

} // namespace

bool displayIsUsable(QString* why)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x11 = qgetenv("DISPLAY");
    if (!wayland.isEmpty() && waylandAnswers(wayland))
        return true;
    if (!x11.isEmpty() && xServerAnswers(x11))
        return true;
    // `why` is written only on this failing path. If both displays are set and neither answers,
    // the message names the X one.
    if (wayland.isEmpty() && x11.isEmpty())
        *why = QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    else
        *why = QStringLiteral("the display %1 does not answer")
                   .arg(QString::fromLocal8Bit(!x11.isEmpty() ? x11 : wayland));
    return false;
}

} // namespace host
