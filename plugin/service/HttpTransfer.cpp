/*
 * Sends one HTTP request through libcurl's event-driven interface and passes the answer to the
 * handlers piece by piece, on the thread whose event loop runs it. A request is one or more hops,
 * one for each address asked, and a hop has library handles of its own. Socket notifiers and a
 * timer call drive, the library calls back with head lines and body bytes, and hopDone settles how
 * the hop ended. A callback that wants to stop notes the reason in a member and refuses the bytes;
 * hopDone reads that note before the library's own result. Once m_done is set, late events are
 * ignored.
 */
#include "plugin/service/HttpTransfer.h"

#include "platform/LogCategories.h"
#include "plugin/service/ErrorText.h"

#include <QNetworkInterface>
#include <QSocketNotifier>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace tw {

namespace {

const char kLost[] = "The network connection was lost.";
const char kBadAnswer[] = "The server's answer could not be read: %1.";
const char kOffline[] = "The computer has no network connection.";

// The class holds the library's handles as void pointers, so that its header needs nothing from
// curl; this and multiOf turn them back.
CURL* easyOf(void* handle)
{
    return static_cast<CURL*>(handle);
}

CURLM* multiOf(void* handle)
{
    return static_cast<CURLM*>(handle);
}

// The library's global set-up is not thread-safe in every build, and transfers may live on
// different threads, so exactly one caller runs it and the others wait for it.
void initializeLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whether the computer has no network connection: no interface but loopback
// is up and running.
bool computerIsOffline()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        // One such interface is enough to count as online. That does not prove the server can be
        // reached, so the answer serves only to choose the wording of a failure that has already
        // happened.
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

// A port written in the address wins; 443 or 80 is used only when there is none. So https without
// a port and https with port 443 compare as equal.
int defaultPort(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// Only the line end is removed. Leading blanks must stay, because headerLine recognises a folded
// line by them.
QByteArray trimmedLine(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    return line.toByteArray();
}

// A head or framing that breaks the protocol or our bounds.
Error badAnswer(const char* why)
{
    return Error{ErrorCode::BadAnswer, QString::fromLatin1(kBadAnswer).arg(QLatin1String(why)).toStdString()};
}

// The first field of that name, in any letter case. A missing field and an empty one both give an
// empty value, so a redirection status without a usable Location is treated as a final answer.
QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>>& fields, const char* name)
{
    for (const auto& field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

} // namespace

// The notifiers of one socket the library asked to watch.
struct HttpTransfer::Watch
{
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;

    // Disabling is enough to stop further signals. Deletion has to wait, because this may run
    // inside a signal of one of these notifiers.
    void disable()
    {
        if (read)
            read->setEnabled(false);
        if (write)
            write->setEnabled(false);
    }
};

// The address, method and body are copied out of the request because a redirection may change
// them, while m_origin stays that of the first address for the whole transfer.
HttpTransfer::HttpTransfer(const TWURLRequest& request, Handlers handlers)
    : m_request(request), m_handlers(std::move(handlers)), m_origin(originOf(request.url)),
      m_url(request.url), m_method(request.method), m_body(request.body), m_errorText(CURL_ERROR_SIZE, '\0')
{
    m_timer.setSingleShot(true);
    // A coarse timer may be off by several per cent, which would delay the library's own short
    // waits.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

// The library may call onSocket while its handles are being released, so this has to happen while
// the members are still alive.
HttpTransfer::~HttpTransfer()
{
    cancel();
}

QString HttpTransfer::originOf(const QUrl& url)
{
    return QStringLiteral("%1://%2:%3")
        .arg(url.scheme().toLower(), url.host().toLower())
        .arg(defaultPort(url));
}

// Returns before anything is sent; the work begins when the event loop runs. If the library cannot
// set up the transfer, the failed handler runs before this returns.
void HttpTransfer::start()
{
    initializeLibraryOnce();
    startHop();
}

// May be called repeatedly: endHop finds null handles the second time. m_done is set first, so
// that anything the clean-up triggers sees a finished transfer.
void HttpTransfer::cancel()
{
    m_done = true;
    endHop();
}

// Expects that no hop is open, since it takes new handles without releasing old ones; hopDone
// calls endHop first. What belongs to one answer is reset here, while m_redirections and m_done
// carry over from hop to hop.
void HttpTransfer::startHop()
{
    m_head = TWURLResponse{};
    m_head.url = m_url;
    m_headBytes = 0;
    m_headDone = false;
    m_stopFailure.reset();
    m_redirectTo.reset();
    m_stoppedByReceiver = false;
    m_errorText.assign(CURL_ERROR_SIZE, '\0');

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // Stored before the check, so that if only one of the two was made, fail still releases it
    // through endHop.
    m_easy = easy;
    m_multi = multi;
    if (!easy || !multi) {
        fail(ErrorCode::Unknown, QStringLiteral("The transfer could not be started."));
        return;
    }
    const QByteArray address = m_url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // One connection for this request alone: never taken from, nor left
    // to, a pool, so a failed send is never repeated on another connection.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // headEnded decides about redirections, since the library would not hold them to the first
    // origin.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A name lookup still running when the transfer ends is left to finish
    // on its own thread; otherwise ending the transfer would wait for the
    // system's lookup, however long past the deadline that takes.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    // Without this, a proxy's answer to CONNECT would reach headerLine and pass for the server's
    // final head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The library writes into this buffer for as long as the handle lives, so m_errorText must not
    // be resized during a hop.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText.data());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // The exchange's deadline ends the transfer; the library's own limit is
    // only a little later, in case the deadline's timer cannot run.
    const long limitMs = long(std::clamp(m_request.timeoutInterval, 0.0, 1.0e6) * 1000.0) + 1000;
    // An interval of 30 seconds gives 31000 ms, and a negative one counts as 0 and gives 1000 ms.
    // The upper clamp keeps the product within a 32-bit long. Each hop starts this limit afresh.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limitMs);
    // The store the system's tools use; the usual variables point elsewhere.
    const QByteArray certificateFile = qgetenv("SSL_CERT_FILE");
    const QByteArray certificateDir = qgetenv("SSL_CERT_DIR");
    // An empty variable counts as unset and leaves the library's default in place. The library
    // copies these strings, so the local byte arrays may go out of scope.
    if (!certificateFile.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, certificateFile.constData());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, certificateFile.constData());
    }
    if (!certificateDir.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, certificateDir.constData());
        curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, certificateDir.constData());
    }

    curl_slist* headers = nullptr;
    // Only what the service needs; the library's Accept and Expect stay out.
    for (const char* field : {"Accept:", "Expect:", "Cache-Control: no-cache", "Connection: close"})
        headers = curl_slist_append(headers, field);
    if (m_method == "POST" || !m_body.isEmpty())
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    // The library uses the list without copying it, so it is kept here until endHop has released
    // the easy handle.
    m_headerList = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (m_method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The library keeps this pointer and does not copy the body, so m_body must stay unchanged
        // while the hop is sending. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
    } else if (m_method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // For a method other than GET and POST only the word in the request line is replaced. A
        // body, if there is one, is still sent the way a POST sends it.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_method.constData());
        if (!m_body.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.constData());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        }
    }

    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &HttpTransfer::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &HttpTransfer::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    // Adding the handle makes the library ask for a time-out through onTimer, and that timer gives
    // drive its first call. The callbacks therefore have to be set before this.
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        fail(ErrorCode::Unknown, QStringLiteral("The transfer could not be started."));
}

// Releases the current hop without calling a handler. The easy handle leaves the multi handle
// before either is cleaned up, and the header list goes last because the easy handle refers to it.
void HttpTransfer::endHop()
{
    m_timer.stop();
    for (auto& [fd, watch] : m_watches) {
        watch->disable();
        // This often runs inside the activated signal of one of these notifiers, by way of drive
        // and hopDone. Deleting it here would destroy the sender during its own signal, so it is
        // kept until the transfer is destroyed.
        m_retired.push_back(std::move(watch));
    }
    m_watches.clear();
    if (m_multi && m_easy)
        curl_multi_remove_handle(multiOf(m_multi), easyOf(m_easy));
    if (m_easy)
        curl_easy_cleanup(easyOf(m_easy));
    if (m_multi)
        curl_multi_cleanup(multiOf(m_multi));
    if (m_headerList)
        curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
    m_easy = nullptr;
    m_multi = nullptr;
    m_headerList = nullptr;
    // Sockets closed by the cleanup may have left watches behind.
    for (auto& [fd, watch] : m_watches) {
        watch->disable();
        m_retired.push_back(std::move(watch));
    }
    m_watches.clear();
}

// The entry point for each event: a ready socket with its direction, or CURL_SOCKET_TIMEOUT with
// no events when the timer fires.
void HttpTransfer::drive(int fd, int events)
{
    if (m_done || !m_multi)
        return;
    // Remembered so that a handle replaced or released during the call below can be told from the
    // one that was driven.
    void* const multi = m_multi;
    int running = 0;
    curl_multi_socket_action(multiOf(multi), curl_socket_t(fd), events, &running);
    // A callback may have ended the transfer; the handle is gone then.
    if (m_done || m_multi != multi)
        return;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multiOf(multi), &left)) {
        if (message->msg == CURLMSG_DONE) {
            hopDone(int(message->data.result));
            // hopDone has released the multi handle, and the message with it, so the loop must not
            // ask for another.
            return;
        }
    }
}

// Ends the hop in one of four ways: the next hop, a failure, a silent stop or completion. Stops
// made by our own callbacks all reach the library as the same write error, so the noted reasons
// are checked before the code.
void HttpTransfer::hopDone(int code)
{
    if (m_done)
        return;
    if (m_redirectTo) {
        // The address changes only here, outside the library's callbacks. A refused redirection is
        // therefore reported with the address that sent it.
        m_url = *m_redirectTo;
        endHop();
        startHop();
        return;
    }
    if (m_stopFailure) {
        const Error failure = *m_stopFailure;
        fail(failure.code, errorText(failure));
        return;
    }
    if (m_stoppedByReceiver) {
        // The receiver has what it wanted and ends the wait itself.
        cancel();
        return;
    }
    const auto result = CURLcode(code);
    if (result == CURLE_OK) {
        // A status line without a readable number counts as status 0 and its head is passed over
        // as interim, so the library can succeed although no final head was seen.
        if (!m_headDone) {
            fail(ErrorCode::BadAnswer, QString::fromLatin1(kBadAnswer).arg("it has no final head"));
            return;
        }
        complete();
        return;
    }

    // The buffer was filled with zeros at the start of the hop, so if the library wrote nothing it
    // reads as empty and the general text for the code is used.
    const QString detail = QString::fromUtf8(m_errorText.data()).trimmed();
    const QString why = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(result)) : detail;
    long osError = 0;
    long proxyAnswer = 0;
    // Both values must be read before fail, which releases the easy handle.
    curl_easy_getinfo(easyOf(m_easy), CURLINFO_OS_ERRNO, &osError);
    curl_easy_getinfo(easyOf(m_easy), CURLINFO_HTTP_CONNECTCODE, &proxyAnswer);
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        // A failed lookup looks the same with no network as with a wrong name, so the interfaces
        // decide which of the two is reported.
        if (computerIsOffline()) {
            fail(ErrorCode::Offline, QString::fromLatin1(kOffline));
            return;
        }
        fail(ErrorCode::NameNotFound,
             result == CURLE_COULDNT_RESOLVE_PROXY
                 ? QStringLiteral("The proxy server could not be found.")
                 : QStringLiteral("A server with the specified hostname could not be found."));
        return;
    case CURLE_COULDNT_CONNECT:
        // An unreachable network is reported as offline at once. An unreachable host may mean that
        // just this one is down, so it counts as offline only if no interface is running either.
        if (osError == ENETUNREACH || osError == ENETDOWN ||
            ((osError == EHOSTUNREACH || osError == EADDRNOTAVAIL) && computerIsOffline())) {
            fail(ErrorCode::Offline, QString::fromLatin1(kOffline));
            return;
        }
        fail(ErrorCode::Connection, QStringLiteral("Could not connect to the server."));
        return;
    case CURLE_OPERATION_TIMEDOUT:
        fail(ErrorCode::Timeout, QStringLiteral("The request timed out."));
        return;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        // Stays 0 when no proxy answered a CONNECT. A proxy that answers 407, for instance, ends
        // the connection like a lost one, but the author is told that the proxy refused.
        if (proxyAnswer >= 300) {
            fail(ErrorCode::Connection,
                 QStringLiteral("The proxy server refused to connect to the server (answer %1).")
                     .arg(proxyAnswer));
            return;
        }
        fail(ErrorCode::ConnectionLost, QString::fromLatin1(kLost));
        return;
    case CURLE_PEER_FAILED_VERIFICATION:
        fail(ErrorCode::Untrusted, QStringLiteral("The certificate for this server is invalid: %1").arg(why));
        return;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        fail(ErrorCode::Secure,
             QStringLiteral("A secure connection to the server could not be made: %1").arg(why));
        return;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_RANGE_ERROR:
    // Stops with a noted reason were handled above. This remains for others, such as body bytes
    // that arrive before a final head.
    case CURLE_WRITE_ERROR:
        fail(ErrorCode::BadAnswer, QString::fromLatin1(kBadAnswer).arg(why));
        return;
    case CURLE_URL_MALFORMAT:
        fail(ErrorCode::BadAddress, QStringLiteral("The address is not supported: %1").arg(why));
        return;
    default:
        fail(ErrorCode::Unknown, why);
        return;
    }
}

size_t HttpTransfer::onHeader(char* bytes, size_t size, size_t count, void* self)
{
    return static_cast<HttpTransfer*>(self)->headerLine(QByteArrayView(bytes, qsizetype(size * count)));
}

// One line of a head as the library hands it on (status line, field, or the
// empty line that ends the head; trailers of a chunked body come here too).
// Returning anything but the line's size stops the transfer.
size_t HttpTransfer::headerLine(QByteArrayView raw)
{
    const size_t taken = size_t(raw.size());
    if (m_done)
        return 0;
    // Counts all head lines of the hop together, including interim heads and trailers, so many
    // small heads cannot get past the bound. Exactly 65536 bytes still pass; one more stops the
    // transfer.
    m_headBytes += raw.size();
    if (m_headBytes > kMaxResponseHeadBytes) {
        m_stopFailure = badAnswer("its head is too long");
        return 0;
    }
    if (m_headDone)
        return taken; // a trailer: bounded, and of no use to us
    const QByteArray line = trimmedLine(raw);
    if (line.isEmpty())
        return headEnded() ? taken : 0;
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 404 Not Found" splits into parts of which the second gives 404. A missing or
        // unreadable number gives 0.
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool ok = false;
        const int status = parts.size() >= 2 ? parts[1].toInt(&ok) : 0;
        m_head.statusCode = ok ? status : 0;
        m_head.headerFields.clear();
        return taken;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the field before it.
        if (!m_head.headerFields.isEmpty()) {
            QByteArray& value = m_head.headerFields.last().second;
            value = (value + ' ' + line.trimmed()).trimmed();
        }
        return taken;
    }
    // The 200th field is still taken and the 201st stops the transfer. Folded lines add no field,
    // but their bytes count towards the head's size.
    if (m_head.headerFields.size() >= kMaxResponseHeaderFields) {
        m_stopFailure = badAnswer("it has too many header fields");
        return 0;
    }
    // The first colon divides the line, so colons in the value survive. A line without a colon, or
    // with nothing before it, is dropped.
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        m_head.headerFields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return taken;
}

// The end of a head: an interim one is passed over; a redirection is checked
// and followed by a new hop; the final one goes to the receiver.
bool HttpTransfer::headEnded()
{
    const int status = m_head.statusCode;
    if (status < 200) {
        // Fields of an interim head must not mix with those of the final one; the byte count is
        // kept.
        m_head = TWURLResponse{};
        m_head.url = m_url;
        return true;
    }
    const QByteArray location = headerValue(m_head.headerFields, "Location");
    if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
        !location.isEmpty()) {
        // The receiver sees the head of a redirection too, even one that is then refused, and may
        // cancel in response.
        m_handlers.response(m_head);
        if (m_done)
            return false;
        const QUrl next = m_url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        // A relative Location such as "/new" keeps the origin. A change from https to http alters
        // scheme and port, so it is refused even on the same host.
        if (!next.isValid() || originOf(next) != m_origin || !TWURLConnection::canHandleURL(next)) {
            m_stopFailure = Error{ErrorCode::Redirected,
                                  "The service sent the request on to another address; it was not followed."};
            return false;
        }
        // Five redirections are followed and the sixth fails, which also ends a loop of addresses.
        if (++m_redirections > kMaxRedirections) {
            m_stopFailure = Error{ErrorCode::TooLarge, "Too many redirects occurred."};
            return false;
        }
        // 307 and 308 repeat the request as it was; the others fetch the
        // new address without a body, as browsers do.
        if (status != 307 && status != 308) {
            // The change lasts: a 307 after a 302 repeats the GET, not the original POST.
            m_method = "GET";
            m_body.clear();
        }
        qCDebug(lcExchange, "Redirected (%d) to %s", status,
                qUtf8Printable(next.toString(QUrl::RemovePassword)));
        // Only noted here, because the library is still inside its callback and its handles cannot
        // be replaced yet. Returning false stops this hop, and hopDone starts the next.
        m_redirectTo = next;
        return false;
    }
    // Set before the handler runs; from here on body bytes are accepted and further head lines are
    // taken for trailers.
    m_headDone = true;
    m_handlers.response(m_head);
    return !m_done;
}

size_t HttpTransfer::onData(char* bytes, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    const size_t total = size * count;
    if (transfer->m_done || !transfer->m_headDone)
        return 0;
    // Zero is also the size of the piece, so this accepts it rather than stopping the transfer,
    // and the receiver gets no empty piece.
    if (total == 0)
        return 0;
    if (!transfer->m_handlers.data(QByteArrayView(bytes, qsizetype(total))) || transfer->m_done) {
        // hopDone then ends the transfer without calling finished or failed, since the receiver
        // already knows that it stopped.
        transfer->m_stoppedByReceiver = true;
        return 0;
    }
    return total;
}

// Called when the library wants a socket watched differently. A socket has one Watch, whose
// notifiers are made when first needed and then switched on and off.
int HttpTransfer::onSocket(void*, int fd, int what, void* self, void*)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    if (what == CURL_POLL_REMOVE) {
        const auto it = transfer->m_watches.find(fd);
        if (it != transfer->m_watches.end()) {
            it->second->disable();
            transfer->m_retired.push_back(std::move(it->second));
            // The system may give the same number to a later socket, which must then start with a
            // new Watch.
            transfer->m_watches.erase(it);
        }
        return 0;
    }
    std::unique_ptr<Watch>& watch = transfer->m_watches[fd];
    if (!watch)
        watch = std::make_unique<Watch>();
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !watch->read) {
        watch->read = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(watch->read.get(), &QSocketNotifier::activated,
                         [transfer, fd] { transfer->drive(fd, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch->write) {
        watch->write = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Write);
        QObject::connect(watch->write.get(), &QSocketNotifier::activated,
                         [transfer, fd] { transfer->drive(fd, CURL_CSELECT_OUT); });
    }
    // A direction no longer wanted must be switched off: a connected socket is writable nearly all
    // the time, and its notifier would keep waking the event loop.
    if (watch->read)
        watch->read->setEnabled(wantRead);
    if (watch->write)
        watch->write->setEnabled(wantWrite);
    return 0;
}

// Keeps the one timer in step with the library's next time-out; a negative value means none. A
// value of 0 still goes through the event loop, since the library must not be driven from inside
// its own callback.
int HttpTransfer::onTimer(void*, long milliseconds, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    if (milliseconds < 0)
        transfer->m_timer.stop();
    else
        transfer->m_timer.start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
    return 0;
}

void HttpTransfer::complete()
{
    if (m_done)
        return;
    // The transfer is ended before the handler is called, so the handler finds no open connection
    // and a cancel from it changes nothing. fail keeps the same order.
    cancel();
    m_handlers.finished();
}

// The first failure wins: after it m_done is set, and later calls return without a second report.
void HttpTransfer::fail(ErrorCode code, const QString& description)
{
    if (m_done)
        return;
    cancel();
    m_handlers.failed(Error{code, description.toStdString()}, m_url.toString(QUrl::RemovePassword));
}

} // namespace tw
