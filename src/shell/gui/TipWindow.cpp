/*
 * A modeless "Tip of the Day" dialog that shows one random line of a tip text file kept in the
 * program folder. ShowTipAtStartup creates it, owned by the main window and deleted when closed,
 * then calls Form_Load, which reads the start-up flag from the settings store and either closes
 * the window at once or loads the tips and shows one. Next Tip picks another random line, the
 * check box writes "1" or "0" back under the same key, and OK closes. TipList holds the lines and
 * TipIndex points into it counting from 1.
 */
#include "TipWindow.h"

#include "platform/NumberText.h"
#include "platform/SettingsStore.h"
#include "platform/TextFile.h"
#include "shell/ProgramFacts.h"
#include "shell/PathHelpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace zr {

QString TipSettingsApp()
{
    // Only the file name is used, so the settings are found again wherever the executable is run
    // from.
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

TipWindow::TipWindow(SettingsStore& settings, const QString& programDir, QWidget* owner)
    : QDialog(owner), settings_(settings), programDir_(programDir),
      random_(quint32(QDateTime::currentMSecsSinceEpoch()))
{
    setObjectName(QStringLiteral("frmTip"));
    setProperty("ownWindow", true);
    setWindowTitle(QStringLiteral("Tip of the Day"));

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    Label1 = new QLabel(QStringLiteral("Did you know..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    lblTipText = new QLabel(this);
    lblTipText->setObjectName(QStringLiteral("lblTipText"));
    lblTipText->setWordWrap(true);
    lblTipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTipText->setMinimumSize(300, 90);
    chkLoadTipsAtStartup = new QCheckBox(QStringLiteral("&Show Tips at Startup"), this);
    chkLoadTipsAtStartup->setObjectName(QStringLiteral("chkLoadTipsAtStartup"));
    cmdNextTip = new QPushButton(QStringLiteral("&Next Tip"), this);
    cmdNextTip->setObjectName(QStringLiteral("cmdNextTip"));
    // With auto-default off, focusing Next Tip does not make it the default, so Enter keeps going
    // to OK.
    cmdNextTip->setAutoDefault(false);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Picture1, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(Label1, 0, 1);
    grid->addWidget(lblTipText, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkLoadTipsAtStartup);
    buttons->addStretch();
    buttons->addWidget(cmdNextTip);
    buttons->addWidget(cmdOK);
    grid->addLayout(buttons, 2, 0, 1, 2);

    // toggled is emitted for changes made in code as well, so the setChecked(true) in Form_Load
    // saves "1" again.
    connect(chkLoadTipsAtStartup, &QCheckBox::toggled, this, [this] { chkLoadTipsAtStartup_Click(); });
    connect(cmdNextTip, &QPushButton::clicked, this, [this] { cmdNextTip_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

bool TipWindow::Form_Load()
{
    // A missing key reads as "1", so tips show until the user turns them off; any value
    // ParseNumber reads as 0 stops them.
    const QString stored =
        settings_.value(TipSettingsApp(), kTipSection, kTipStartupKey, QStringLiteral("1"));
    if (ParseNumber(stored) == 0.0) {
        close();
        return false;
    }
    chkLoadTipsAtStartup->setChecked(true);
    // When no case-insensitive match is found, the exact name joined to the folder is passed on,
    // so LoadTips still gets a path to test.
    const QString found = FindFileNoCase(programDir_, kTipFileName);
    if (!LoadTips(found.isEmpty() ? JoinPath(programDir_, kTipFileName) : found)) {
        // The not-found text is phrased as a tip, so it answers the bold "Did you know..."
        // heading.
        lblTipText->setText(QStringLiteral("That the ") + kTipFileName
                            + QStringLiteral(" file was not found? \r\n\r\nCreate a text file named ")
                            + kTipFileName
                            + QStringLiteral(" using NotePad with 1 tip per line. Then place it in the "
                                             "same directory as the application. "));
    }
    return true;
}

void TipWindow::chkLoadTipsAtStartup_Click()
{
    settings_.save(TipSettingsApp(), kTipSection, kTipStartupKey,
                   chkLoadTipsAtStartup->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TipWindow::cmdNextTip_Click()
{
    ShowRandomTip();
}

void TipWindow::cmdOK_Click()
{
    close();
}

bool TipWindow::LoadTips(const QString& file)
{
    // An empty path, or one that is not a regular file, returns false with TipList unchanged.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    const auto lines = ReadTextLines(file);
    if (!lines)
        return false;
    // Lines are appended, so a second load adds to the tips already held.
    TipList << *lines;
    ShowRandomTip();
    return true;
}

void TipWindow::ShowRandomTip()
{
    // generateDouble lies in [0, 1), so with 4 tips 0.99 gives int(4.96) = 4 and 0.1 gives
    // int(1.4) = 1: TipIndex runs from 1 to the list size and never past it.
    TipIndex = int(random_.generateDouble() * TipList.size() + 1);
    DisplayCurrentTip();
}

void TipWindow::DisplayCurrentTip()
{
    // With no tips TipIndex would still be 1, and at(0) would be out of range.
    if (TipList.isEmpty())
        return;
    lblTipText->setText(TipList.at(TipIndex - 1));
}

TipWindow* ShowTipAtStartup(QWidget& owner, const Platform& platform)
{
    auto* tip = new TipWindow(platform.settings, platform.programDir, &owner);
    // The window deletes itself however it closes: OK, the title bar, or Form_Load.
    tip->setAttribute(Qt::WA_DeleteOnClose);
    if (!tip->Form_Load())
        return nullptr; // closed itself, and deleted on close
    // Not modal, so the main window stays usable while the tip is shown.
    tip->setModal(false);
    tip->show();
    return tip;
}

} // namespace zr
