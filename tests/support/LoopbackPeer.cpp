#include "support/LoopbackPeer.h"

#include "platform/PropertyList.h"
#include "support/LoopbackSocket.h"

#include <httplib.h>

#include <sys/socket.h>

namespace tw::test {

namespace {

// Passing the size keeps bodies with zero bytes whole, such as binary property lists.
QByteArray toBytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

// Request

QByteArray LoopbackPeer::Request::header(const QByteArray& name) const
{
    // Of repeated fields the first one wins. A missing field gives the same empty result as one
    // without a value; hasHeader() tells them apart.
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

bool LoopbackPeer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& field : headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Splits first and decodes afterwards, so an encoded %26 or %3D stays inside its value. For
// a=1&b&a=2%20x the result is a with "2 x", as the later duplicate replaces the first, and b with
// an empty value. A plus sign is kept as it is.
QMap<QString, QString> LoopbackPeer::Request::formFields() const
{
    QMap<QString, QString> fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

// Response

LoopbackPeer::Response LoopbackPeer::Response::xmlPlist(const QVariant& value)
{
    return bytes(tw::xmlPropertyList(value), "application/xml");
}

LoopbackPeer::Response LoopbackPeer::Response::binaryPlist(const QVariant& value)
{
    return bytes(tw::binaryPropertyList(value), "application/octet-stream");
}

LoopbackPeer::Response LoopbackPeer::Response::bytes(const QByteArray& body, const QByteArray& contentType,
                                                     int status)
{
    Response response;
    response.body = body;
    response.contentType = contentType;
    response.status = status;
    return response;
}

LoopbackPeer::Response LoopbackPeer::Response::empty()
{
    return bytes({}, "text/plain");
}

LoopbackPeer::Response LoopbackPeer::Response::htmlErrorPage(int status)
{
    const QByteArray code = QByteArray::number(status);
    return bytes(
        "<!DOCTYPE html>\n<html><head><title>" + code +
            " Internal Server Error</title></head>\n"
            "<body><h1>Internal Server Error</h1><p>The server could not answer.</p></body></html>\n",
        "text/html", status);
}

// Stores the path alone; serve() puts the peer's own scheme and port in front when it answers.
LoopbackPeer::Response LoopbackPeer::Response::redirect(const QByteArray& path, int status)
{
    Response response;
    response.status = status;
    response.redirectPath = path;
    return response;
}

LoopbackPeer::Response LoopbackPeer::Response::neverAnswer()
{
    Response response;
    response.mode = Mode::NeverAnswer;
    return response;
}

LoopbackPeer::Response LoopbackPeer::Response::drip(const QByteArray& body, Milliseconds interval,
                                                    int chunkBytes)
{
    Response response = bytes(body, "application/xml");
    response.mode = Mode::Drip;
    response.dripInterval = interval;
    // A chunk of 0 bytes would send nothing, and the body would not advance.
    response.dripChunkBytes = std::max(1, chunkBytes);
    return response;
}

LoopbackPeer::Response LoopbackPeer::Response::closeMidBody(const QByteArray& body)
{
    Response response = bytes(body, "application/xml");
    response.mode = Mode::CloseMidBody;
    return response;
}

// Works on a copy, as withHeader() does, so calls can be chained and a shared Response stays
// unchanged.
LoopbackPeer::Response LoopbackPeer::Response::after(Milliseconds pause) const
{
    Response response = *this;
    response.delay = pause;
    return response;
}

LoopbackPeer::Response LoopbackPeer::Response::withHeader(const QByteArray& name,
                                                          const QByteArray& value) const
{
    Response response = *this;
    response.headers.append({name, value});
    return response;
}

// Peer

LoopbackPeer::LoopbackPeer() : LoopbackPeer(Options{}) {}

namespace {

std::unique_ptr<httplib::Server> makeServer(const LoopbackPeer::Options& options)
{
    if (options.certificatePath.isEmpty())
        return std::make_unique<httplib::Server>();
    return std::make_unique<httplib::SSLServer>(options.certificatePath.toLocal8Bit().constData(),
                                                options.privateKeyPath.toLocal8Bit().constData());
}

} // namespace

LoopbackPeer::LoopbackPeer(const Options& options)
    : m_server(makeServer(options)), m_secure(!options.certificatePath.isEmpty())
{
    // An SSL server whose certificate or key cannot be loaded is not valid; then no port is bound
    // and no thread starts.
    if (!m_server->is_valid())
        return;
    // Header and body go out in separate writes; without this, a kept
    // connection waits for the client's delayed acknowledgement in between.
    m_server->set_tcp_nodelay(true);
    // httplib keeps a pool thread busy for as long as a connection lasts, so this number limits
    // the connections served at once. The server takes ownership of the new pool.
    if (options.threads > 0) {
        const size_t threads = static_cast<size_t>(options.threads);
        m_server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    }
    // With keepAlive an idle connection is dropped after one second; without it, each connection
    // carries a single request.
    if (options.keepAlive) {
        m_server->set_keep_alive_timeout(1);
    } else {
        m_server->set_keep_alive_max_count(1);
    }
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, response);
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Options(".*", handler);

    // The server listens with a backlog of 5: many clients connecting at
    // once would lose their first attempts and retry only a second later.
    // Listening again on the same socket widens the backlog.
    int listeningSocket = -1;
    m_server->set_socket_options([&listeningSocket](int sock) {
        // A custom callback replaces httplib's own, so the default options have to be applied
        // here.
        httplib::default_socket_options(sock);
        listeningSocket = sock;
    });
    const int port = m_server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return;
    if (listeningSocket >= 0)
        ::listen(listeningSocket, SOMAXCONN);
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Accepting starts on the peer's thread; wait for it, then connections
    // are accepted (or queued by the listening socket) from the start.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The port is published only once the server runs, so url() and its callers do not get one
    // that nobody serves.
    if (m_server->is_running())
        m_port = port;
}

LoopbackPeer::~LoopbackPeer()
{
    {
        // The flag changes under the mutex the waiting threads use, so that none can check it,
        // miss the wake-up and then sleep on.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Delayed, dripping and withheld answers have to wake before the join; a withheld one would
    // otherwise block it forever.
    m_stopCondition.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString LoopbackPeer::url(const QString& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_secure ? QLatin1String("https") : QLatin1String("http"))
        .arg(m_port)
        .arg(path);
}

void LoopbackPeer::answerWith(const Response& response)
{
    std::lock_guard lock(m_mutex);
    // Serves the paths without a handler of their own; the lambda holds a copy of the response.
    m_defaultHandler = [response](const Request&) { return response; };
}

void LoopbackPeer::answerWith(const QByteArray& path, const Response& response)
{
    setHandler(path, [response](const Request&) { return response; });
}

void LoopbackPeer::setHandler(const QByteArray& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

QList<LoopbackPeer::Request> LoopbackPeer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LoopbackPeer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

void LoopbackPeer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

int LoopbackPeer::closedPort()
{
    return freeLoopbackPort();
}

// Returns a copy so that serve() can call the handler without the lock; a handler may then call
// requests() or setHandler() without a deadlock. The result is empty when there is neither an
// entry nor a default.
LoopbackPeer::Handler LoopbackPeer::handlerFor(const QByteArray& path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handlers.find(path);
    if (it != m_handlers.end())
        return it->second;
    return m_defaultHandler;
}

// True when the whole time went by, false as soon as the peer stops, which callers take as the
// sign to give up.
bool LoopbackPeer::pause(Milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_stopCondition.wait_for(lock, duration, [this] { return m_stopping; });
}

void LoopbackPeer::waitUntilStopped()
{
    std::unique_lock lock(m_mutex);
    m_stopCondition.wait(lock, [this] { return m_stopping; });
}

void LoopbackPeer::serve(const httplib::Request& request, httplib::Response& response)
{
    Request record;
    record.method = toBytes(request.method);
    record.path = toBytes(request.path);
    // The query is cut from the raw target and stays percent-encoded: /a?x=1 gives x=1, and the
    // handler is looked up under /a.
    const qsizetype query = toBytes(request.target).indexOf('?');
    if (query >= 0)
        record.query = toBytes(request.target).mid(query + 1);
    record.body = toBytes(request.body);
    for (const auto& [name, value] : request.headers)
        record.headers.append({toBytes(name), toBytes(value)});
    {
        // Recorded before the answer is worked out, so a test sees the request even while its
        // answer is delayed or withheld.
        std::lock_guard lock(m_mutex);
        m_requests.append(record);
    }

    const Handler handler = handlerFor(record.path);
    if (!handler) {
        response.status = 404;
        response.set_content("no answer set for this path\n", "text/plain");
        return;
    }
    const Response answer = handler(record);
    if (answer.delay.count() > 0 && !pause(answer.delay)) {
        response.status = 503;
        return;
    }

    // The body outlives this call: content providers run after it returns.
    auto body = std::make_shared<const QByteArray>(answer.body);
    const std::string contentType = answer.contentType.toStdString();
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name.toStdString(), value.toStdString());
    switch (answer.mode) {
    case Response::Mode::Complete:
        if (!answer.redirectPath.isEmpty())
            response.set_redirect(url(QString::fromUtf8(answer.redirectPath)).toStdString(), answer.status);
        else
            response.set_content(body->constData(), size_t(body->size()), contentType);
        return;
    case Response::Mode::NeverAnswer:
        // Holds this pool thread until the destructor runs; the 503 just lets the request end
        // then.
        waitUntilStopped();
        response.status = 503;
        return;
    case Response::Mode::Drip: {
        const Milliseconds interval = answer.dripInterval;
        const size_t chunk = size_t(answer.dripChunkBytes);
        // httplib calls this again with the new offset and the length still to come until the body
        // is complete. For 10 bytes in chunks of 4 it writes 4, 4 and 2, pausing before each one,
        // the first included.
        response.set_content_provider(
            size_t(body->size()), contentType,
            [this, body, interval, chunk](size_t offset, size_t length, httplib::DataSink& sink) {
                if (!pause(interval))
                    return false;
                return sink.write(body->constData() + offset, std::min(chunk, length));
            });
        return;
    }
    case Response::Mode::CloseMidBody:
        // The full size is announced but only half is sent: of 10 bytes, 5 go out, and the next
        // call arrives with offset 5 and fails. For a body of one byte, half is 0, so the
        // connection closes before any of it is sent.
        response.set_content_provider(size_t(body->size()), contentType,
                                      [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                          const size_t half = size_t(body->size()) / 2;
                                          if (offset > 0 || half == 0)
                                              return false; // closes the connection
                                          return sink.write(body->constData(), half);
                                      });
        return;
    }
}

} // namespace tw::test
