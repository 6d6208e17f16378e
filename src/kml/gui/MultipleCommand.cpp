// Multiple: every folder of the folder list gets its own super-overlay, and
// one master KML joins them.
#include "shell/gui/MainWindow.h"
#include "ProjectKmlWindow.h"

#include "kml/MasterKml.h"
#include "platform/EventPump.h"
#include "platform/FileSystem.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "shell/RunError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <utility>

namespace zr {

void MainWindow::Command19_Click()
{
    RunScope scope(*this);
    runGuarded([this] {
        // No folder's own root is opened; the master is, when asked.
        const bool openMaster = Check3->isChecked();
        const auto restoreCheck3 = qScopeGuard([this, openMaster] { Check3->setChecked(openMaster); });
        // Checking a folder points the output folder at it; the master goes
        // where the user sees it when the run starts.
        const QString outputFolder = kmlpath->text();
        const auto restoreOutput = qScopeGuard([this, outputFolder] { kmlpath->setText(outputFolder); });
        // A folder whose cut failed is named once, at the end, with the others left out.
        const bool outerReports = std::exchange(outerRunReports_, true);
        const auto restoreReports = qScopeGuard([this, outerReports] { outerRunReports_ = outerReports; });
        // The master goes down with the folders' roots while their files
        // take their places.
        const QString master = MasterKmlPath(outputFolder, projname->text());
        // Each folder the master does not link, and why: left out, or kept
        // as an earlier run made it (told where the run's failure is told).
        QStringList leftOut, keptFolders;
        // Nothing is cut under a master that stands.
        const std::optional<Publication::RootNotDown> masterStands = publication().addRoot(master);
        if (masterStands)
            leftOut << AsSentence(QStringLiteral("No folder was cut, since ") + masterStands->text());
        ProjectBounds all;
        std::vector<MasterLink> links;
        const int count = List2->count();
        for (int i = 0; i < count && i < List2->count() && !masterStands; ++i) {
            const QString folder = List2->item(i)->text();
            tilescount->setText(QString::number(i));
            Check3->setChecked(false);
            // A folder is classed by its own images, never by the previous folder's.
            state_.SizeClass4096 = state_.SizeClass2048 = state_.SizeClass1024 = 0;
            // A folder left out makes the run a failed one: what it replaced
            // goes back, and it replaces nothing more.
            if (getdirinfo(folder) != 1) {
                failRun();
                leftOut << folder + QStringLiteral(": the folder was refused.");
                continue;
            }
            const auto tileClass = ExactClass(state_.SizeClass4096, state_.SizeClass2048, state_.SizeClass1024);
            if (!tileClass) {
                failRun();
                leftOut << folder + QStringLiteral(": its images are not squares of 1024, 2048 or 4096 pixels.");
                continue;
            }
            const TreeOutcome tree = runPyramid(*tileClass, {folder, folder, CutScope::ListedFolder},
                                                state_.KmlOnlyMode == 1 ? PyramidWork::KmlOnly : PyramidWork::CutThenKml);
            // Half a tree is not linked as if it were whole.
            if (!tree.failure.isEmpty()) {
                failRun();
                leftOut << AsSentence(folder + QStringLiteral(": ") + tree.failure);
                continue;
            }
            if (tree.withheld) {
                keptFolders << folder
                        + QStringLiteral(": the run had failed, so its KML files were not written over the earlier "
                                         "ones, which were kept.");
                continue;
            }
            if (!tree.written()) {
                failRun();
                leftOut << folder + QStringLiteral(": its KML files were not written.");
                continue;
            }
            all.add(StoredProjectBounds(state_));
            links.push_back({i, folder});
        }
        Check3->setChecked(openMaster);

        // The folders told below: one is named as one.
        const auto oneFolder = [&] { return leftOut.size() + keptFolders.size() == 1; };
        const auto tell = [&](const QString& status, const QString& header) {
            setStatus(status);
            const QString earlier = publication().earlierResultText().trimmed();
            earlierTold_ = earlier;
            platform_.prompt.message(header + QLatin1Char('\n') + (leftOut + keptFolders).join(QLatin1Char('\n'))
                                     + (earlier.isEmpty() ? QString() : QLatin1Char('\n') + earlier));
        };
        // A failed run keeps an earlier master as it was; a failure told
        // where it happened is not told again.
        const QString notWritten =
            QStringLiteral("Project files were not written: the run failed, and the earlier result was kept...");
        if (links.empty()) {
            failRun();
            if (leftOut.isEmpty()) {
                setStatus(notWritten);
                return;
            }
            tell(keptFolders.isEmpty() ? QStringLiteral("...") : notWritten,
                 count == 1 ? QStringLiteral("The folder got no KML files of this run, so no master KML file was written:")
                            : QStringLiteral("No folder got KML files of this run, so no master KML file was written:"));
            return;
        }
        if (!DirExists(outputFolder))
            throw RunError(kErrPathNotFound,
                           QStringLiteral("Path not found: the output KML folder \"%1\" does not exist, so the "
                                          "master KML file was not written")
                               .arg(outputFolder));
        QString error;
        const bool high = Combo4->currentText() == QLatin1String("HIGH");
        const QString hidden = publication().stage(master);
        if (!WriteTextLinesDirect(hidden, MasterKmlLines(projname->text(), all, high, links), &error)) {
            publication().discard(hidden);
            throw RunError(kErrFileAccess, QStringLiteral("Path/File access error: %1: %2").arg(master, error));
        }
        const Publication::Placed placed = publication().place(hidden, master);
        if (placed.error)
            throw RunError(kErrFileAccess, QStringLiteral("Path/File access error: %1").arg(*placed.error));
        if (placed.withheld) {
            if (leftOut.isEmpty()) {
                setStatus(notWritten);
                return;
            }
            tell(notWritten, QStringLiteral("The run failed, so the master KML file %1 was not written over the "
                                            "earlier one, which was kept. %2")
                                 .arg(master, oneFolder() ? QStringLiteral("This folder is not linked as this run would "
                                                                           "have linked it:")
                                                          : QStringLiteral("These folders are not linked as this run "
                                                                           "would have linked them:")));
            return;
        }
        state_.ResultKmlPath = master;

        if (leftOut.isEmpty() && keptFolders.isEmpty()) {
            setStatus(QStringLiteral("Project files was written successfully..."));
            platform_.events.pump();
        } else {
            platform_.events.pump();
            tell(QStringLiteral("Project files were written without some folders..."),
                 QStringLiteral("The master KML file %1 was written without %2:")
                     .arg(master, oneFolder() ? QStringLiteral("this folder") : QStringLiteral("these folders")));
        }
        if (openMaster)
            OpenKmlFile(platform_.shell, platform_.prompt, master);
    });
}

} // namespace zr
