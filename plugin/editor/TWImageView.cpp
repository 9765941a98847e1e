/*
 * Lets the user drop a picture file on a label and passes its path to a handler. While a drag is
 * over the view, the enter and move events share one test and offer a link or refuse. The drop
 * then reports a link and calls the handler, if one is set.
 */
#include "plugin/editor/TWImageView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace tw {
namespace {

// The path of the first dragged file, or empty text.
QString firstPath(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    // Only the first URL counts: a web address followed by a local picture gives empty text.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

} // namespace

TWImageView::TWImageView(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
}

bool TWImageView::acceptsDrag(const QMimeData* data)
{
    const QString path = firstPath(data);
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    // A folder is refused even when its name ends like a picture's, such as "album.png".
    if (file.isDir())
        return false;
    // suffix() is the part after the last dot, so "a.b.PNG" gives "png" and passes, while
    // "a.png.zip" gives "zip" and fails.
    const QString extension = file.suffix().toLower();
    for (const char* accepted : {"jpg", "jpeg", "png", "gif"}) {
        if (extension == QLatin1String(accepted))
            return true;
    }
    return false;
}

// Entering and moving over the view offer the same: the link or nothing.
static void offerLink(QDragMoveEvent* event)
{
    if (TWImageView::acceptsDrag(event->mimeData()) && (event->possibleActions() & Qt::LinkAction)) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TWImageView::dragEnterEvent(QDragEnterEvent* event)
{
    offerLink(event);
}

void TWImageView::dragMoveEvent(QDragMoveEvent* event)
{
    offerLink(event);
}

void TWImageView::dropEvent(QDropEvent* event)
{
    const QString path = firstPath(event->mimeData());
    // Reporting a link tells the drag source that its file was not moved, so it has no reason to
    // delete it.
    event->setDropAction(Qt::LinkAction);
    event->accept();
    if (!path.isEmpty() && m_dropHandler)
        m_dropHandler(path);
}

void TWImageView::paintEvent(QPaintEvent* event)
{
    // The label paints first, so the hint is drawn over its background.
    QLabel::paintEvent(event);
    if (!pixmap().isNull())
        return;
    // The hint of an empty view: where to drop a picture.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(contentsRect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, toolTip());
}

} // namespace tw
