#include "plugin/service/TWURLConnection.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Any bytes as what a peer sends back on the connection, head and all: the
// transfer parses the head, the framing and a compressed body as they come,
// and ends as an answer, a failure or a cut-off, never a crash or a wait.
namespace {

class OneAnswerPeer
{
public:
    OneAnswerPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::fprintf(stderr, "no loopback listener\n");
            std::abort();
        }
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return m_port; }

    void setAnswer(const QByteArray& answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = answer;
    }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                pollfd p{client, POLLIN, 0};
                if (::poll(&p, 1, 2000) <= 0)
                    break;
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, got);
            }
            QByteArray answer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                answer = m_answer;
            }
            qsizetype sent = 0;
            while (sent < answer.size()) {
                const ssize_t n =
                    ::send(client, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::shutdown(client, SHUT_WR);
            // Wait for the client to close, so that it reads everything first.
            pollfd p{client, POLLIN, 0};
            while (::poll(&p, 1, 2000) > 0 && ::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::mutex m_mutex;
    QByteArray m_answer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_http_answer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    static OneAnswerPeer* peer = new OneAnswerPeer;
    (void)application;

    peer->setAnswer(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    tw::TWURLRequest request = tw::TWURLRequest::requestWithURL(
        QUrl(QStringLiteral("http://127.0.0.1:%1/service").arg(peer->port())),
        tw::TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 5.0);
    request.method = "POST";
    request.body = "login=bob&password=228ed37682fe23b9eb412a273442defa";
    request.maximumBodySize = 4096; // small, so that the cut-off is reached too
    std::optional<tw::TWURLResponse> response;
    std::optional<tw::TWError> error;
    const std::optional<QByteArray> body =
        tw::TWURLConnection::sendSynchronousRequest(request, &response, &error);
    if (body && error) {
        std::fprintf(stderr, "both a body and an error\n");
        std::abort();
    }
    if (body && body->size() > request.maximumBodySize + 1) {
        std::fprintf(stderr, "a body of %lld bytes beyond the limit\n", static_cast<long long>(body->size()));
        std::abort();
    }
    if (!body && !error) {
        // Only the deadline ends without either, and a peer that closes
        // after its answer never lets it come.
        std::fprintf(stderr, "neither a body nor an error before the deadline\n");
        std::abort();
    }
    return 0;
}
