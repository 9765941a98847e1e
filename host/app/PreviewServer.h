#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace host {

// The window's preview on loopback: serves the private preview folder to the
// author's browser and tells every page it served, as Server-Sent Events,
// when a newer preview was written, upon which the page reloads itself (its
// address, and so the calendar's month and view, stay as they are). Every
// address starts with a random token, so that no other program on the
// machine guesses its way into the preview.
class PreviewServer : public QObject
{
    Q_OBJECT
public:
    explicit PreviewServer(QString folder, QObject* parent = nullptr);
    ~PreviewServer() override;

    bool listen(QString* error);
    bool isListening() const { return m_server.isListening(); }
    // The address of `file`, a file inside the preview folder.
    QUrl urlFor(const QString& file) const;
    // A new preview is written: the pages shown reload.
    void announce();
    int revision() const { return m_revision; }

signals:
    // A page loaded by the browser at `address` (its path and query) shows
    // the preview of `revision`.
    void pageShown(int revision, const QString& address);

private:
    void accept();
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& method, const QString& target);
    void sendFile(QTcpSocket* socket, const QString& relative, bool withBody);
    static void sendStatus(QTcpSocket* socket, int status, const QByteArray& reason);
    QByteArray reloadScript() const;

    QString m_folder;
    QString m_token;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_listeners; // event streams of the pages shown
    int m_revision = 1;
};

} // namespace host
