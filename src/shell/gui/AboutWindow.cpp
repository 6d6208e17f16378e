/*
 * Builds the about dialog in code. The constructor creates the labels and buttons, lays them out
 * in a grid, wires the buttons, and then calls Form_Load to fill in the title and version. A click
 * on the disclaimer label is caught by an event filter and opens the home page through the shell.
 * The System Info button asks the injected SysInfoProgram for a path and starts it, or shows a
 * message when no program is found.
 */
#include "AboutWindow.h"

#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "shell/ProgramFacts.h"
#include "shell/SysInfoProgram.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace zr {

AboutWindow::AboutWindow(Prompt& prompt, Shell& shell, SysInfoProgram& sysInfo, QWidget* owner)
    : QDialog(owner), prompt_(prompt), shell_(shell), sysInfo_(sysInfo)
{
    setObjectName(QStringLiteral("frmAbout"));
    setProperty("ownWindow", true);
    setWindowTitle(QStringLiteral("About Zemora"));

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    // The icon is the current style's standard computer icon, drawn at 48 by 48 pixels.
    picIcon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    // The title is one and a half times the default size, so a 9 pt font becomes 13.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblDescription = new QLabel(
        QStringLiteral("ZMR or zemora enables you to efficiently load large set of imagery or raster maps "
                       "very quickly into google earth using Region-Based Network Links. This method has "
                       "an onRegion option, which specifies to load the Region data only when the Region "
                       "is active."),
        this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    lblDisclaimer = new QLabel(QStringLiteral("Please check our website at ") + kHomePage
                                   + QStringLiteral(" for more information."),
                               this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so the dialog filters the label's events and treats a mouse
    // release as a click.
    lblDisclaimer->installEventFilter(this);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // OK is the default button, so Enter accepts the dialog. System Info turns autoDefault off, so
    // it never takes over Enter when it has focus.
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    // The icon spans rows 0 and 1 beside the title and version; the button row spans both columns
    // in row 4.
    grid->addWidget(picIcon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(lblTitle, 0, 1);
    grid->addWidget(lblVersion, 1, 1);
    grid->addWidget(lblDescription, 2, 1);
    grid->addWidget(lblDisclaimer, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    grid->addLayout(buttons, 4, 0, 1, 2);
    // Wrapped labels need a width to work out their height from.
    for (QLabel* text : {lblDescription, lblDisclaimer})
        text->setMinimumWidth(340);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });
    // Form_Load runs last because it writes to lblVersion and lblTitle, which must already exist.
    Form_Load();
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lblDisclaimer && event->type() == QEvent::MouseButtonRelease) {
        lblDisclaimer_Click();
        // Returning true consumes the release so the label does nothing more with it; every other
        // event goes on to QDialog.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::Form_Load()
{
    lblVersion->setText(VersionText());
    lblTitle->setText(kAppTitle);
}

void AboutWindow::cmdOK_Click()
{
    accept();
}

void AboutWindow::cmdSysInfo_Click()
{
    StartSysInfo();
}

void AboutWindow::lblDisclaimer_Click()
{
    OpenInBrowser(shell_, prompt_, kHomePage);
}

void AboutWindow::StartSysInfo()
{
    const QString program = sysInfo_.locate();
    // An empty path means locate found none of the candidates.
    if (program.isEmpty()) {
        prompt_.message(kSysInfoUnavailableMessage);
        return;
    }
    // A program that will not start is passed over without a word.
    sysInfo_.start(program);
}

} // namespace zr
