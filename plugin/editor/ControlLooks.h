#pragma once

#include "platform/ColorArchive.h"

#include <QString>
#include <optional>

class QLabel;
class QObject;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tw {

// A colour well is a push button showing a swatch of its colour. The colour
// is kept on the button in single precision, exactly as the record holds it.
void showWellColour(QPushButton* well, const std::optional<TWColor>& colour);
std::optional<TWColor> wellColour(const QPushButton* well);

// Shows the image of the file at `path` scaled to fit the view. An empty path
// empties the view; a file that cannot be read as an image leaves it as it
// was. True when an image was read.
bool showImageFile(QLabel* view, const QString& path);

// Puts a stepper's arrows flush against its number field's right edge.
void joinNumberControl(QLineEdit* field, QSpinBox* stepper);

// The tag a control carries in the view definition: a matrix cell's row, a
// help button's topic.
int tagOf(const QObject* object);

// The chosen background file's path, shown and spoken: the label's accessible
// name says what the field is and which file it holds.
void showImagePath(QLabel* label, const QString& path);

} // namespace tw
