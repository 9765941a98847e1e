/*
 * Carries one HTTP/1.1 request from name lookup to the end of the answer and reports through the
 * handlers. Each hop resolves the host, connects, sends the request and then feeds incoming bytes
 * through the head parser and the body reader, which inflates them if needed. A redirect within
 * the same origin starts a new hop with fresh parsing state. Socket signals and a polling timer
 * drive the work; only the name lookup runs on another thread. m_done is the common stop flag:
 * complete, fail and cancel set it, and code that calls a handler must check it afterwards.
 */
#include "plugin/service/HttpTransfer.h"

#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>

#include <netdb.h>
#include <sys/socket.h>
#include <zlib.h>

#include <mutex>
#include <thread>

namespace tw {

namespace {

// Bounds a chunk size line that has not ended yet, so the input cannot grow without limit.
constexpr qsizetype kMaxChunkSizeLine = 1024;
constexpr qsizetype kInflateOutput = 64 * 1024;

const char kLost[] = "The network connection was lost.";
const char kBadAnswer[] = "The server's answer could not be read: %1.";

// Whether the computer has no network connection: no interface but loopback
// is up and running.
bool computerIsOffline()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

// Gives the first field of that name, ignoring case. A missing field and an empty one look the
// same to the caller.
QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>>& fields, const char* name)
{
    for (const auto& field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

// A port written in the address wins; otherwise 443 for https and 80 for anything else.
int defaultPort(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool isSecure(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

// A name lookup runs on a thread of its own, detached: the system resolver
// cannot be interrupted, and a lookup still waiting at the deadline must not
// keep the program from ending. The transfer polls for its result.
struct HttpTransfer::Resolution
{
    // Guards both fields below, which the lookup thread writes and the poll reads. Shared
    // ownership keeps them alive for whichever side finishes last.
    std::mutex mutex;
    bool done = false;
    QList<QHostAddress> addresses;
};

// The origin is taken from the first address and never changed, so every redirect is compared with
// where the request began, not with the previous hop.
HttpTransfer::HttpTransfer(const TWURLRequest& request, Handlers handlers)
    : m_request(request), m_handlers(std::move(handlers)), m_origin(originOf(request.url)),
      m_url(request.url), m_method(request.method), m_body(request.body)
{
    m_resolutionPoll.setInterval(5);
    QObject::connect(&m_resolutionPoll, &QTimer::timeout, [this] {
        QList<QHostAddress> addresses;
        {
            // Held just long enough to copy the result. It must be released before the reset
            // below, which may destroy the mutex.
            std::lock_guard<std::mutex> lock(m_resolution->mutex);
            if (!m_resolution->done)
                return;
            addresses = m_resolution->addresses;
        }
        m_resolutionPoll.stop();
        m_resolution.reset();
        if (addresses.isEmpty()) {
            fail(URLError::CannotFindHost,
                 QStringLiteral("A server with the specified hostname could not be found."));
            return;
        }
        m_addresses = addresses;
        m_nextAddress = 0;
        connectToNextAddress();
    });
}

// Cancelling first cuts the socket's signals, which capture this object. The zlib state is freed
// only if the stream has not ended, because reaching its end has already freed it.
HttpTransfer::~HttpTransfer()
{
    cancel();
    if (m_inflater && !m_inflaterEnded)
        inflateEnd(m_inflater.get());
}

// Lower-cases the scheme and host and fills in the port, so an https address with ":443" and one
// without a port give the same text.
QString HttpTransfer::originOf(const QUrl& url)
{
    return QStringLiteral("%1://%2:%3")
        .arg(url.scheme().toLower(), url.host().toLower())
        .arg(defaultPort(url));
}

void HttpTransfer::start()
{
    startHop();
}

// Ends the transfer without calling a handler. Signals are disconnected before the abort, which
// could otherwise re-enter endOfStream. A running lookup is not stopped; its result is dropped
// with the thread's own share. Calling this twice does no harm.
void HttpTransfer::cancel()
{
    m_done = true;
    m_resolutionPoll.stop();
    m_resolution.reset();
    if (m_socket) {
        QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
        m_socket->abort();
    }
}

// Clears everything that belongs to a single answer. The redirect count and the origin span all
// hops and must not be reset here.
void HttpTransfer::startHop()
{
    if (m_socket) {
        QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
        m_socket->abort();
        // A redirect is handled inside the old socket's own signal, so the socket is set aside
        // instead of being deleted while its code is still on the stack.
        m_retired.push_back(std::move(m_socket));
    }
    m_input.clear();
    m_scanFrom = 0;
    m_headDone = false;
    m_framing = Framing::None;
    m_remaining = 0;
    m_chunkState = ChunkState::Size;
    m_trailerBytes = 0;
    m_requestSent = false;
    if (m_inflater && !m_inflaterEnded)
        inflateEnd(m_inflater.get());
    m_inflater.reset();
    m_inflaterEnded = false;
    resolveThenConnect();
}

void HttpTransfer::resolveThenConnect()
{
    const QString host = m_url.host();
    QHostAddress literal;
    // A numeric address needs no lookup and connects at once.
    if (literal.setAddress(host)) {
        m_addresses = {literal};
        m_nextAddress = 0;
        connectToNextAddress();
        return;
    }
    m_resolution = std::make_shared<Resolution>();
    // The thread captures its own share of the result and a copy of the name, never this object,
    // so the transfer may be destroyed while getaddrinfo still blocks.
    std::thread([resolution = m_resolution, name = host.toUtf8()] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type, getaddrinfo lists the same address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        QList<QHostAddress> addresses;
        if (getaddrinfo(name.constData(), nullptr, &hints, &found) == 0) {
            for (addrinfo* a = found; a; a = a->ai_next) {
                const QHostAddress address(a->ai_addr);
                // Keeps the resolver's order, which is the order in which connections are tried.
                if (!address.isNull() && !addresses.contains(address))
                    addresses.append(address);
            }
            freeaddrinfo(found);
        }
        // Locked only to publish, so the poll never waits for the resolver. A failed lookup
        // publishes an empty list, which the poll reports as an unknown host.
        std::lock_guard<std::mutex> lock(resolution->mutex);
        resolution->addresses = addresses;
        resolution->done = true;
    }).detach();
    m_resolutionPoll.start();
}

// Tries one address. socketFailed comes back here for the next one, so the previous socket is cut
// off and set aside first, as in startHop.
void HttpTransfer::connectToNextAddress()
{
    if (m_socket) {
        QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
        m_socket->abort();
        m_retired.push_back(std::move(m_socket));
    }
    // The index moves on at once, so it already names the next candidate when this attempt fails.
    const QHostAddress address = m_addresses.value(m_nextAddress++);
    const auto port = quint16(defaultPort(m_url));
    if (isSecure(m_url)) {
        auto* secure = new QSslSocket;
        m_socket.reset(secure);
        // Waits for the encrypted signal, not for connected, so the request is written only after
        // the TLS handshake.
        QObject::connect(secure, &QSslSocket::encrypted, [this] { sendRequest(); });
    } else {
        m_socket.reset(new QTcpSocket);
        QObject::connect(m_socket.get(), &QTcpSocket::connected, [this] { sendRequest(); });
    }
    QTcpSocket* socket = m_socket.get();
    // Nothing travels through a proxy: the credentials go to the service only.
    socket->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(socket, &QTcpSocket::readyRead, [this] { readAvailable(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred,
                     [this](QAbstractSocket::SocketError) { socketFailed(); });
    QObject::connect(socket, &QTcpSocket::disconnected, [this] { endOfStream(); });
    if (auto* secure = qobject_cast<QSslSocket*>(socket))
        secure->connectToHostEncrypted(address.toString(), port, m_url.host());
    else
        socket->connectToHost(address, port);
}

void HttpTransfer::sendRequest()
{
    if (m_done || m_requestSent)
        return;
    // Set before writing. From here on socketFailed no longer falls back to another address, which
    // would send the request a second time.
    m_requestSent = true;
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal needs brackets in the Host field: "::1" becomes "[::1]".
    QByteArray host = QUrl::toAce(m_url.host());
    if (host.isEmpty() || host.contains(':'))
        host = '[' + m_url.host().toLatin1() + ']';
    // The port is named only when the address states one.
    if (m_url.port() != -1)
        host += ':' + QByteArray::number(m_url.port());

    QByteArray head = m_method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // A POST without a body still announces "Content-Length: 0", while a GET after a redirect
    // sends neither field.
    if (!m_body.isEmpty() || m_method == "POST") {
        // A form, the only kind of body the service is sent.
        head += "Content-Type: application/x-www-form-urlencoded\r\n";
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    }
    // The offered encodings must stay among those parseHead can set up inflating for. Closing
    // after the answer fits the use of a new socket for each hop.
    head += "Accept-Encoding: gzip, deflate\r\n"
            "Cache-Control: no-cache\r\n"
            "Connection: close\r\n\r\n";
    m_socket->write(head + m_body);
}

void HttpTransfer::readAvailable()
{
    if (m_done || !m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    m_input += bytes;
    processInput();
}

// Loops because an interim answer returns true with the head still open, so the next head may
// already be waiting in the input. Once the final head is read, one call to consumeBody uses up
// what is there.
void HttpTransfer::processInput()
{
    while (!m_done) {
        if (!m_headDone) {
            if (!parseHead())
                return;
            continue;
        }
        consumeBody();
        return;
    }
}

// Reads one response head from the input when it is complete; false while
// more input is needed or after the transfer ended.
bool HttpTransfer::parseHead()
{
    // Steps back three bytes because the blank line may be split between reads. If 100 bytes ended
    // in "\r\n\r", the search resumes at 97 and finds the end once "\n" arrives.
    const qsizetype end = m_input.indexOf("\r\n\r\n", std::max<qsizetype>(0, m_scanFrom - 3));
    if (end < 0) {
        m_scanFrom = m_input.size();
        if (m_input.size() > kMaxResponseHeadBytes)
            fail(URLError::BadServerResponse, QString::fromLatin1(kBadAnswer).arg("its head is too long"));
        return false;
    }
    // The check above sees only unfinished heads; this one catches an overlong head that arrived
    // complete.
    if (end > kMaxResponseHeadBytes) {
        fail(URLError::BadServerResponse, QString::fromLatin1(kBadAnswer).arg("its head is too long"));
        return false;
    }
    const QByteArray head = m_input.left(end);
    // What remains is the start of the body or, after an interim answer, the next head.
    m_input.remove(0, end + 4);
    m_scanFrom = 0;

    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool statusOk = false;
    // "HTTP/1.1 200 OK" gives 200 from the second part; the reason phrase may be missing.
    const int status = parts.size() >= 2 ? parts[1].toInt(&statusOk) : 0;
    if (!statusLine.startsWith("HTTP/1.") || !statusOk || status < 100 || status > 999) {
        fail(URLError::BadServerResponse, QString::fromLatin1(kBadAnswer).arg("it is not an HTTP answer"));
        return false;
    }
    // The first line is the status line and does not count as a field.
    if (lines.size() - 1 > kMaxResponseHeaderFields) {
        fail(URLError::BadServerResponse,
             QString::fromLatin1(kBadAnswer).arg("it has too many header fields"));
        return false;
    }
    TWURLResponse response;
    response.url = m_url;
    response.statusCode = status;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon or with an empty name. Only the first colon splits, so a
        // value may contain more of them.
        if (colon <= 0) {
            fail(URLError::BadServerResponse,
                 QString::fromLatin1(kBadAnswer).arg("a header field is malformed"));
            return false;
        }
        response.headerFields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (status < 200) // an interim answer; the real one follows
        return true;

    const QByteArray location = headerValue(response.headerFields, "Location");
    // A redirect status without a Location is treated as an ordinary answer, body included.
    if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
        !location.isEmpty()) {
        // The handler sees each redirect before it is followed and may cancel there, hence the
        // check after the call.
        m_handlers.response(response);
        if (m_done)
            return false;
        // A relative Location is resolved against the current address. The origin includes the
        // scheme, so a step from https to http is refused too.
        const QUrl next = m_url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        if (!next.isValid() || originOf(next) != m_origin || !TWURLConnection::canHandleURL(next)) {
            fail(URLError::RedirectRefused,
                 QStringLiteral("The service sent the request on to another address; it was not followed."));
            return false;
        }
        // Counts before comparing, so exactly kMaxRedirections redirects are followed and the next
        // one fails.
        if (++m_redirections > kMaxRedirections) {
            fail(URLError::HTTPTooManyRedirects, QStringLiteral("Too many redirects occurred."));
            return false;
        }
        // 307 and 308 repeat the request as it was; the others fetch the
        // new address without a body, as browsers do.
        if (status != 307 && status != 308) {
            m_method = "GET";
            m_body.clear();
        }
        m_url = next;
        startHop();
        // False stops processInput. startHop has already emptied the input, so the rest of the
        // redirect's body is dropped.
        return false;
    }

    m_headDone = true;
    m_handlers.response(response);
    if (m_done)
        return false;

    const QByteArray encoding = headerValue(response.headerFields, "Content-Encoding").trimmed().toLower();
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        m_inflater = std::make_unique<z_stream>();
        // 15 + 32: a zlib or a gzip stream, recognised by its header.
        if (inflateInit2(m_inflater.get(), 15 + 32) != Z_OK) {
            // A failed initialisation leaves nothing for inflateEnd to free, so the stream is
            // marked as ended.
            m_inflaterEnded = true;
            fail(URLError::Unknown, QStringLiteral("The answer could not be decompressed."));
            return false;
        }
    } else if (!encoding.isEmpty() && encoding != "identity") {
        fail(URLError::BadServerResponse, QString::fromLatin1(kBadAnswer).arg("its encoding is unknown"));
        return false;
    }

    const QByteArray transferEncoding = headerValue(response.headerFields, "Transfer-Encoding").toLower();
    const QByteArray length = headerValue(response.headerFields, "Content-Length");
    // The order matters: these answers have no body whatever their fields say, and chunked framing
    // overrides a Content-Length. With neither, the body runs until the connection closes.
    if (status == 204 || status == 304 || m_method == "HEAD") {
        m_framing = Framing::None;
    } else if (transferEncoding.contains("chunked")) {
        m_framing = Framing::Chunked;
    } else if (!length.isEmpty()) {
        bool ok = false;
        m_remaining = length.trimmed().toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            fail(URLError::BadServerResponse, QString::fromLatin1(kBadAnswer).arg("its length is malformed"));
            return false;
        }
        m_framing = Framing::Length;
    } else {
        m_framing = Framing::UntilClose;
    }
    // No body byte is expected that could trigger the end later, so it has to be declared here.
    if (m_framing == Framing::None || (m_framing == Framing::Length && m_remaining == 0))
        complete();
    return true;
}

// Hands on what the input holds of the body; completes the transfer at its end.
bool HttpTransfer::consumeBody()
{
    switch (m_framing) {
    case Framing::None:
        return true;
    case Framing::UntilClose: {
        const QByteArray bytes = std::exchange(m_input, {});
        return deliver(bytes.constData(), bytes.size());
    }
    case Framing::Length: {
        // Bytes beyond the announced length are discarded: with 10 remaining and 12 in the input,
        // 10 are delivered and 2 dropped.
        const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_input.size()));
        const QByteArray bytes = m_input.left(take);
        m_input.clear();
        m_remaining -= take;
        if (!deliver(bytes.constData(), bytes.size()))
            return false;
        if (m_remaining == 0)
            complete();
        return true;
    }
    case Framing::Chunked:
        while (!m_done) {
            if (m_chunkState == ChunkState::Size) {
                const qsizetype end = m_input.indexOf("\r\n");
                if (end < 0) {
                    if (m_input.size() > kMaxChunkSizeLine)
                        fail(URLError::BadServerResponse,
                             QString::fromLatin1(kBadAnswer).arg("a chunk is malformed"));
                    return false;
                }
                QByteArray line = m_input.left(end);
                m_input.remove(0, end + 2);
                // Drops a chunk extension: "1a;x=y" leaves "1a", a chunk of 26 bytes.
                const qsizetype extension = line.indexOf(';');
                if (extension >= 0)
                    line.truncate(extension);
                bool ok = false;
                m_remaining = line.trimmed().toLongLong(&ok, 16);
                // Fifteen hex digits are 60 bits, so an accepted size always fits the signed
                // 64-bit counter.
                if (!ok || m_remaining < 0 || line.trimmed().size() > 15) {
                    fail(URLError::BadServerResponse,
                         QString::fromLatin1(kBadAnswer).arg("a chunk is malformed"));
                    return false;
                }
                // A chunk of size zero carries no data and marks the end of the chunks; only
                // trailer lines follow.
                m_chunkState = m_remaining == 0 ? ChunkState::Trailer : ChunkState::Data;
            } else if (m_chunkState == ChunkState::Data) {
                if (m_input.isEmpty())
                    return true;
                // A chunk may arrive over several reads. Each part is passed on at once, and the
                // state stays at Data until the count reaches zero.
                const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_input.size()));
                const QByteArray bytes = m_input.left(take);
                m_input.remove(0, take);
                m_remaining -= take;
                if (!deliver(bytes.constData(), bytes.size()))
                    return false;
                if (m_remaining == 0)
                    m_chunkState = ChunkState::DataEnd;
            } else if (m_chunkState == ChunkState::DataEnd) {
                // The line break after the data may itself be split, so both bytes are awaited
                // before judging it.
                if (m_input.size() < 2)
                    return true;
                if (!m_input.startsWith("\r\n")) {
                    fail(URLError::BadServerResponse,
                         QString::fromLatin1(kBadAnswer).arg("a chunk is malformed"));
                    return false;
                }
                m_input.remove(0, 2);
                m_chunkState = ChunkState::Size;
            } else {
                const qsizetype end = m_input.indexOf("\r\n");
                if (end < 0) {
                    // Trailer fields are skipped unread, but their bytes add up across lines, so
                    // many short lines count towards the limit as one long line does.
                    if (m_trailerBytes + m_input.size() > kMaxResponseHeadBytes)
                        fail(URLError::BadServerResponse,
                             QString::fromLatin1(kBadAnswer).arg("its trailer is too long"));
                    return false;
                }
                m_trailerBytes += end + 2;
                m_input.remove(0, end + 2);
                // An empty line closes the trailer and with it the body.
                if (end == 0) {
                    complete();
                    return true;
                }
            }
        }
        return false;
    }
    return false;
}

// Passes body bytes on, inflated piece by piece when the body is compressed.
bool HttpTransfer::deliver(const char* bytes, qsizetype size)
{
    if (size == 0 || m_done)
        return !m_done;
    // The handler returns false to stop the body, and it may also have cancelled the transfer.
    // Either way the caller gets false and goes no further.
    if (!m_inflater)
        return m_handlers.data(QByteArrayView(bytes, size)) && !m_done;
    if (m_inflaterEnded)
        return true; // bytes after the end of the compressed stream
    z_stream& stream = *m_inflater;
    // The cast only satisfies zlib's non-const pointer; inflate does not write to its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    stream.avail_in = uInt(size);
    // However far the data expands, the handler gets at most this many bytes at a time.
    QByteArray output(kInflateOutput, Qt::Uninitialized);
    while (stream.avail_in > 0 && !m_done) {
        stream.next_out = reinterpret_cast<Bytef*>(output.data());
        stream.avail_out = uInt(output.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR means that no progress was possible with the buffers given, not that the
        // data is corrupt.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            fail(URLError::BadServerResponse,
                 QString::fromLatin1(kBadAnswer).arg("its compressed body is corrupt"));
            return false;
        }
        const qsizetype produced = output.size() - qsizetype(stream.avail_out);
        if (produced > 0 && (!m_handlers.data(QByteArrayView(output.constData(), produced)) || m_done))
            return false;
        if (status == Z_STREAM_END) {
            // Frees the zlib state at once. The flag keeps the destructor from freeing it again
            // and makes later calls ignore trailing bytes.
            inflateEnd(&stream);
            m_inflaterEnded = true;
            return true;
        }
        // Nothing was produced and nothing can proceed, so another round would spin forever.
        if (status == Z_BUF_ERROR && produced == 0)
            break;
    }
    return !m_done;
}

// May be reached twice for one close, through the error signal and through disconnected. The first
// call always completes or fails the transfer, so the second returns at once.
void HttpTransfer::endOfStream()
{
    if (m_done)
        return;
    // The socket may still buffer bytes that came before the close, and they can complete the
    // answer.
    readAvailable();
    if (m_done)
        return;
    // Only this framing treats a close as the regular end. A compressed stream that has not
    // reached its own end shows that the body was cut short; with the other framings a close here
    // means missing data.
    if (m_headDone && m_framing == Framing::UntilClose) {
        if (m_inflater && !m_inflaterEnded) {
            fail(URLError::NetworkConnectionLost, QString::fromLatin1(kLost));
            return;
        }
        complete();
        return;
    }
    fail(URLError::NetworkConnectionLost, QString::fromLatin1(kLost));
}

void HttpTransfer::socketFailed()
{
    if (m_done || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        endOfStream();
        return;
    case QAbstractSocket::ConnectionRefusedError:
        // Another address is tried only while nothing has been sent, and the error is reported
        // when the list is used up.
        if (m_nextAddress < m_addresses.size() && !m_requestSent) {
            connectToNextAddress();
            return;
        }
        fail(URLError::CannotConnectToHost, QStringLiteral("Could not connect to the server."));
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(URLError::CannotFindHost,
             QStringLiteral("A server with the specified hostname could not be found."));
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInvalidUserDataError:
        fail(URLError::ServerCertificateUntrusted,
             QStringLiteral("The certificate for this server is invalid: %1").arg(m_socket->errorString()));
        return;
    case QAbstractSocket::SslInternalError:
        fail(URLError::SecureConnectionFailed, m_socket->errorString());
        return;
    case QAbstractSocket::NetworkError:
        if (m_nextAddress < m_addresses.size() && !m_requestSent) {
            connectToNextAddress();
            return;
        }
        // "Network unreachable" and the like: without any connection this
        // is the no-connection case.
        fail(computerIsOffline() ? URLError::NotConnectedToInternet : URLError::Unknown,
             m_socket->errorString());
        return;
    // For the remaining errors, the moment decides: after the request was sent the connection
    // counts as lost, before that as never made.
    default:
        fail(m_requestSent ? URLError::NetworkConnectionLost : URLError::CannotConnectToHost,
             m_socket->errorString());
        return;
    }
}

// The framing says the body is over, but a compressed stream that has not ended turns this into a
// failure.
void HttpTransfer::complete()
{
    if (m_done)
        return;
    if (m_inflater && !m_inflaterEnded) {
        fail(URLError::BadServerResponse,
             QString::fromLatin1(kBadAnswer).arg("its compressed body is incomplete"));
        return;
    }
    // Cancelled before the handler is called, so no late socket signal can report a second
    // outcome.
    cancel();
    m_handlers.finished();
}

// The first failure wins: m_done makes later ones return silently, so the handler hears of one
// error at most.
void HttpTransfer::fail(int code, const QString& description)
{
    if (m_done)
        return;
    cancel();
    TWError error;
    error.code = code;
    error.localizedDescription = description;
    // Names the address of the current hop, which after a redirect is not the original one. The
    // password is removed so that it cannot reach a message or a log.
    error.failingURLString = m_url.toString(QUrl::RemovePassword);
    m_handlers.failed(error);
}

} // namespace tw
