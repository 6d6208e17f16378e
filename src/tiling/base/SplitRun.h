#pragma once
// A split's request, callbacks and result, shared by every road of a cut and by
// the windows that start one.
#include "imagery/SizeClass.h"
#include "tiling/base/OutputOptions.h"
#include "tiling/base/SplitSource.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zr {

class Publication;

// The size-class flags of the project (each true when the flag is 1.0).
struct SizeClassFlags {
    bool class4096 = false;
    bool class2048 = false;
    bool class1024 = false;
};

// How the pixels are cut. InMemory reads each source once as a stream of
// rows and makes every level from the one below on worker threads (GridCut.h);
// ArgumentLists runs one convert per step from file to file, each image
// reduced straight from its part of the source. Both write the same files.
enum class CutEngine { InMemory, ArgumentLists };

// A source whose pyramid was cut already, in the pass that wrote the source
// itself (a large image's slices): a cut with the same class, base, options
// and level-one choice leaves it out while the file is unchanged.
struct CutPyramid {
    QString path; // absolute
    SizeClass cls = SizeClass::Class1024;
    QString base; // absolute
    OutputOptions options;
    bool levelOne = true;
    qint64 size = 0;
    QDateTime modified;

    bool matches(const QString& sourcePath, SizeClass cls, const QString& base, const OutputOptions& options,
                 bool levelOne) const;
};

// What a splitter reads from the window when it starts.
struct SplitRequest {
    QString base;                     // the pyramid base (Level1024Path, Level2048Path or Level4096Path)
    std::vector<SplitSource> sources; // the project image alone, or the images of the tiles folder
    // The splitter's single-image test held: the progress reads "1 of 1",
    // only the first source is cut, the base is made when missing and the
    // 4096 cutter keeps its "<imagename>.txt" marker in it.
    bool singleImage = false;
    SizeClassFlags classes;
    OutputOptions options;
    CutEngine engine = CutEngine::InMemory;
    int workers = 0; // InMemory: worker threads, 0 for one per core
    std::vector<CutPyramid> alreadyCut;
};

// Progress goes through the caller, always on the calling thread.
struct SplitCallbacks {
    std::function<void(const QString&)> status; // each status text, in order
    std::function<void()> yield;                // between steps and while workers cut
    // The close of a cut that is a run of its own (no publication): asked
    // after each yield, true once the run is to end early. A source not yet
    // read whole is then given up and publishes nothing.
    std::function<bool()> stopRequested;
    // Where the run's files take their places, and what decides whether a
    // close stops it: a run of the window's, which may span several cuts
    // and the KML after them. Without one, a cut is a run of its own.
    Publication* publication = nullptr;
};

// A step that did not make what it should have.
struct StepFailure {
    QString step;   // "CropStep", "OverviewStep", "CropOverviewStep", "TileStep", "folder", "marker", "crop"
    QString source; // the image being cut; "" for folders and markers
    QString target; // the file or folder that was not made; the source image for a step that reads it whole
    QString reason; // ImageMagick's reason or the file system's
    int severity = 0; // ImageMagick's severity; 0 for the file system

    // "<target>: <reason>"
    QString text() const;
};

// Whose tree a cut is, for its failure message: the run's own, or one
// folder's of a list that a master KML file joins (the other folders' KML
// files may have been written).
enum class CutScope { Run, ListedFolder };

// The sentence that quotes the first of a run's failures, with a leading
// blank: " The <what> failed at <target>: <reason>.", "failed first at" when
// there were more. failures is not empty.
QString FirstFailureSentence(const QString& what, const std::vector<StepFailure>& failures);

// The KML writer the handler runs after the cut.
enum class KmlWriterChoice {
    None,
    Make1024, // Command31_Click
    Make2048, // Command27_Click
    Make4096, // Command9_Click
};

// Project fields a splitter stores back; a field it does not set is empty.
struct SplitFields {
    std::optional<QString> Level4096Path, Level2048Path, Level1024Path, Sgroup1Path, Sgroup2Path;
    std::optional<QString> Level4096Name, Level2048Name, Level1024Name;
    std::optional<int32_t> PieceSize;
};

struct SplitResult {
    SplitFields fields;
    QString fileext;       // lower-case extension of the last source cut ("" when none)
    QString combo2Text;    // what Combo2 is to show afterwards ("PNG" with a transparent colour)
    QString pyramidFormat; // the line of Tgroup1.txt: the extension every final image has
    QStringList statusTexts;
    std::vector<StepFailure> failures; // in run order
    // A folder or marker of the pyramid could not be made: nothing was cut,
    // no writer follows, and the one failure says which and why.
    bool stoppedBeforeCut = false;
    KmlWriterChoice nextWriter = KmlWriterChoice::None;
    // The images of the pyramids of every source of the run, those of them
    // that are not on disk afterwards, and those on disk this run did not
    // put in place (an earlier run's).
    int treeImages = 0, missingImages = 0, earlierImages = 0;
    // A failed run: what became of the earlier result, as the run's
    // publication tells it (" No KML file was written..."), and the sources
    // whose files it put where nothing stood before; folderKeptText says
    // the same of one folder of a list a master joins.
    QString keptText;
    QString folderKeptText;
    QStringList newSources;

    bool ok() const { return failures.empty(); }
    int failureCount() const { return int(failures.size()); }
    const StepFailure* firstFailure() const { return failures.empty() ? nullptr : &failures.front(); }
};

} // namespace zr
