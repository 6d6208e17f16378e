#pragma once
// The sentences that tell what became of the earlier result of a run, from
// its record: every message about it is composed here.
#include <QString>
#include <vector>

namespace zr {

class RunRecord;
class RunRoots;

// What became of the earlier result of a failed run, with a leading blank
// ("" when there is nothing to say): could not be kept whole (and where
// what could not go back is), or kept (and whether a root still stands over
// it), and whose new files stand beside it.
QString EarlierResultText(const RunRecord& record, const RunRoots& roots);

// The same, for a run that wrote no KML: " No KML file was written...".
// earlierFiles: the caller found files of an earlier run where it cuts;
// ofOneFolder: the cut is one folder's of a list a master joins, whose other
// folders' KML files may have been written (" No KML file of this folder..."),
// in a message that ends with EarlierResultText.
QString NoKmlWrittenText(const RunRecord& record, const RunRoots& roots, bool earlierFiles, bool ofOneFolder = false);

// What stands at a root of a failed run, as the end of a sentence ("the root
// KML file was left as it was."), followed by the earlier files that could
// not be put back, when any.
QString RootText(const RunRecord& record, const RunRoots& roots, const QString& root);

// Where the earlier files that could not go back under their names are,
// from the from-th on, in full sentences with a leading blank: each root
// and up to five other files by name, more by their number and folders.
QString LostText(const RunRecord& record, size_t from = 0, bool withRoots = true);

// What went wrong as the run ended: a flush that failed, and the earlier
// files that could not go back from the from-th on. "" when nothing did.
QString EndText(const RunRecord& record, size_t from);

// "The folder '…' is being written by another run of the program ...":
// the run ended there, having put nothing in place...
QString FolderBusyText(const QString& folder);
// ... or, from its record, what it had put in place by then.
QString FolderBusyText(const RunRecord& record, const RunRoots& roots, const QString& folder);

} // namespace zr
