/*
 * Draws and measures what the stock widgets of the settings view don't supply: colour swatches,
 * fitted images, joined number steppers and the spoken image path. The functions keep no state of
 * their own; what has to last between calls is stored as a dynamic property on the widget. A
 * colour thus goes in through showWellColour and comes back through wellColour from the same
 * button.
 */
#include "plugin/editor/ControlLooks.h"

#include <QBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace tw {
namespace {

const char* const kColourProperty = "twColour";
const char* const kImageProperty = "twImage";

} // namespace

void showWellColour(QPushButton* well, const std::optional<TWColor>& colour)
{
    if (!well)
        return;
    // These bytes are what wellColour reads back; the icon is only a picture of them.
    well->setProperty(kColourProperty, colour ? archiveColor(*colour) : QByteArray());
    // Leaves a margin inside the button: 60 by 24 gives a 48 by 14 swatch. A button 16 pixels wide
    // or narrower gets 36 by 14.
    const QSize size =
        well->size().isValid() && well->width() > 16 ? well->size() - QSize(12, 10) : QSize(36, 14);
    QPixmap swatch(size.expandedTo(QSize(8, 8)));
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    if (colour) {
        // The swatch shows the colour as it is, over a checker for its transparency.
        painter.fillRect(swatch.rect(), QColor(Qt::white));
        painter.fillRect(QRect(0, 0, swatch.width() / 2, swatch.height()), QColor(Qt::lightGray));
        painter.fillRect(swatch.rect(),
                         QColor::fromRgbF(colour->red, colour->green, colour->blue, colour->alpha));
    }
    painter.setPen(QColor(Qt::darkGray));
    // drawRect paints one pixel beyond the given width and height, so the rectangle is shrunk to
    // keep the right and bottom edges inside the pixmap.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    well->setIcon(QIcon(swatch));
    well->setIconSize(swatch.size());
}

std::optional<TWColor> wellColour(const QPushButton* well)
{
    if (!well)
        return std::nullopt;
    return unarchiveColor(well->property(kColourProperty).toByteArray());
}

bool showImageFile(QLabel* view, const QString& path)
{
    if (!view)
        return false;
    if (path.isEmpty()) {
        view->setPixmap(QPixmap());
        view->setProperty(kImageProperty, QString());
        return false;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    const QSize room =
        view->contentsRect().size().isEmpty() ? view->minimumSize() : view->contentsRect().size();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Only shrinks: 400 by 200 in a room of 100 by 100 becomes 100 by 50, while a smaller image
    // keeps its size.
    if (!room.isEmpty() && (pixmap.width() > room.width() || pixmap.height() > room.height()))
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    view->setPixmap(pixmap);
    view->setProperty(kImageProperty, path);
    return true;
}

// Call it once for each pair, since a repeated call inserts another 6 pixels after the stepper.
void joinNumberControl(QLineEdit* field, QSpinBox* stepper)
{
    // Only the arrows of the stepper show; its own text box takes no room.
    if (auto* own = stepper->findChild<QLineEdit*>())
        own->hide();
    stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    QStyleOptionSpinBox option;
    option.initFrom(stepper);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
    option.frame = true;
    option.rect = QRect(0, 0, 200, field->sizeHint().height());
    const QRect up =
        stepper->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, stepper);
    // The arrows are measured in a trial box 200 wide: an up arrow starting at 180 gives a stepper
    // 21 wide.
    const int width = 200 - up.left() + 1;
    stepper->setFixedSize(width, field->sizeHint().height());
    // No gap between field and arrows.
    if (QWidget* parent = field->parentWidget()) {
        for (QBoxLayout* layout : parent->findChildren<QBoxLayout*>()) {
            const int fieldIndex = layout->indexOf(field);
            if (fieldIndex >= 0 && layout->indexOf(stepper) == fieldIndex + 1) {
                layout->setSpacing(0);
                // Keep the space between the stepper and what follows it.
                layout->insertSpacing(fieldIndex + 2, 6);
            }
        }
    }
}

int tagOf(const QObject* object)
{
    // A missing tag reads as 0.
    return object->property("tag").toInt();
}

void showImagePath(QLabel* label, const QString& path)
{
    if (!label)
        return;
    label->setText(path);
    QVariant name = label->property("twFieldName");
    // The original name is saved on the first call; otherwise the next path would be appended to a
    // name that already holds one.
    if (!name.isValid()) {
        name = label->accessibleName();
        label->setProperty("twFieldName", name);
    }
    const QString field = name.toString();
    label->setAccessibleName(path.isEmpty() || field.isEmpty() ? field : field + QStringLiteral(": ") + path);
    label->setAccessibleDescription(path);
}

} // namespace tw
