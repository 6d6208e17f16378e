// File > Close: the one reset of the project to a clean window.
#include "MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zr {

// Resets the window to an empty project: the three lists are emptied, the path and size labels
// blanked, the project name set to "Default", the combos put back to their starting text, and the
// run state zeroed; mnuFileNew_Click uses it as its whole reset.
void MainWindow::mnuFileClose_Click()
{
    List2->clear();
    List1->clear();
    List3->clear();

    Check2->setChecked(false);
    Check5->setChecked(false);

    tilesdirr->setText(QString());
    Projectimage->setText(QString());
    projname->setText(QStringLiteral("Default"));
    for (QLabel* l : {Projectfilename, projdir, kmlpath, Largeimage, Label1, Label2, Label3, Label4})
        l->setText(QString());

    setStatus(QStringLiteral("Status..."));

    state_.PartialEdgeFlag = QStringLiteral("0");
    state_.LargeImageMode = 0;

    Combo1->setEditText(QStringLiteral("256x256"));
    setTransparencyColor(0);
    Combo5->setEditText(QStringLiteral("100"));
    Combo4->setEditText(QStringLiteral("LOW"));

    Check4->setChecked(false);

    setAvailable(Command26, false);

    // These run-state fields go back to 0 here, and again in the full state reset below.
    state_.SkipCheck6Click = 0;
    state_.TilesDirMode = 0;
    state_.MultiDirMode = 0;
    state_.LargeImageFlag = 0;
    // The folders' images the user chose to leave out go with the folders.
    leftOut_.clear();

    setAvailable(Command25, false);
    setAvailable(Command29, true);
    setAvailable(Command30, false);
    setAvailable(toolbarButton(6), false);

    // Re-enables the controls and toolbar buttons that a run may have left disabled, so a new
    // project starts with all of them usable.
    for (QWidget* w : std::initializer_list<QWidget*>{Check6, Check2, Check4, Combo2, Check3, Check1,
                                                      Command14, Command10, Command29})
        setAvailable(w, true);
    setAvailable(toolbarButton(9), true);
    setAvailable(mnuToolsOptions, true);
    setAvailable(toolbarButton(12), true);
    // Check6 is kept; its buttons follow it, so that a pair can be built
    // again after a run locked them.
    for (QPushButton* b : {Command11, Command12, Command13})
        setAvailable(b, Check6->isChecked());

    // Fourteen path, href and name strings of the size levels and slice groups are reached through
    // pointers, so a single loop clears them all.
    for (QString* s : {&state_.Level4096Path, &state_.Level2048Path, &state_.Level1024Path,
                       &state_.Sgroup1Path, &state_.Sgroup2Path, &state_.Level2048Href,
                       &state_.Level1024Href, &state_.Sgroup1Href, &state_.Sgroup2Href,
                       &state_.Level4096Name, &state_.Level2048Name, &state_.Level1024Name,
                       &state_.SlicePattern, &state_.ResultKmlPath})
        s->clear();
    state_.PartialEdgeFlag = QStringLiteral("0");

    // Sizes, size classes and every mode flag go back to 0, so nothing from the closed project's
    // run carries into the next.
    state_.PieceSize = 0;
    state_.SliceSize = 0;
    state_.TilesDirMode = 0;
    state_.MultiDirMode = 0;
    state_.LargeImageFlag = 0;
    state_.SizeClass4096 = 0;
    state_.SizeClass2048 = 0;
    state_.SizeClass1024 = 0;
    state_.KmlOnlyMode = 0;
    state_.SingleImageMode = 0;
    state_.LargeImageMode = 0;
}

void MainWindow::mnuFileNew_Click()
{
    // New has no separate reset: a new project is the state Close leaves.
    mnuFileClose_Click();
}

} // namespace zr
