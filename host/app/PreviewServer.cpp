/*
 * Serves a preview folder over a small HTTP server on the loopback address and makes the pages it
 * served reload when a newer preview is announced. A connection's bytes are gathered until the
 * request head is complete, then the request goes to the event stream, to the notice that a page
 * is shown, or to a file. HTML files get a script carrying the current revision number, which ties
 * them to the other two addresses. The server must be listening before an address is asked for,
 * since the port is known only then.
 */
#include "host/app/PreviewServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

namespace host {
namespace {

constexpr qsizetype kRequestLimit = 16 * 1024;
// These two names are matched before any file is looked up, so a file of the same name at the top
// of the preview folder would not be served.
const char kEvents[] = "__events";
const char kShown[] = "__shown";

// The ending is compared in lower case, so "A.HTML" counts as HTML. The result also decides in
// sendFile whether the reload script is added.
QByteArray contentType(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (suffix == QLatin1String("js"))
        return "text/javascript; charset=utf-8";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

} // namespace

PreviewServer::PreviewServer(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder))
{
    // The token is drawn from the system's random source for each server object, so addresses from
    // an earlier one no longer match.
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    m_token = QString::number(a, 16) + QString::number(b, 16);
    connect(&m_server, &QTcpServer::newConnection, this, &PreviewServer::accept);
}

PreviewServer::~PreviewServer() = default;

bool PreviewServer::listen(QString* error)
{
    // Port 0 lets the system pick a free port. A second call while listening succeeds and keeps
    // the port, so addresses already given out stay valid.
    if (m_server.isListening() || m_server.listen(QHostAddress::LocalHost, 0))
        return true;
    *error = m_server.errorString();
    return false;
}

QUrl PreviewServer::urlFor(const QString& file) const
{
    // The path is taken relative to the preview folder, because answer strips the token and
    // sendFile puts the folder back in front.
    const QString relative = QDir(m_folder).relativeFilePath(file);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(u'/' + m_token + u'/' + relative);
    return url;
}

void PreviewServer::announce()
{
    // Raised before it is sent: a page showing revision 1 receives 2 and reloads, and the reloaded
    // page carries 2.
    ++m_revision;
    const QByteArray event = "data: " + QByteArray::number(m_revision) + "\n\n";
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_listeners)) {
        if (socket)
            socket->write(event);
    }
    // Sockets deleted since the last announcement have become null pointers; they are dropped
    // after the loop so that the list is not changed while it is walked.
    m_listeners.removeAll(nullptr);
}

void PreviewServer::accept()
{
    // One newConnection signal may stand for several waiting connections, so all of them are
    // taken.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // A closed connection frees its own socket, which also clears its entry among the
        // listeners.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }
}

void PreviewServer::readRequest(QTcpSocket* socket)
{
    // Each connection gets one answer. Whatever arrives later, also on an open event stream, is
    // read and dropped.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // A request may arrive in pieces, so the part read so far is kept on the socket itself and
    // goes away with it.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kRequestLimit) {
            sendStatus(socket, 431, "Request Header Fields Too Large");
            return;
        }
        socket->setProperty("head", head);
        return;
    }
    socket->setProperty("answered", true);
    // The request line must have exactly three parts, as in "GET /path HTTP/1.1"; the other header
    // lines are not looked at.
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    if (line.size() != 3 || !line[2].startsWith("HTTP/1.")) {
        sendStatus(socket, 400, "Bad Request");
        return;
    }
    answer(socket, line[0], QString::fromUtf8(line[1]));
}

void PreviewServer::answer(QTcpSocket* socket, const QByteArray& method, const QString& target)
{
    if (method != "GET" && method != "HEAD") {
        sendStatus(socket, 405, "Method Not Allowed");
        return;
    }
    const QUrl url(target);
    const QString path = url.path(QUrl::FullyDecoded);
    const QString prefix = u'/' + m_token + u'/';
    // A wrong token gets the same 404 as a missing file, so the answer does not tell the two
    // apart.
    if (!path.startsWith(prefix)) {
        sendStatus(socket, 404, "Not Found");
        return;
    }
    const QString relative = path.mid(prefix.size());
    if (relative == QLatin1String(kEvents)) {
        // No length is sent and the socket stays open, as the stream has no end. The current
        // revision goes out at once: a page that loaded revision 1 and connects only after
        // revision 2 was announced still hears of it.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                      "Connection: close\r\n\r\nretry: 300\ndata: " +
                      QByteArray::number(m_revision) + "\n\n");
        m_listeners.append(socket);
        return;
    }
    if (relative == QLatin1String(kShown)) {
        bool ok = false;
        const QUrlQuery query(url);
        const int shown = query.queryItemValue(QStringLiteral("r")).toInt(&ok);
        sendStatus(socket, 204, "No Content");
        // A request whose "r" is not a number is answered 204 as well, but no signal is emitted
        // for it.
        if (ok)
            emit pageShown(shown, query.queryItemValue(QStringLiteral("at"), QUrl::FullyDecoded));
        return;
    }
    sendFile(socket, relative, method == "GET");
}

void PreviewServer::sendFile(QTcpSocket* socket, const QString& relative, bool withBody)
{
    // Only files inside the preview folder, reached without leaving it.
    const QString root = QFileInfo(m_folder).canonicalFilePath();
    const QFileInfo info(m_folder + u'/' + relative);
    // The canonical path has its symbolic links resolved, so a link that leads out of the folder
    // fails the prefix check below; it is empty when the file does not exist. The "/" added to the
    // root keeps "/tmp/preview2/a" from matching "/tmp/preview".
    const QString canonical = info.canonicalFilePath();
    if (relative.isEmpty() || relative.split(u'/').contains(QStringLiteral("..")) || canonical.isEmpty() ||
        !canonical.startsWith(root + u'/') || !info.isFile()) {
        sendStatus(socket, 404, "Not Found");
        return;
    }
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly)) {
        sendStatus(socket, 403, "Forbidden");
        return;
    }
    QByteArray body = file.readAll();
    const QByteArray type = contentType(canonical);
    if (type.startsWith("text/html")) {
        // The page learns of newer previews and reloads itself.
        const qsizetype close = body.lastIndexOf("</body>");
        // The script goes before the last closing body tag, or at the end when there is none. It
        // must be in place before the length is counted for the header.
        body.insert(close < 0 ? body.size() : close, reloadScript());
    }
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: " + type +
        "\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
    // A HEAD request gets the same headers, including the length of the body it is not sent.
    if (withBody)
        socket->write(body);
    // Closing this way still sends the bytes waiting to be written.
    socket->disconnectFromHost();
}

void PreviewServer::sendStatus(QTcpSocket* socket, int status, const QByteArray& reason)
{
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                  "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

// The revision is written into the script as a number, so each page remembers which preview it
// shows. It reports that number with its path and query, then listens for events. Only a greater
// number reloads it: the stream's first message usually repeats the page's own revision, and
// reloading on an equal one would never end.
QByteArray PreviewServer::reloadScript() const
{
    const QByteArray base = '/' + m_token.toLatin1() + '/';
    const QByteArray revision = QByteArray::number(m_revision);
    return "<script>(function () {\n"
           "  var shown = " +
           revision +
           ";\n"
           "  if (window.fetch) fetch('" +
           base + kShown +
           "?r=' + shown + '&at=' + encodeURIComponent(location.pathname + location.search),"
           " {cache: 'no-store'});\n" +
           "  if (!window.EventSource) return;\n"
           "  new EventSource('" +
           base + kEvents +
           "').onmessage = function (event) {\n"
           "    if (Number(event.data) > shown) location.reload();\n"
           "  };\n"
           "})();</script>\n";
}

} // namespace host
