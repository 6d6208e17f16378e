// "Make KML" for the three tile classes: the main window's side of a run.
#include "shell/gui/MainWindow.h"

#include "imagery/GeoTiffWorldFile.h"
#include "kml/KmlProjectState.h"
#include "kml/SuperOverlayWriter.h"
#include "platform/EventPump.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace zr {

// Each of the three "Make KML" buttons passes only its tile class: this one 1024, Command27 2048,
// and Command9 4096.
void MainWindow::Command31_Click()
{
    runKmlWriter(TileClass::Size1024);
}

void MainWindow::Command27_Click()
{
    runKmlWriter(TileClass::Size2048);
}

void MainWindow::Command9_Click()
{
    runKmlWriter(TileClass::Size4096);
}

// Copies the window's fields and the project state into a request, so the writer reads nothing
// from the window during the run. levelPath follows the class: a Size2048 run gets Level2048Path.
KmlRunRequest MainWindow::kmlRunRequest(TileClass tileClass) const
{
    KmlRunRequest request;
    request.tileClass = tileClass;
    request.SingleImageMode = state_.SingleImageMode;
    request.projdir = projdir->text();
    request.imagename = imagename->text();
    request.Projectimage = Projectimage->text();
    request.tilesdirr = tilesdirr->text();
    request.projname = projname->text();
    request.Check2 = Check2->isChecked();
    request.tilescount = tilescount->text();
    request.List2 = ListItems(List2);
    switch (tileClass) {
    case TileClass::Size1024: request.levelPath = state_.Level1024Path; break;
    case TileClass::Size2048: request.levelPath = state_.Level2048Path; break;
    case TileClass::Size4096: request.levelPath = state_.Level4096Path; break;
    }
    // The folder File1 shows at the start: a single-image run of the 1024 or 2048 class handles
    // the project image only when File1 lists a tile there.
    request.fileListFolder = file1Path_;
    request.leftOut = leftOutImages();
    request.Check1 = Check1->isChecked();
    request.Text11 = Text11->text();
    request.Combo4 = Combo4->currentText();
    request.Check3 = Check3->isChecked();
    return request;
}

// The returned root is set only when the writer reports every file written. withheld is copied
// either way, so the caller can tell kept earlier files from a run that wrote nothing.
MainWindow::TreeOutcome MainWindow::runKmlWriter(TileClass tileClass)
{
    TreeOutcome written;
    RunScope scope(*this);
    // Once its root is down, a close lets the tree finish.
    const Publication::Tree tree(publication());
    runGuarded([this, tileClass, &written] {
        const KmlRunRequest request = kmlRunRequest(tileClass);

        KmlRunHooks hooks;
        hooks.status = [this](const QString& text) { setStatus(text); };
        hooks.yield = [this] { platform_.events.pump(); };
        // Runs listgeo in the program's folder to make a GeoTIFF's missing .tfw; the writer calls
        // this at most once per tile.
        hooks.makeWorldFile = [this](const QString& folder, const QString& fileName) {
            RunListgeo(platform_.processes, platform_.programDir, folder, fileName);
        };
        // The run's publication says whether a close stops the writer: not
        // once the tree's files have begun to take their places.
        hooks.publication = &publication();
        const KmlWriteResult result = WriteSuperOverlay(request, hooks);
        stopPoint();

        // An empty fileListFolder leaves File1 where it was.
        if (!result.fileListFolder.isEmpty())
            pointFile1At(result.fileListFolder);
        StoreKmlRun(result, state_);
        setStatus(result.statusText);
        for (const QString& message : result.messages)
            platform_.prompt.message(message);
        if (result.written)
            written.root = result.rootPath;
        written.withheld = result.withheld;
        // The writer sets openRoot only when Check3 was ticked and the root was written.
        if (result.openRoot)
            OpenKmlFile(platform_.shell, platform_.prompt, result.rootPath);
    });
    return written;
}

} // namespace zr
