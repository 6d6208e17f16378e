/*
 * Builds the English sentences that tell what became of a run's earlier result, from its RunRecord
 * (files that could not be put back, roots that could not be taken down, whether earlier files
 * were kept, the new sources) and its RunRoots. LostText is the shared piece: each root and up to
 * five other files are named one sentence each, and longer lists are summed up by ManyLost by
 * count, kind of name and folder. EarlierResultText, NoKmlWrittenText, RootText, EndText and
 * FolderBusyText each choose one case by testing the record in a fixed order and append LostText
 * where files were lost. LostText, EarlierResultText and NoKmlWrittenText begin with a blank so
 * they can be appended to a sentence.
 */
#include "OutcomeText.h"

#include "shell/run/RunRecord.h"
#include "shell/run/RunRoots.h"

#include <QFileInfo>
#include <QStringList>

namespace zr {

namespace {

// Past this many, the files that could not go back are told by folder.
constexpr size_t kNamedLost = 5;

// The run kept an earlier file from being replaced or removed.
bool KeptEarlier(const RunRecord& record)
{
    // A root that could not be taken down counts as keeping earlier files even when keptEarlier is
    // false.
    return record.keptEarlier || !record.rootsNotDown.isEmpty();
}

QString OneLost(const RunRecord::Lost& l)
{
    // Builds one sentence such as " The earlier file <target> could not be put back (<reason>),
    // and its name holds this run's file: <where it is>."; the middle clause appears only when
    // runsFileAtName is set.
    const QString what = l.root ? QStringLiteral("The root KML file") : QStringLiteral("The earlier file");
    const QString atName = l.runsFileAtName ? QStringLiteral(", and its name holds this run's file") : QString();
    return QStringLiteral(" %1 %2 could not be put back (%3)%4: %5.").arg(what, l.target, l.where.reason, atName, l.whereItIs());
}

// Many earlier files: how many are where, and in which folders.
QString ManyLost(const std::vector<const RunRecord::Lost*>& files)
{
    int visible = 0, hidden = 0, atName = 0;
    QStringList folders;
    for (const RunRecord::Lost* l : files) {
        // The ternary selects which counter to increment: KeptVisible counts as visible, and every
        // other place counts as hidden.
        ++(l->where.where == PutBack::Where::KeptVisible ? visible : hidden);
        atName += l->runsFileAtName ? 1 : 0;
        const QString folder = QFileInfo(l->target).path();
        // Folders are listed once each, in the order their first file was met.
        if (!folders.contains(folder))
            folders << folder;
    }
    QStringList where;
    if (visible > 0)
        where << QStringLiteral("%1 are kept beside their own names, each as \"<name>.earlier\"").arg(visible);
    if (hidden > 0)
        where << QStringLiteral("%1 are under hidden names (\".zr-…\"), which a later run that writes in their "
                                "folders removes: copy them elsewhere before then")
                     .arg(hidden);
    // No name taken gives nothing, all of them the plural clause, and some a count, e.g. 3 of 7
    // files gives ", and 3 of their names hold this run's files".
    const QString names = atName == 0 ? QString()
        : atName == int(files.size())  ? QStringLiteral(", and their names hold this run's files")
                                       : QStringLiteral(", and %1 of their names hold this run's files").arg(atName);
    // Only the first file's reason is given for the whole group; files is never empty here because
    // ManyLost is called only for more than five.
    return QStringLiteral(" %1 earlier files could not be put back (%2)%3: %4. They are in %5.")
        .arg(files.size())
        .arg(files.front()->where.reason, names, where.join(QStringLiteral("; ")), folders.join(QStringLiteral(", ")));
}

} // namespace

QString LostText(const RunRecord& record, size_t from, bool withRoots)
{
    QString text;
    std::vector<const RunRecord::Lost*> files;
    // Starting at from skips the entries a caller has already told.
    for (size_t i = from; i < record.lost.size(); ++i) {
        const RunRecord::Lost& l = record.lost[i];
        // Roots are always named one by one and never counted in the summary; with withRoots false
        // they are left out entirely.
        if (l.root) {
            if (withRoots)
                text += OneLost(l);
        } else {
            files.push_back(&l);
        }
    }
    // For example, 6 non-root files give one summary sentence and 5 give five sentences; the root
    // sentences come first either way.
    if (files.size() > kNamedLost)
        return text + ManyLost(files);
    for (const RunRecord::Lost* l : files)
        text += OneLost(*l);
    return text;
}

// A root that could not go down is told by the step it stopped, once; here
// it is one more earlier file the run did not replace.
QString EarlierResultText(const RunRecord& record, const RunRoots& roots)
{
    const bool kept = KeptEarlier(record);
    QString text;
    // Lost files take precedence; otherwise a kept result is described by whether any root stands
    // over it.
    if (!record.lost.empty())
        text = QStringLiteral(" The earlier result could not be kept whole.") + LostText(record);
    else if (kept && roots.anyStands())
        text = QStringLiteral(" No file of the earlier result was replaced: it was kept as it was.");
    else if (kept)
        text = QStringLiteral(" No file of the earlier result was replaced, but no root KML file stands over it, so no "
                              "KML file shows it.");
    // Beside a kept result, what is new is told by the images it came from.
    if (kept) {
        QStringList names;
        // Only file names are compared, so two sources with the same name in different folders are
        // named once.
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

QString NoKmlWrittenText(const RunRecord& record, const RunRoots& roots, bool earlierFiles, bool ofOneFolder)
{
    const QString none = ofOneFolder ? QStringLiteral(" No KML file of this folder was written")
                                     : QStringLiteral(" No KML file was written");
    // One folder's line stands in a message that ends with the run's
    // earlier result, where what could not be put back is told once.
    if (!record.lost.empty())
        return none + QStringLiteral(", and the earlier result could not be kept whole.")
            + (ofOneFolder ? QString() : LostText(record));
    // With no earlier files found, none kept and every root taken down, the sentence ends at once.
    if (!earlierFiles && !record.keptEarlier && record.rootsNotDown.isEmpty())
        return none + QLatin1Char('.');
    // A run that names no root cannot tell whether one stands.
    if (roots.empty() || roots.earlierStands())
        return none + QStringLiteral(": the earlier result was kept, and its KML files still show the tiles of the "
                                     "earlier run.");
    return none + QStringLiteral(", and no root KML file stands over the files an earlier run left: they were kept "
                                 "as they were, but no KML file shows them.");
}

QString RootText(const RunRecord& record, const RunRoots& roots, const QString& root)
{
    // The other lost files are told from the first one on, with roots left out, since this
    // sentence speaks for the one root.
    const QString others = LostText(record, 0, false);
    for (const RunRecord::Lost& l : record.lost) {
        // When this root itself could not be put back, that sentence leads and the root cases
        // below are skipped.
        if (l.root && l.target == root) {
            return QStringLiteral("the earlier root KML file %1 could not be put back (%2): %3.")
                       .arg(root, l.where.reason, l.whereItIs())
                + others;
        }
    }
    const RunRoots::Root* r = roots.find(root);
    // A file at the root path with no earlier one recorded, or with one, is left as it was; a file
    // with none earlier is this run's; no file over an earlier root means none stands; otherwise
    // none was written.
    const bool stands = IsFileKind(KindOf(root));
    QString text;
    if (stands && (!r || r->earlier))
        text = QStringLiteral("the root KML file was left as it was.");
    else if (stands)
        text = QStringLiteral("the root KML file this run wrote stands.");
    else if (r && r->earlier)
        text = QStringLiteral("no root KML file stands at %1.").arg(root);
    else
        text = QStringLiteral("no root KML file was written.");
    return text + others;
}

QString EndText(const RunRecord& record, size_t from)
{
    // Only entries from index from on count, so 3 lost with from = 3 means nothing lost.
    const bool lost = record.lost.size() > from;
    // The failure text leads, and the clause after it depends on whether files were lost.
    if (!record.endFailure.isEmpty())
        return record.endFailure
            + (lost ? QStringLiteral(". The run failed as it ended, and the earlier result could not be kept whole.")
                          + LostText(record, from)
                    : QStringLiteral(". The run failed as it ended: the earlier result was kept."));
    if (lost)
        return QStringLiteral("The earlier result could not be kept whole.") + LostText(record, from);
    return QString();
}

QString FolderBusyText(const QString& folder)
{
    return QStringLiteral("The folder '%1' is being written by another run of the program, so this run put nothing "
                          "in place: wait for that run to end, then run this one again.")
        .arg(folder);
}

QString FolderBusyText(const RunRecord& record, const RunRoots& roots, const QString& folder)
{
    // A run that never began has put nothing in place, so the short form is enough.
    if (!record.begun)
        return FolderBusyText(folder);
    QString text = QStringLiteral("The folder '%1' is being written by another run of the program, so this run ended "
                                  "there.")
                       .arg(folder);
    // Beside a kept earlier result the record's own sentences tell what is new.
    if (!KeptEarlier(record) && !record.newSources.isEmpty())
        text += QStringLiteral(" What it had made of %1 stands where nothing stood before.")
                    .arg(record.newSources.join(QStringLiteral(", ")));
    // The record's result sentences go between the busy sentence and the advice to wait.
    return text + EarlierResultText(record, roots) + QStringLiteral(" Wait for that run to end, then run this one again.");
}

} // namespace zr
