// The splitters of the exact-class squares, as the main window runs them:
// what each reads from the window, and the KML writer each ends in.
#include "shell/gui/MainWindow.h"

#include "platform/EventPump.h"
#include "platform/Prompt.h"
#include "shell/PathHelpers.h"
#include "tiling/Splitters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace zr {

namespace {

SplitSpec baseSpec(const ProjectState& state)
{
    SplitSpec spec;
    spec.classes.class4096 = state.SizeClass4096 == 1;
    spec.classes.class2048 = state.SizeClass2048 == 1;
    spec.classes.class1024 = state.SizeClass1024 == 1;
    // The reference engine, one convert per step, stays selectable for comparisons.
    if (qgetenv("ZEMORA_CUT_ENGINE") == "arguments")
        spec.engine = CutEngine::ArgumentLists;
    return spec;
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
    runGuarded([this] {
        const bool single = state_.SingleImageMode == 1 && state_.SizeClass1024 == 1;
        SplitSpec spec = baseSpec(state_);
        spec.base = state_.Level1024Path;
        spec.singleImage = single;
        spec.sources = file1Sources(single);
        runSplit(spec, &Split1024);
    });
}

void MainWindow::Command22_Click()
{
    runGuarded([this] {
        const bool single = state_.SingleImageMode == 1 && state_.SizeClass2048 == 1;
        SplitSpec spec = baseSpec(state_);
        spec.base = state_.Level2048Path;
        spec.singleImage = single;
        spec.sources = file1Sources(single);
        runSplit(spec, &Split2048);
    });
}

void MainWindow::Command20_Click()
{
    runGuarded([this] {
        const bool single = tilesdirr->text().isEmpty() && !projdir->text().isEmpty()
            && !imagename->text().isEmpty() && !Projectimage->text().isEmpty();
        SplitSpec spec = baseSpec(state_);
        if (single) {
            spec.base = imageWorkFolder();
            pointFile1At(projdir->text());
        } else {
            spec.base = state_.Level4096Path;
            pointFile1At(state_.Level4096Path);
        }
        spec.singleImage = single;
        spec.sources = file1Sources(single);
        runSplit(spec, &Split4096);
    });
}

void MainWindow::runSplit(SplitSpec spec, SplitResult (*splitter)(const SplitSpec&, const SplitCallbacks&))
{
    spec.options.format = Combo2->currentText();
    spec.options.qualityText = Combo5->currentText();
    spec.options.transparent = Check4->isChecked();
    spec.options.transparentColor = Label26->text();

    SplitCallbacks callbacks;
    callbacks.status = [this](const QString& text) { setStatus(text); };
    callbacks.yield = [this] { platform_.events.pump(); };
    const SplitResult result = splitter(spec, callbacks);

    ApplySplitFields(result.fields, state_);
    if (!result.fileext.isEmpty())
        fileext->setText(result.fileext);
    if (!result.combo2Text.isEmpty())
        Combo2->setEditText(result.combo2Text);

    switch (result.nextWriter) {
    case KmlWriterChoice::Make1024: Command31_Click(); break;
    case KmlWriterChoice::Make2048: Command27_Click(); break;
    case KmlWriterChoice::Make4096: Command9_Click(); break;
    case KmlWriterChoice::None: break;
    }

    // The writer may have said the KML was written; the cut's failures
    // still decide how the run ends.
    if (!result.ok()) {
        setStatus(QStringLiteral("Transformation was not complete: some images could not be cut..."));
        platform_.prompt.message(
            QStringLiteral("%1 step(s) of the cut failed, so some tiles are missing. The first: %2")
                .arg(result.failureCount())
                .arg(result.firstFailure()->text()));
    }
}

} // namespace zr
