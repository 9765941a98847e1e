#pragma once

#include <QLabel>
#include <functional>

class QMimeData;

namespace tw {

// The background image view: a label that shows a picture and takes file
// drops. It offers the link operation for a drag whose first file is a
// picture by its extension (jpg, jpeg, png, gif in any letter case) and
// nothing otherwise; a drop hands the first file's path to this view's own
// handler, so a drop reaches only the page whose view received it.
class TWImageView final : public QLabel
{
public:
    explicit TWImageView(QWidget* parent = nullptr);

    using DropHandler = std::function<void(const QString& path)>;
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    // True when a drag of `data` may be dropped here.
    static bool acceptsDrag(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DropHandler m_dropHandler;
};

} // namespace tw
