#pragma once
// The sentences that tell what became of the earlier result of a run, from
// its record: every message about it is composed here.
#include <QString>

namespace zr {

class RunRecord;
class RunRoots;

// What became of the earlier result of a failed run, with a leading blank
// ("" when there is nothing to say): could not be kept whole, or kept (and
// whether a root still stands over it), and whose new files stand beside it.
QString EarlierResultText(const RunRecord& record, const RunRoots& roots);

// The same, for a run that wrote no KML: " No KML file was written...".
// earlierFiles: the caller found files of an earlier run where it cuts.
QString NoKmlWrittenText(const RunRecord& record, const RunRoots& roots, bool earlierFiles);

// "The folder '…' is being written by another run of the program ..."
QString FolderBusyText(const QString& folder);

} // namespace zr
