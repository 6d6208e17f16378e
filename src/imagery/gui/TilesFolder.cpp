// Choosing a tiles folder and the folder-list buttons.
#include "shell/gui/MainWindow.h"

#include "imagery/FolderListing.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Prompt.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zr {

// Forgets the single-image input, so a chosen folder and a single image are not held at the same
// time.
void MainWindow::clearSingleImage()
{
    Projectimage->setText(QString());
    List1->clear();
    Check6->setChecked(false);
    projdir->setText(QString());
    imagename->setText(QString());
    state_.SizeClass1024 = 0;
    state_.SizeClass2048 = 0;
    state_.SizeClass4096 = 0;
    state_.PartialEdgeFlag = QStringLiteral("0");
    Largeimage->setText(QString());
}

void MainWindow::Command14_Click()
{
    inputOpened_ = false;
    runGuarded([this] {
        // The dialog comes first: cancelling it changes nothing, not even
        // the status text.
        const bool handedOver = state_.ProjectLoadPending != 0;
        QString path;
        if (!handedOver) {
            path = platform_.dialogs.browseFolder(QStringLiteral("Choose Image Folder"));
            if (path.isEmpty())
                return;
        }
        // Run commands go off before the checks, so a refused folder leaves them off; success
        // turns Command25 back on.
        disableRunCommands();
        setStatus(QStringLiteral("Please Wait..."));
        platform_.events.pump();

        if (handedOver) {
            state_.ProjectLoadPending = 0;
            path = tilesdirr->text();
        } else {
            tilesdirr->setText(path);
        }
        // Level4096Path and kmlpath take the folder before any check. A refusal clears kmlpath and
        // tilesdirr only.
        state_.Level4096Path = path;
        kmlpath->setText(path);
        clearSingleImage();
        // Only an empty handed-over folder can stop here.
        if (path.isEmpty())
            return;

        // With Check2 ticked the folder is taken without getdirinfo's checks and marked as opened;
        // unticked, getdirinfo must return 1.
        inputOpened_ = Check2->isChecked();
        if (!Check2->isChecked()) {
            if (getdirinfo(tilesdirr->text()) == 1) {
                setAvailable(Command25, true);
                inputOpened_ = true;
            } else {
                tilesdirr->setText(QString());
                kmlpath->setText(QString());
                disableRunCommands();
                mnuFileClose_Click();
            }
        }
        setStatus(QStringLiteral("Status ..."));
        platform_.events.pump();
    });
}

void MainWindow::Command15_Click()
{
    runGuarded([this] {
        // A refusal clears the folder fields and turns the run commands off, without closing the
        // input.
        if (getdirinfo(tilesdirr->text()) != 1) {
            tilesdirr->setText(QString());
            kmlpath->setText(QString());
            disableRunCommands();
            return;
        }
        const QString folder = tilesdirr->text();
        if (!folder.isEmpty()) {
            for (int i = 0; i < List2->count(); ++i) {
                // Duplicates are found by exact text, so two spellings of the same folder are both
                // added.
                if (List2->item(i)->text() == folder) {
                    platform_.prompt.message(QStringLiteral("This folder already exists in the list"));
                    return;
                }
            }
            List2->addItem(folder);
        }
        setAvailable(Command25, true);
    });
}

void MainWindow::Command16_Click()
{
    QListWidgetItem* item = List2->currentItem();
    // Only a selected current item is removed. An empty list then disables Command26, toolbar
    // button 6 and Command25.
    if (item && item->isSelected())
        delete List2->takeItem(List2->row(item));
    if (List2->count() == 0) {
        setAvailable(Command26, false);
        setAvailable(toolbarButton(6), false);
        setAvailable(Command25, false);
    }
}

void MainWindow::Command17_Click()
{
    List2->clear();
    disableRunCommands();
}

void MainWindow::Command28_Click()
{
    runGuarded([this] {
        // Each listed subfolder is checked by getdirinfo, which can prompt for each one, and
        // tilesdirr is left showing the last one tried. Accepted subfolders are appended with no
        // duplicate check.
        const QStringList subfolders = ListSubfolders(tilesdirr->text());
        if (tilesdirr->text().isEmpty() || subfolders.isEmpty())
            return;
        int added = 0;
        for (const QString& sub : subfolders) {
            tilesdirr->setText(sub);
            if (getdirinfo(sub) == 1) {
                List2->addItem(sub);
                ++added;
            }
        }
        if (added > 0)
            setAvailable(Command25, true);
    });
}

} // namespace zr
