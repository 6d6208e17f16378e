#pragma once
// The front door of a cut of exact-class squares, and the messages of a cut
// that failed.
#include "shell/run/Publication.h"
#include "tiling/base/SplitRun.h"

#include <optional>

namespace zr {

// The three cutters of exact-class squares. Each makes its pyramid's folders
// (one level at a time) and marker files, cuts every source, and says which
// KML writer comes next. A source that cannot be read is counted and the run
// goes on with the others (the reference engine goes on past any failed
// step); on the in-memory engine an image of the pyramid that cannot be made
// ends the whole run. The result names every failure, and a run with any is
// no success. A folder or marker that cannot be made stops the run before
// anything is cut.
//
// They run on the calling thread and return when the cut is done; the
// in-memory engine cuts on worker threads meanwhile and calls back (status
// texts in order, and a yield at least every 30 ms) on the calling thread
// only. The caller keeps other commands out while a cut runs.

// "Split 1024": the three-level pyramid of 1024 squares, all of it in
// base/Tgroup1/Sgroup1.
SplitResult Split1024(const SplitRequest& request, const SplitCallbacks& callbacks = {});

// "Single Split 2048": the four-level pyramid of 2048 squares.
SplitResult Split2048(const SplitRequest& request, const SplitCallbacks& callbacks = {});

// "Split 4096" with its second stage: the five-level pyramid of 4096 squares.
SplitResult Split4096(const SplitRequest& request, const SplitCallbacks& callbacks = {});

// The status texts of a cut's sources, as each cutter shows them: "1 of 1"
// for a single image, the 4096 cutter without a blank before the dots.
QStringList SourceProgressTexts(SizeClass cls, size_t count, bool singleImage = false);
// The 4096 cutter's second stage: one text for each of 16 parts a source.
QStringList PartProgressTexts(size_t sources);

// A marker file of a pyramid and its one line.
struct PyramidMarker {
    QString path;
    QString line;
};

// The folders a cut of the class makes below an existing base before it
// cuts, and the markers it writes once the cut succeeded; or the first
// folder or marker that could never be made.
struct PyramidSetupResult {
    std::optional<StepFailure> failure;
    std::vector<PyramidMarker> markers;
};
PyramidSetupResult MakePyramidFolders(SizeClass cls, const QString& base, const OutputOptions& options);

// Writes each marker under a hidden name of the run's beside its own,
// adding them to staged; the first that could not be written (none of them
// kept then).
std::optional<StepFailure> StagePyramidMarkers(const std::vector<PyramidMarker>& markers,
                                               std::vector<Publication::StagedTarget>& staged, Publication& publication);
// Puts the markers in place of earlier ones, as one group; the failure.
std::optional<StepFailure> WritePyramidMarkers(const std::vector<PyramidMarker>& markers, Publication& publication);

// The record of a pyramid cut from a file that is still as it was then.
CutPyramid CutPyramidOf(const QString& path, SizeClass cls, const QString& base, const OutputOptions& options);

// What the user is told when a folder or marker of the pyramid could not be
// made: which one and the system's reason.
QString StoppedBeforeCutMessage(const StepFailure& failure);

// A cut that failed: how many images could not be cut (and steps of no
// image failed), how much of the tree is missing (when any is), how much of
// it an earlier run left, whose new files stand beside it, what the run's
// publication says of the earlier result, and the first failure.
QString CutFailedMessage(const SplitResult& result, CutScope scope = CutScope::Run);

// The one message of a cut that failed: StoppedBeforeCutMessage or
// CutFailedMessage; "" for a cut that succeeded.
QString CutFailureMessage(const SplitResult& result, CutScope scope = CutScope::Run);

// The writer a 1024 cut hands over to: the class flags in the order 4096,
// 2048, 1024.
KmlWriterChoice WriterForClasses(const SizeClassFlags& classes);

// The writer a cut of the class hands over to: 2048 to its own, the others
// by the class flags.
KmlWriterChoice WriterAfterCut(SizeClass cls, const SizeClassFlags& classes);

} // namespace zr
