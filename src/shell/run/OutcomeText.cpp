#include "OutcomeText.h"

#include "shell/run/RunRecord.h"
#include "shell/run/RunRoots.h"

#include <QFileInfo>
#include <QStringList>

namespace zr {

namespace {

QString NotRestoredText(const QStringList& lost)
{
    return QStringLiteral("%1 of its files could not be put back (%2).").arg(lost.size()).arg(lost.front());
}

} // namespace

// A root that could not go down is told by the step it stopped, once; here
// it is one more earlier file the run did not replace.
QString EarlierResultText(const RunRecord& record, const RunRoots& roots)
{
    const QStringList& lost = record.notRestored;
    const bool kept = record.keptEarlier || !record.rootsNotDown.isEmpty();
    QString text;
    if (!lost.isEmpty())
        text = QStringLiteral(" The earlier result could not be kept whole: ") + NotRestoredText(lost);
    else if (kept && roots.anyStands())
        text = QStringLiteral(" No file of the earlier result was replaced: it was kept as it was.");
    else if (kept)
        text = QStringLiteral(" No file of the earlier result was replaced, but no root KML file stands over it, so no "
                              "KML file shows it.");
    // Beside a kept result, what is new is told by the images it came from.
    if (kept) {
        QStringList names;
        for (const QString& source : record.newSources) {
            const QString name = QFileInfo(source).fileName();
            if (!names.contains(name))
                names << name;
        }
        if (!names.isEmpty())
            text += QStringLiteral(" What this run made of %1 stands where nothing stood before.")
                        .arg(names.join(QStringLiteral(", ")));
    }
    return text;
}

QString NoKmlWrittenText(const RunRecord& record, const RunRoots& roots, bool earlierFiles)
{
    const QStringList& lost = record.notRestored;
    if (!lost.isEmpty())
        return QStringLiteral(" No KML file was written, and the earlier result could not be kept whole: ")
            + NotRestoredText(lost);
    if (!earlierFiles && !record.keptEarlier && record.rootsNotDown.isEmpty())
        return QStringLiteral(" No KML file was written.");
    // A run that names no root cannot tell whether one stands.
    if (roots.empty() || roots.earlierStands())
        return QStringLiteral(" No KML file was written: the earlier result was kept, and its KML files still show "
                              "the tiles of the earlier run.");
    return QStringLiteral(" No KML file was written, and no root KML file stands over the files an earlier run "
                          "left: they were kept as they were, but no KML file shows them.");
}

QString FolderBusyText(const QString& folder)
{
    return QStringLiteral("The folder '%1' is being written by another run of the program, so this run put nothing "
                          "in place: wait for that run to end, then run this one again.")
        .arg(folder);
}

} // namespace zr
