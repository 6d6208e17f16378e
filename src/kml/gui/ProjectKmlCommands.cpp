// Load in GoogleEarth and Re-Generate KML: the project's KML file opened,
// or written again from the pyramid an earlier Transform cut.
#include "shell/gui/MainWindow.h"
#include "ProjectKmlWindow.h"

#include "platform/EventPump.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "shell/PathHelpers.h"
#include "shell/RunError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zr {

namespace {

const QString kNoProjectKml = QStringLiteral(
    "This project KML file does not exists. Please Re-Transform the Project image file(s) or click on  "
    "'Re-Generate KML Files' button if the project image file(s) are already processed!");

QString noSizeClass(const QString& what)
{
    return QStringLiteral("The tile size of %1 is not known (its images are not squares of 1024, 2048 or "
                          "4096 pixels, or it was not opened), so no KML file was written again.")
        .arg(what);
}

} // namespace

ProjectKmlFields ProjectKmlFieldsOf(const MainWindow& w)
{
    ProjectKmlFields f;
    f.tilesdirr = w.tilesdirr->text();
    f.projdir = w.projdir->text();
    f.imagename = w.imagename->text();
    f.Projectimage = w.Projectimage->text();
    f.projname = w.projname->text();
    f.kmlpath = w.kmlpath->text();
    f.Check2 = w.Check2->isChecked();
    f.Check6 = w.Check6->isChecked();
    f.List1 = ListItems(w.List1);
    f.List2 = ListItems(w.List2);
    return f;
}

void MainWindow::Command26_Click()
{
    runGuarded([this] {
        const ProjectKml kml = ProjectKmlPath(ProjectKmlFieldsOf(*this));
        if (kml.exists)
            OpenKmlFile(platform_.shell, platform_.prompt, kml.path);
        else
            platform_.prompt.message(kNoProjectKml);
    });
}

void MainWindow::refreshRegenerate()
{
    setAvailable(Command30, AnyPyramidOnDisk(ProjectKmlFieldsOf(*this)));
}

void MainWindow::Command30_Click()
{
    // Neither inside a cut under way nor inside itself.
    if (runDepth_ > 0)
        return;
    ++runDepth_;
    try {
        regenerate();
    } catch (const RunStopped&) {
        // The window was closed while the writer ran: it closes now that the
        // writer has stopped.
        --runDepth_;
        close();
        return;
    }
    --runDepth_;
    // Closed once its files took their places: the tree is whole, and the
    // window closes now.
    if (closeRequested_)
        close();
}

void MainWindow::regenerate()
{
    // The KML files take their places as any run's do: the root down first,
    // the node files under hidden names, the root up last.
    RunScope scope(*this);
    runGuarded([this] {
        state_.KmlOnlyMode = 1;
        switch (ChooseProjectRun(ProjectKmlFieldsOf(*this))) {
        case ProjectRun::Pair: regeneratePair(); break;
        case ProjectRun::SingleImage:
            state_.SingleImageMode = 1;
            if (!regenerateDispatch(true))
                platform_.prompt.message(noSizeClass(QStringLiteral("the image ") + Projectimage->text()));
            break;
        case ProjectRun::Folders:
            state_.SingleImageMode = 0;
            Command19_Click();
            break;
        case ProjectRun::OneFolder:
            state_.SingleImageMode = 0;
            if (!regenerateDispatch(false))
                platform_.prompt.message(noSizeClass(QStringLiteral("the tiles folder ") + tilesdirr->text()));
            break;
        }
    });
}

// Runs the writer of the size class on the image's pyramid or on the tiles
// folder; false when the flags name no class.
bool MainWindow::regenerateDispatch(bool imageRun)
{
    const auto tileClass = ExactClass(state_.SizeClass4096, state_.SizeClass2048, state_.SizeClass1024);
    if (!tileClass)
        return false;
    // The 4096 writer finds its pyramid by the fields it reads itself.
    PyramidPlace place;
    if (*tileClass != TileClass::Size4096)
        place = {imageRun ? imageWorkFolder() : tilesdirr->text(), imageRun ? projdir->text() : tilesdirr->text()};
    runPyramid(*tileClass, place, PyramidWork::KmlOnly);
    return true;
}

void MainWindow::regeneratePair()
{
    state_.SingleImageMode = 1;
    const QStringList pair = ListItems(List1).mid(0, 2);
    if (pair.isEmpty()) {
        platform_.prompt.message(QStringLiteral(
            "The list of the image pair is empty, so no KML file was written again."));
        return;
    }
    QStringList roots;
    QStringList unclassed;
    for (int i = 0; i < pair.size(); ++i) {
        if (i > 0) {
            // Each image's tree is a run of its own.
            nextPublication();
            platform_.events.pump();
        }
        Check3->setChecked(false);
        Combo4->setEditText(i == 0 ? QStringLiteral("HIGH") : QStringLiteral("LOW"));
        Projectimage->setText(pair[i]);
        projdir->setText(GetProjDir(Projectimage->text()));
        // Each image by its own size, so a pair of two classes gets two writers.
        state_.SizeClass4096 = state_.SizeClass2048 = state_.SizeClass1024 = 0;
        if (refuseNonRegularImage(pair[i]) || GetImageInfo(pair[i]) == 1)
            continue;
        roots << JoinPath(projdir->text(), imagename->text() + QStringLiteral(".kml"));
        if (!regenerateDispatch(true))
            unclassed << pair[i];
    }
    for (const QString& image : unclassed)
        platform_.prompt.message(noSizeClass(QStringLiteral("the image ") + image));
    for (int i = 0; i < roots.size(); ++i) {
        platform_.events.pump();
        // Only a root that exists is handed on; the HIGH one first.
        if (QFileInfo(roots[i]).isFile())
            OpenKmlFile(platform_.shell, platform_.prompt, roots[i]);
    }
}

} // namespace zr
