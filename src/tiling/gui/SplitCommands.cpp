// The splitters of the exact-class squares, as the main window runs them:
// what each reads from the window, and the KML writer each ends in.
#include "shell/gui/MainWindow.h"

#include "platform/EventPump.h"
#include "platform/Prompt.h"
#include "shell/ColorText.h"
#include "shell/PathHelpers.h"
#include "shell/gui/ColorSwatch.h"
#include "tiling/LargeImageCut.h"
#include "tiling/Splitters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace zr {

namespace {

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
    const std::vector<SplitSource> listed = ListSplitSources(file1Path_);
    // A single-image run cuts the project image, once, when File1 lists anything.
    if (singleImage)
        return listed.empty() ? listed
                              : std::vector<SplitSource>{SourceOfProjectImage(Projectimage->text(), imagename->text())};
    return listed;
}

void MainWindow::Command2_Click()
{
    runClassSplit(state_.SizeClass1024, state_.Level1024Path, &Split1024);
}

void MainWindow::Command22_Click()
{
    runClassSplit(state_.SizeClass2048, state_.Level2048Path, &Split2048);
}

// The 1024 and 2048 splitters cut the project image alone when a one-image
// run is of their own class, and every image File1 lists otherwise.
void MainWindow::runClassSplit(float classFlag, const QString& base, Splitter splitter)
{
    runGuarded([this, classFlag, base, splitter] {
        const bool single = state_.SingleImageMode == 1 && classFlag == 1;
        SplitRequest request = baseRequest(state_);
        request.base = base;
        request.singleImage = single;
        request.sources = file1Sources(single);
        runSplit(request, splitter);
    });
}

void MainWindow::Command20_Click()
{
    runGuarded([this] {
        const bool single = tilesdirr->text().isEmpty() && !projdir->text().isEmpty()
            && !imagename->text().isEmpty() && !Projectimage->text().isEmpty();
        SplitRequest request = baseRequest(state_);
        if (single) {
            request.base = imageWorkFolder();
            pointFile1At(projdir->text());
        } else {
            request.base = state_.Level4096Path;
            pointFile1At(state_.Level4096Path);
        }
        request.singleImage = single;
        request.sources = file1Sources(single);
        runSplit(request, &Split4096);
    });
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

void MainWindow::runSplit(SplitRequest request, Splitter splitter)
{
    request.options = outputOptions();
    // Slices whose pyramids their slicer cut already.
    request.alreadyCut = cutPyramids_;

    SplitCallbacks callbacks;
    callbacks.status = [this](const QString& text) { setStatus(text); };
    callbacks.yield = [this] { platform_.events.pump(); };
    callbacks.stopRequested = [this] { return closeRequested_; };
    const SplitResult result = splitter(request, callbacks);
    // A stopped cut published nothing, and no writer follows it.
    stopPoint();

    ApplySplitFields(result.fields, state_);
    if (!result.fileext.isEmpty())
        fileext->setText(result.fileext);
    if (!result.combo2Text.isEmpty())
        Combo2->setEditText(result.combo2Text);

    lastCutFailure_.clear();
    // One message for the folder or marker that stopped it; a writer would
    // only add a misleading one about what the cut never made.
    if (result.stoppedBeforeCut) {
        lastCutFailure_ = StoppedBeforeCutMessage(*result.firstFailure());
        if (inMultiple_)
            return;
        setStatus(QStringLiteral("Transformation was not complete: the tile folders could not be made..."));
        platform_.prompt.message(lastCutFailure_);
        return;
    }

    // The cut's failures are told before anything the writer meets after
    // them, in the order they happened.
    const bool cutFailed = !result.ok();
    if (cutFailed) {
        lastCutFailure_ = CutFailedMessage(result);
        if (!inMultiple_)
            platform_.prompt.message(lastCutFailure_);
    }

    switch (result.nextWriter) {
    case KmlWriterChoice::Make1024: Command31_Click(); break;
    case KmlWriterChoice::Make2048: Command27_Click(); break;
    case KmlWriterChoice::Make4096: Command9_Click(); break;
    case KmlWriterChoice::None: break;
    }

    // The writer may have said the KML was written; the cut's failures
    // still decide how the run ends.
    if (cutFailed && !inMultiple_)
        setStatus(QStringLiteral("Transformation was not complete: some images could not be cut..."));
}

} // namespace zr
