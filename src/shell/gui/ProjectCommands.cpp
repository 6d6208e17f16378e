// Project files: Save Project, Save Project As and Open Project.
#include "MainWindow.h"

#include "ColorSwatch.h"
#include "kml/gui/ProjectKmlWindow.h"
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Prompt.h"
#include "platform/TextFile.h"
#include "shell/ProjectFile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zr {

namespace {

const QString kProjectFilter = QStringLiteral("ZMR Project Files (*.zmr)|*.zmr");

// Open Project lists only *.zmr files, so a name typed without that
// extension ("proj2048", "survey.v2") is given it; the question about an
// existing file is then asked of the name that is written.
QString WithProjectExtension(QString target)
{
    if (target.endsWith(QLatin1String(".zmr"), Qt::CaseInsensitive))
        return target;
    while (target.endsWith(QLatin1Char('.')))
        target.chop(1);
    return target + QStringLiteral(".zmr");
}

int value(const QCheckBox* box)
{
    return box->isChecked() ? 1 : 0;
}

ProjectFileData projectFileData(MainWindow& w)
{
    ProjectFileData d;
    d.Projectimage = w.Projectimage->text();
    d.Check5 = value(w.Check5);
    d.Check2 = value(w.Check2);
    d.tilesdirr = w.tilesdirr->text();
    d.List2 = ListItems(w.List2);
    d.pathtogoogle = w.pathtogoogle->text();
    d.kmlpath = w.kmlpath->text();
    d.Check3 = value(w.Check3);
    d.Text11 = w.Text11->text();
    d.projname = w.projname->text();
    d.Label1 = w.Label1->text();
    d.Label2 = w.Label2->text();
    d.Label3 = w.Label3->text();
    d.Label4 = w.Label4->text();
    d.Combo1 = w.Combo1->currentText();
    d.Combo2 = w.Combo2->currentText();
    d.Check4 = value(w.Check4);
    d.Label25 = SwatchColor(w.Label25);
    d.Combo4 = w.Combo4->currentText();
    d.projdir = w.projdir->text();
    d.imagename = w.imagename->text();
    d.Level4096Path = w.state().Level4096Path;
    d.Check1 = value(w.Check1);
    d.Check6 = value(w.Check6);
    d.List1 = ListItems(w.List1);
    d.List3 = ListItems(w.List3);
    d.Combo5 = w.Combo5->currentText();
    d.Largeimage = w.Largeimage->text();
    return d;
}

// Each item of a comma-terminated folder list arms Transform.
void addFolders(MainWindow& w, const ListLine& line)
{
    for (const QString& item : line.items) {
        w.List2->addItem(item);
        if (line.commaTerminated)
            w.setAvailable(w.Command25, true);
    }
}

// The file's values in the order of its lines: a check box set from here
// runs its handler, so the format comes before the transparency switch and
// the pair switch before the pair lists.
void applyProjectFile(MainWindow& w, const ProjectRead& read)
{
    const ProjectFileData& d = read.data;
    for (int k = 0; k < read.lines.size(); ++k) {
        const QString& raw = read.lines[k];
        const QString t = ProjectLineText(raw);
        switch (k) {
        case 2: w.Projectimage->setText(t); break;
        case 3: w.Check5->setChecked(d.Check5 == 1); break;
        case 4: w.Check2->setChecked(d.Check2 == 1); break;
        case 5: w.tilesdirr->setText(t); break;
        default: break;
        }
        if (!w.tilesdirr->text().isEmpty())
            w.setAvailable(w.Command25, true);
        switch (k) {
        case 6: {
            const ListLine list = ReadListLine(raw);
            if (list.items.isEmpty())
                w.List2->clear();
            addFolders(w, list);
            break;
        }
        case 7: w.pathtogoogle->setText(t); break;
        case 8: w.kmlpath->setText(t); break;
        case 9: w.Check3->setChecked(d.Check3 == 1); break;
        case 10: w.Text11->setText(t); break;
        case 11: w.projname->setText(t); break;
        case 12: w.Label1->setText(t); break;
        case 13: w.Label2->setText(t); break;
        case 14: w.Label3->setText(t); break;
        case 15: w.Label4->setText(t); break;
        case 16: w.Combo1->setEditText(t); break;
        case 17: w.Combo2->setEditText(t); break;
        case 18: w.Check4->setChecked(d.Check4 == 1); break;
        case 19: w.setTransparencyColor(d.Label25); break;
        case 20: w.Combo4->setEditText(t); break;
        case 21: w.projdir->setText(t); break;
        case 22: w.Projectimage->setText(t); break;
        case 23: w.imagename->setText(t); break;
        case 24: w.state().Level4096Path = t; break;
        case 25: w.Check1->setChecked(d.Check1 == 1); break;
        case 26: w.Check6->setChecked(d.Check6 == 1); break;
        // The pair lists as the whole file leaves them, in step.
        case 27:
            w.List1->clear();
            w.List1->addItems(d.List1);
            break;
        case 28:
            w.List3->clear();
            w.List3->addItems(d.List3);
            break;
        case 29: w.Combo5->setEditText(t); break;
        case 30: w.Largeimage->setText(t); break;
        default: break;
        }
    }
}

// Calls back whenever the watched control is enabled or disabled.
class OnEnabledChange : public QObject {
public:
    OnEnabledChange(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            changed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

} // namespace

void MainWindow::connectProjectCommands()
{
    connect(menopenproj, &QAction::triggered, this, [this] { menopenproj_Click(); });
    connect(mnuFileSave, &QAction::triggered, this, [this] { mnuFileSave_Click(); });
    connect(mnuFileSaveAs, &QAction::triggered, this, [this] { mnuFileSaveAs_Click(); });
    connect(Command19, &QPushButton::clicked, this, [this] { Command19_Click(); });
    connect(Command26, &QPushButton::clicked, this, [this] { Command26_Click(); });
    connect(Command30, &QPushButton::clicked, this, [this] { Command30_Click(); });
    // Re-Generate follows the project's pyramid on disk: Transform is armed
    // or disarmed whenever the input changes, and a run ends in a pyramid.
    Command25->installEventFilter(new OnEnabledChange(this, [this] { refreshRegenerate(); }));
    connect(Command25, &QPushButton::clicked, this, [this] { refreshRegenerate(); });
}

void MainWindow::mnuFileSave_Click()
{
    dosave->setText(QStringLiteral("1"));
    mnuFileSaveAs_Click();
}

void MainWindow::mnuFileSaveAs_Click()
{
    runGuarded([this] {
        const ProjectFileData data = projectFileData(*this);
        if (const auto refusal = ProjectFileRefusal(data)) {
            dosave->setText(QStringLiteral("0"));
            platform_.prompt.message(*refusal, PromptIcon::Exclamation);
            return;
        }
        QString initialDir;
        if (!projdir->text().isEmpty())
            initialDir = projdir->text();
        if (!tilesdirr->text().isEmpty())
            initialDir = tilesdirr->text();

        QString target;
        if (!Projectfilename->text().isEmpty() && dosave->text() == QLatin1String("1")) {
            target = Projectfilename->text();
        } else {
            target = platform_.dialogs.saveFile(
                {QStringLiteral("Save As"), kProjectFilter, initialDir, QStringLiteral("Myproject.zmr")});
            if (target.isEmpty()) {
                dosave->setText(QStringLiteral("0"));
                return;
            }
            target = WithProjectExtension(target);
            if (QFileInfo::exists(target)) {
                const PromptAnswer answer = platform_.prompt.show(
                    {QStringLiteral("The Target Project already Exists. Do you want to overwrite ?"),
                     QStringLiteral("ZMR Project already Exists"), PromptButtons::YesNoDefaultNo,
                     PromptIcon::Critical});
                if (answer != PromptAnswer::Yes) {
                    dosave->setText(QStringLiteral("0"));
                    return;
                }
            }
        }

        // Written beside the target and renamed over it only when complete,
        // so a failed save leaves the previous file as it was.
        QString error;
        if (!WriteTextLines(target, ProjectFileLines(data), &error)) {
            dosave->setText(QStringLiteral("0"));
            platform_.prompt.message(QStringLiteral("The project file %1 could not be saved: %2. Any earlier "
                                                    "file of that name is unchanged.")
                                         .arg(target, error),
                                     PromptIcon::Critical);
            return;
        }
        Projectfilename->setText(target);
        setStatus(QStringLiteral("Project file ") + target + QStringLiteral(" was saved!"));
        dosave->setText(QStringLiteral("0"));
        platform_.events.pump();
    });
}

void MainWindow::menopenproj_Click()
{
    runGuarded([this] {
        // The current project stays until a file has been chosen.
        const QString file = platform_.dialogs.openFile({QStringLiteral("Open"), kProjectFilter, QString(), QString()});
        if (file.isEmpty())
            return;
        const ProjectRead read = ReadProjectFile(file);
        mnuFileClose_Click();
        if (!read.ok()) {
            // Nothing of a file that cannot be read whole is kept.
            StandardErrorHandler(read.errorNumber, ProjectLoadFailure(file, read));
            return;
        }

        Projectfilename->setText(file);
        state_.KmlOnlyMode = 0;
        List3->clear();
        List1->clear();
        List2->clear();
        applyProjectFile(*this, read);

        const bool folderList = Check2->isChecked();
        if (!folderList) {
            List2->clear();
            List2->setEnabled(false);
        } else {
            Projectimage->setText(QString());
            tilesdirr->setText(QString());
            List2->setEnabled(true);
        }
        for (QPushButton* b : {Command15, Command28, Command16, Command17})
            setAvailable(b, folderList);
        const bool pair = Check6->isChecked();
        if (!pair) {
            List1->clear();
            List3->clear();
        }
        List1->setEnabled(pair);
        for (QPushButton* b : {Command11, Command12, Command13})
            setAvailable(b, pair);

        // The image or folder is opened again without asking for it.
        inputOpened_ = true;
        if (!Projectimage->text().isEmpty() && !folderList) {
            setAvailable(Command25, true);
            state_.ProjectLoadPending = 1;
            mnuFileOpen_Click();
        } else if (!folderList && !tilesdirr->text().isEmpty()) {
            state_.ProjectLoadPending = 1;
            Command14_Click();
        }
        state_.ProjectLoadPending = 0;
        // The opener leaves a pair to the pair list, which is complete.
        if (pair && List1->count() == 2)
            setAvailable(Command25, true);

        const ProjectKml result = ProjectKmlPath(ProjectKmlFieldsOf(*this));
        state_.ResultKmlPath = result.path;
        if (result.exists) {
            setAvailable(Command26, true);
            setAvailable(toolbarButton(6), true);
        }
        refreshRegenerate();

        // An opener that refused the image or folder has closed the project
        // and said why; that is no successful load.
        if (Projectfilename->text() != file)
            return;
        // One that failed without closing it (its message has been shown) is none either.
        if (!inputOpened_) {
            setStatus(QStringLiteral("Project file ") + file
                      + QStringLiteral(" was not loaded completely: its image or folder could not be opened!"));
            platform_.events.pump();
            return;
        }
        setStatus(QStringLiteral("Project file ") + file + QStringLiteral(" was loaded successfully!"));
        platform_.events.pump();
    });
}

} // namespace zr
