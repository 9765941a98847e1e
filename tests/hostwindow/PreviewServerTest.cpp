// The window's preview server as any program on the machine could reach it:
// only the preview folder's files, only under its token, and each page told
// of newer previews.
#include "host/app/PreviewServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One raw request (paths as typed, not cleaned up by a client library); the
// whole answer once the server closes, or what came within `ms`.
QByteArray ask(quint16 port, const QByteArray& target, int ms = 3000)
{
    // Connects with a blocking wait, which works although the server lives in this same thread:
    // the system completes the connection for a listening socket before the server's code accepts
    // it. The answer, in contrast, needs the event loop. A failed connection gives an empty
    // answer, which fails the callers' startsWith checks.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(3000))
        return {};
    // The target goes into the request line byte for byte, so "/../" and "%2e%2e" arrive as
    // written. A client library might resolve them first and the server would not be tested on
    // them.
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && socket.state() == QAbstractSocket::ConnectedState) {
        // Waiting turns the event loop, and with it the server under test. A blocking read here
        // would keep the server from answering at all.
        QTest::qWait(10);
        answer += socket.readAll();
    }
    // Bytes that came together with the close are still in the socket's buffer when the loop ends.
    return answer + socket.readAll();
}

TEST(PreviewServerTest, ServesOnlyThePreviewFolderUnderItsToken)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path() + "/preview";
    ASSERT_TRUE(QDir().mkpath(folder + "/events"));
    QFile page(folder + "/events/club.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>Club</p></body></html>");
    page.close();
    QFile secret(root.path() + "/secret.txt");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("not for the browser");
    secret.close();
    // A symbolic link inside the folder to a file outside it: its path looks innocent, so the
    // server has to judge where the file really is.
    ASSERT_TRUE(QFile::link(root.path() + "/secret.txt", folder + "/events/away.html"));

    host::PreviewServer server(folder);
    QString error;
    ASSERT_TRUE(server.listen(&error)) << error.toStdString();
    const QUrl url = server.urlFor(folder + "/events/club.html");
    const quint16 port = quint16(url.port());
    // The path is "/token/events/club.html". Section 0 is the empty text before the first slash,
    // so the token is section 1.
    const QByteArray token = url.path().section(u'/', 1, 1).toLatin1();
    ASSERT_GE(token.size(), 16);

    const QByteArray good = ask(port, url.path().toLatin1());
    EXPECT_TRUE(good.startsWith("HTTP/1.1 200 OK\r\n")) << good.toStdString();
    EXPECT_TRUE(good.contains("Cache-Control: no-store"));
    EXPECT_TRUE(good.contains("<p>Club</p>"));
    EXPECT_TRUE(good.contains("new EventSource('/" + token + "/__events')")) << "the page reloads itself";
    EXPECT_LT(good.indexOf("<script>"), good.indexOf("</body>")) << "inside the body";

    struct Refused
    {
        const char* name;
        QByteArray target;
    };
    // Four of the six targets carry the right token, so their refusal rests on the path alone;
    // "%2e%2e" is ".." once decoded. All get the same 404, which tells the asker nothing about
    // what exists.
    for (const Refused& r : {Refused{"no token", "/events/club.html"},
                             Refused{"another token", "/0123456789abcdef0123/events/club.html"},
                             Refused{"a way up", "/" + token + "/../secret.txt"},
                             Refused{"a way up, escaped", "/" + token + "/%2e%2e/secret.txt"},
                             Refused{"a link out of the folder", "/" + token + "/events/away.html"},
                             Refused{"a folder", "/" + token + "/events"}}) {
        SCOPED_TRACE(r.name);
        const QByteArray answer = ask(port, r.target);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.toStdString();
        EXPECT_FALSE(answer.contains("not for the browser"));
    }

    // A page's event stream hears of the next preview.
    QTcpSocket events;
    // This connection stays open by design, so it is read piecemeal here and not through ask(),
    // which collects until the server closes.
    events.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(events.waitForConnected(3000));
    events.write("GET /" + token + "/__events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray stream;
    QElapsedTimer clock;
    clock.start();
    // A new listener is told the current revision at once, here 1, and announce() then makes it 2.
    // The empty line after the data ends an event. Both loops share one clock, so the second still
    // has at least three seconds when the first used up its own.
    while (!stream.contains("data: 1\n\n") && clock.elapsed() < 3000) {
        QTest::qWait(10);
        stream += events.readAll();
    }
    EXPECT_TRUE(stream.contains("text/event-stream")) << stream.toStdString();
    server.announce();
    while (!stream.contains("data: 2\n\n") && clock.elapsed() < 6000) {
        QTest::qWait(10);
        stream += events.readAll();
    }
    EXPECT_TRUE(stream.contains("data: 2\n\n")) << stream.toStdString();
}

} // namespace
