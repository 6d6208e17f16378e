// Option check boxes, the pair list and the small pickers of the main window.
#include "MainWindow.h"

#include "ColorSwatch.h"
#include "platform/Dialogs.h"
#include "platform/Prompt.h"
#include "shell/ColorText.h"
#include "shell/PathHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

namespace zr {

// Wires the option check boxes, the list and picker buttons, the file menu actions and the cutting
// and KML commands to their member handlers.
void MainWindow::connectHandlers()
{
    // A check box's handler runs whenever its value changes, from code too.
    connect(Check1, &QCheckBox::toggled, this, [this] { Check1_Click(); });
    connect(Check2, &QCheckBox::toggled, this, [this] { Check2_Click(); });
    connect(Check4, &QCheckBox::toggled, this, [this] { Check4_Click(); });
    connect(Check6, &QCheckBox::toggled, this, [this] { Check6_Click(); });
    connect(Command11, &QPushButton::clicked, this, [this] { Command11_Click(); });
    connect(Command12, &QPushButton::clicked, this, [this] { Command12_Click(); });
    connect(Command13, &QPushButton::clicked, this, [this] { Command13_Click(); });
    connect(Command23, &QPushButton::clicked, this, [this] { Command23_Click(); });
    connect(Command24, &QPushButton::clicked, this, [this] { Command24_Click(); });
    connect(Command8, &QPushButton::clicked, this, [this] { Command8_Click(); });
    connect(Command10, &QPushButton::clicked, this, [this] { Command10_Click(); });
    connect(Command14, &QPushButton::clicked, this, [this] { Command14_Click(); });
    connect(Command15, &QPushButton::clicked, this, [this] { Command15_Click(); });
    connect(Command16, &QPushButton::clicked, this, [this] { Command16_Click(); });
    connect(Command17, &QPushButton::clicked, this, [this] { Command17_Click(); });
    connect(Command28, &QPushButton::clicked, this, [this] { Command28_Click(); });
    connect(Command29, &QPushButton::clicked, this, [this] { Command29_Click(); });
    connect(mnuFileOpen, &QAction::triggered, this, [this] { mnuFileOpen_Click(); });
    connect(mnuViewmenfittscreen, &QAction::triggered, this, [this] { mnuViewmenfittscreen_Click(); });
    connect(Command25, &QPushButton::clicked, this, [this] { Command25_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(Command20, &QPushButton::clicked, this, [this] { Command20_Click(); });
    connect(Command22, &QPushButton::clicked, this, [this] { Command22_Click(); });
    connect(Command9, &QPushButton::clicked, this, [this] { Command9_Click(); });
    connect(Command27, &QPushButton::clicked, this, [this] { Command27_Click(); });
    connect(Command31, &QPushButton::clicked, this, [this] { Command31_Click(); });
    connect(set_mag_env, &QPushButton::clicked, this, [this] { set_mag_env_Click(); });
    connect(mnuFileNew, &QAction::triggered, this, [this] { mnuFileNew_Click(); });
    connect(mnuFileClose, &QAction::triggered, this, [this] { mnuFileClose_Click(); });
    connect(mnuFileExit, &QAction::triggered, this, [this] { mnuFileExit_Click(); });
    connect(mnuToolsOptions, &QAction::triggered, this, [this] { mnuToolsOptions_Click(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Label25 is the transparency swatch: a left-button release on it opens the colour picker and
    // is consumed; every other event goes on to the base class.
    if (watched == Label25 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label25_Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::Check1_Click()
{
    // Disabling Text11 keeps whatever it holds; only editing is blocked.
    Text11->setEnabled(Check1->isChecked());
}

void MainWindow::Check2_Click()
{
    const bool on = Check2->isChecked();
    // Unticking empties List2 before it is disabled; ticking keeps what it has. Either way
    // Transform, Load in GoogleEarth and toolbar button 6 are turned off.
    if (!on)
        List2->clear();
    List2->setEnabled(on);
    for (QPushButton* b : {Command15, Command28, Command16, Command17})
        setAvailable(b, on);
    disableRunCommands();
}

void MainWindow::Check4_Click()
{
    if (Check4->isChecked()) {
        // Ticking forces the PNG format and locks Combo2; unticking unlocks it but leaves PNG
        // until the user picks another.
        Combo2->setEditText(QStringLiteral("PNG"));
        Combo2->setEnabled(false);
    } else {
        Combo2->setEnabled(true);
    }
}

void MainWindow::Check6_Click()
{
    // While SkipCheck6Click is non-zero a toggle, from the user or from code, changes no list or
    // button; Form_Load sets it to 0.
    if (state_.SkipCheck6Click != 0)
        return;
    if (Check6->isChecked()) {
        platform_.prompt.message(QStringLiteral(
            "Please add first the High Resolution Image then add the low resolution Image."));
        List1->setEnabled(true);
        for (QPushButton* b : {Command11, Command12, Command13})
            setAvailable(b, true);
    } else {
        // List1 and List3 are parallel, row for row, so both are emptied together.
        List1->clear();
        List3->clear();
        List1->setEnabled(false);
        for (QPushButton* b : {Command11, Command12, Command13})
            setAvailable(b, false);
    }
    disableRunCommands();
}

void MainWindow::Command11_Click()
{
    // List1 takes at most two images, the high-resolution one first; a third click, or an empty
    // Projectimage, adds nothing.
    if (List1->count() >= 2 || Projectimage->text().isEmpty())
        return;
    List1->addItem(Projectimage->text());
    // The image's folder normally goes into List3 at the same row, but only while Check6 is
    // ticked.
    addkmlpath(Projectimage->text());
    // Transform turns on exactly when the second image lands: the count goes 0 to 1 (no change),
    // then 1 to 2.
    if (List1->count() == 2)
        setAvailable(Command25, true);
}

void MainWindow::Command12_Click()
{
    const int i = List1->currentRow();
    // Only a current row that is also selected is removed, from List1 and from the same row of
    // List3.
    if (i >= 0 && List1->currentItem() && List1->currentItem()->isSelected()) {
        // The folder list follows the pair list; guard a list out of step.
        if (i < List3->count())
            delete List3->takeItem(i);
        delete List1->takeItem(i);
    }
    // Run commands go off only once List1 is empty; removing one of two images leaves them as they
    // were.
    if (List1->count() == 0)
        disableRunCommands();
}

void MainWindow::Command13_Click()
{
    List1->clear();
    List3->clear();
    disableRunCommands();
}

void MainWindow::Command23_Click()
{
    // Linux executables carry no extension, so the filter offers every file.
    const QString file = platform_.dialogs.openFile(
        {QStringLiteral("Select the path to Google Earth Executable"),
         QStringLiteral("Google Earth Executable (GoogleEarth.exe)|*"), QString(), QString()});
    // An empty result leaves pathtogoogle as it was.
    if (!file.isEmpty())
        pathtogoogle->setText(file);
}

void MainWindow::Command24_Click()
{
    const QString folder = platform_.dialogs.browseFolder(QStringLiteral("Path to the output kml file"));
    if (!folder.isEmpty())
        kmlpath->setText(folder);
}

// The project folder as a reference with forward slashes; nothing reads it.
void MainWindow::Command8_Click()
{
    // The copy is changed, not projdir: "C:\proj\a" stays there and "C:/proj/a" goes to
    // projdirref.
    projdirref->setText(QString(projdir->text()).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

void MainWindow::Label25_Click()
{
    // The picker opens on the swatch's current colour.
    const auto chosen = platform_.dialogs.chooseColor(SwatchColor(Label25));
    // A cancelled dialog leaves the colour as it was.
    if (!chosen)
        return;
    setTransparencyColor(*chosen);
}

void MainWindow::setTransparencyColor(uint32_t color)
{
    SetSwatchColor(Label25, color);
    Label26->setText(TransparentRgbText(color));
}

QString MainWindow::GetProjDir(const QString& path)
{
    // A path SplitProjDir cannot split changes no field and yields an empty string; otherwise
    // kmlpath gets the folder and imagename the file's name, and the folder is returned.
    const auto parts = SplitProjDir(path);
    if (!parts)
        return QString();
    kmlpath->setText(parts->folder);
    imagename->setText(parts->imageName);
    return parts->folder;
}

void MainWindow::addkmlpath(const QString& path)
{
    // A path without a folder part changes nothing, List3 included.
    const auto folder = FolderOf(path);
    if (!folder)
        return;
    // With Check6 unticked there is no pair, so List3 is emptied rather than extended.
    if (Check6->isChecked())
        List3->addItem(*folder);
    else
        List3->clear();
}

QStringList ListItems(const QListWidget* list)
{
    // An empty list gives an empty QStringList.
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

int MainWindow::Searchlist(const QString& name) const
{
    // The zr:: qualifier is needed: unqualified, the name would find this member first and hide
    // the free function that searches Transplist's texts.
    return zr::Searchlist(ListItems(Transplist), name);
}

} // namespace zr
