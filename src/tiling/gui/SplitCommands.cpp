// The cutters of the exact-class squares, as the main window runs them:
// what each reads from the window, and the KML writer that follows a cut.
#include "shell/gui/MainWindow.h"

#include "kml/SuperOverlayWriter.h"
#include "platform/EventPump.h"
#include "platform/Prompt.h"
#include "shell/ColorText.h"
#include "shell/PathHelpers.h"
#include "shell/gui/ColorSwatch.h"
#include "tiling/Splitters.h"
#include "tiling/gui/SplitFields.h"
#include "tiling/slices/LargeImageCut.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>

namespace zr {

namespace {

KmlWriterChoice WriterOfClass(TileClass cls)
{
    switch (cls) {
    case TileClass::Size1024: return KmlWriterChoice::Make1024;
    case TileClass::Size2048: return KmlWriterChoice::Make2048;
    case TileClass::Size4096: return KmlWriterChoice::Make4096;
    }
    return KmlWriterChoice::None;
}

SizeClass CutClass(TileClass cls)
{
    switch (cls) {
    case TileClass::Size1024: return SizeClass::Class1024;
    case TileClass::Size2048: return SizeClass::Class2048;
    case TileClass::Size4096: return SizeClass::Class4096;
    }
    return SizeClass::Class1024;
}

SplitRequest baseRequest(const ProjectState& state)
{
    SplitRequest request;
    request.classes.class4096 = state.SizeClass4096 == 1;
    request.classes.class2048 = state.SizeClass2048 == 1;
    request.classes.class1024 = state.SizeClass1024 == 1;
    // The reference engine, one convert per step, stays selectable for comparisons.
    request.engine = CutEngineFromEnvironment();
    return request;
}

} // namespace

std::vector<SplitSource> MainWindow::file1Sources(bool singleImage) const
{
    std::vector<SplitSource> listed = ListSplitSources(file1Path_);
    // A single-image run cuts the project image, once, when File1 lists anything.
    if (singleImage)
        return listed.empty() ? listed
                              : std::vector<SplitSource>{SourceOfProjectImage(Projectimage->text(), imagename->text())};
    // Images the user chose to leave out are not cut (nor drawn: kmlRunRequest).
    std::erase_if(listed, [this](const SplitSource& source) { return leftOut(source.path); });
    return listed;
}

void MainWindow::Command2_Click()
{
    runPyramid(TileClass::Size1024, {}, PyramidWork::CutThenKml);
}

void MainWindow::Command22_Click()
{
    runPyramid(TileClass::Size2048, {}, PyramidWork::CutThenKml);
}

void MainWindow::Command20_Click()
{
    runPyramid(TileClass::Size4096, {}, PyramidWork::CutThenKml);
}

// Every kind of run reaches its tree through here: the pyramid's folders
// are pointed at, the cutter of the class runs (unless only the KML is
// written again), and the KML writer follows only a cut that succeeded, so
// that an earlier tree stays whole and linked when a re-run fails.
MainWindow::TreeOutcome MainWindow::runPyramid(TileClass cls, const PyramidPlace& place, PyramidWork work)
{
    RunScope scope(*this);
    // From its cut to its root: once its files begin to take their places,
    // a close lets the tree finish.
    const Publication::Tree tree(publication());
    if (place.base) {
        switch (cls) {
        case TileClass::Size4096: state_.Level4096Path = *place.base; break;
        case TileClass::Size2048:
            state_.Level2048Path = *place.base;
            pointFile1At(place.listed);
            break;
        case TileClass::Size1024:
            state_.Level1024Path = *place.base;
            pointFile1At(place.listed);
            break;
        }
    }
    KmlWriterChoice writer = WriterOfClass(cls);
    if (work == PyramidWork::CutThenKml) {
        std::optional<SplitResult> cut;
        const QString escaped = runGuarded([&] { cut = cutPyramid(cls); });
        if (!cut) {
            failRun();
            return {QString(), escaped};
        }
        if (!cut->ok())
            return {QString(), CutFailureMessage(*cut, place.scope)};
        writer = cut->nextWriter;
    }
    switch (writer) {
    case KmlWriterChoice::Make1024: return runKmlWriter(TileClass::Size1024);
    case KmlWriterChoice::Make2048: return runKmlWriter(TileClass::Size2048);
    case KmlWriterChoice::Make4096: return runKmlWriter(TileClass::Size4096);
    case KmlWriterChoice::None: break;
    }
    return {};
}

void MainWindow::tellFailure(const QString& status, const QString& message)
{
    failRun();
    if (outerRunReports_)
        return;
    setStatus(status);
    platform_.prompt.message(message);
}

QString MainWindow::rootOfWriter(KmlWriterChoice writer) const
{
    switch (writer) {
    case KmlWriterChoice::Make1024: return SuperOverlayRootOf(kmlRunRequest(TileClass::Size1024));
    case KmlWriterChoice::Make2048: return SuperOverlayRootOf(kmlRunRequest(TileClass::Size2048));
    case KmlWriterChoice::Make4096: return SuperOverlayRootOf(kmlRunRequest(TileClass::Size4096));
    case KmlWriterChoice::None: break;
    }
    return QString();
}

// The request each cutter reads from the window: the 1024 and 2048 cutters
// cut the project image alone when a one-image run is of their own class,
// and every image File1 lists otherwise; the 4096 cutter decides by the
// fields of a single image.
SplitRequest MainWindow::splitRequest(TileClass cls)
{
    SplitRequest request = baseRequest(state_);
    switch (cls) {
    case TileClass::Size1024:
    case TileClass::Size2048: {
        const bool is1024 = cls == TileClass::Size1024;
        request.base = is1024 ? state_.Level1024Path : state_.Level2048Path;
        request.singleImage = state_.SingleImageMode == 1 && (is1024 ? state_.SizeClass1024 : state_.SizeClass2048) == 1;
        break;
    }
    case TileClass::Size4096:
        request.singleImage = tilesdirr->text().isEmpty() && !projdir->text().isEmpty()
            && !imagename->text().isEmpty() && !Projectimage->text().isEmpty();
        if (request.singleImage) {
            request.base = imageWorkFolder();
            pointFile1At(projdir->text());
        } else {
            request.base = state_.Level4096Path;
            pointFile1At(state_.Level4096Path);
        }
        break;
    }
    request.sources = file1Sources(request.singleImage);
    request.options = outputOptions();
    // Slices whose pyramids their slicer cut already.
    request.alreadyCut = cutPyramids_;
    return request;
}

OutputOptions MainWindow::outputOptions() const
{
    OutputOptions o;
    o.format = Combo2->currentText();
    o.qualityText = Combo5->currentText();
    o.transparent = Check4->isChecked();
    // The swatch's own value, never a text that could lag behind it.
    o.transparentColor = TransparentRgbText(SwatchColor(Label25));
    return o;
}

SplitResult MainWindow::cutPyramid(TileClass cls)
{
    const SplitRequest request = splitRequest(cls);
    SplitCallbacks callbacks;
    callbacks.status = [this](const QString& text) { setStatus(text); };
    callbacks.yield = [this] { platform_.events.pump(); };
    // The earlier root goes down before the first file of the cut takes its
    // place, and comes back if the run fails: a tree of two runs has no root.
    // The run's publication also says whether a close stops the cut.
    Publication& run = publication();
    callbacks.publication = &run;
    SplitResult result;
    const QString root = rootOfWriter(WriterAfterCut(CutClass(cls), request.classes));
    if (const std::optional<Publication::RootNotDown> notDown = run.addRoot(root)) {
        // Nothing is cut under a root that stands.
        result.failures.push_back({QStringLiteral("root"), QString(), root, notDown->reason, 0});
        result.stoppedBeforeCut = true;
    } else {
        result = cls == TileClass::Size1024 ? Split1024(request, callbacks)
            : cls == TileClass::Size2048    ? Split2048(request, callbacks)
                                            : Split4096(request, callbacks);
    }
    // A cut whose files took their places is put whole and gets its KML,
    // even when the window was closed meanwhile; a stopped one placed none.
    stopPoint();

    ApplySplitFields(result.fields, state_);
    if (!result.fileext.isEmpty())
        fileext->setText(result.fileext);
    if (!result.combo2Text.isEmpty())
        Combo2->setEditText(result.combo2Text);

    if (result.ok())
        return result;
    // One message for the folder or marker that stopped it, or for the
    // steps that failed; a run over several trees names this one at its end.
    tellFailure(result.stoppedBeforeCut
                    ? QStringLiteral("Transformation was not complete: the tile folders could not be made...")
                    : QStringLiteral("Transformation was not complete: some images could not be cut..."),
                CutFailureMessage(result));
    return result;
}

} // namespace zr
