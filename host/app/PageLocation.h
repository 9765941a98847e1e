#pragma once

#include <QString>
#include <QVariantMap>

namespace host {

// Where a page goes inside an export (or preview) folder, from its page
// parameters. It follows the page's address: a leading "/" of the location
// or the name means the site's root, as it does in the address, and empty
// parts of the location add nothing. A location or files folder with a ".."
// part, a files folder that begins with "/", and a name that is empty or
// holds a "/" once its leading one is dropped are refused: they would put
// files outside the folder or where the page does not look for them.
struct PageLocation
{
    QString folder;      // the page's folder, relative to the export folder; "" for its root
    QString fileName;    // the page's file
    QString filesFolder; // the folder of its extra files, relative to the page's folder
    QString problem;     // why the page cannot be written; empty when it can

    bool isAllowed() const { return problem.isEmpty(); }
    // "events/sub/index.html"
    QString relativePath() const { return folder.isEmpty() ? fileName : folder + u'/' + fileName; }
    // What to call the page in messages, also when it was refused.
    QString displayName;

    static PageLocation fromParameters(const QVariantMap& pageParameters);
};

/// True when a name holds a control character or a text-direction embedding,
/// override or isolate, which would split or turn around a printed line.
bool holdsControlOrOverride(const QString& text);
/// The name with each such character written as "<U+000A>".
QString printableName(const QString& text);

} // namespace host
