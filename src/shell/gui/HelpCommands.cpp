// Help menu, edit keystrokes and the about box of the main window.
#include "MainWindow.h"

#include "AboutWindow.h"
#include "platform/Dialogs.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"
#include "shell/PathHelpers.h"
#include "shell/ProgramFacts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopedValueRollback>

namespace zr {

// Each action and button calls its member handler through a lambda; besides the help and edit
// menus, the GDI buttons Command21, Command5, Command4, Command7 and Command6 are wired here.
void MainWindow::connectWindowCommands()
{
    connect(mnuHelpContents, &QAction::triggered, this, [this] { mnuHelpContents_Click(); });
    connect(men_home, &QAction::triggered, this, [this] { men_home_Click(); });
    connect(mnuHelpmesupport, &QAction::triggered, this, [this] { mnuHelpmesupport_Click(); });
    connect(mnuHelpAbout, &QAction::triggered, this, [this] { mnuHelpAbout_Click(); });
    connect(mnuEditCut, &QAction::triggered, this, [this] { mnuEditCut_Click(); });
    connect(mnuEditPaste, &QAction::triggered, this, [this] { mnuEditPaste_Click(); });
    connect(Command21, &QPushButton::clicked, this, [this] { Command21_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command7, &QPushButton::clicked, this, [this] { Command7_Click(); });
    connect(Command6, &QPushButton::clicked, this, [this] { Command6_Click(); });
}

void MainWindow::mnuHelpContents_Click()
{
    // The help file is taken from the program's own folder, whatever the working directory is.
    OpenInBrowser(platform_.shell, platform_.prompt, JoinPath(platform_.programDir, kHelpFileName));
}

void MainWindow::men_home_Click()
{
    OpenInBrowser(platform_.shell, platform_.prompt, kHomePage);
}

void MainWindow::mnuHelpmesupport_Click()
{
    OpenInBrowser(platform_.shell, platform_.prompt, kSupportPage);
}

void MainWindow::mnuHelpAbout_Click()
{
    // The about box is a stack object run modally, so it is destroyed as soon as runModal returns.
    AboutWindow frmAbout(platform_.prompt, platform_.shell, *sysInfoProgram, this);
    platform_.dialogs.runModal(frmAbout);
}

// Sent to the control that has the focus and handled before returning.
void MainWindow::sendKeystroke(int key)
{
    // A control that leaves the key alone hands it to the menu shortcuts,
    // which would send it again.
    static bool sending = false;
    QWidget* target = QApplication::focusWidget();
    // Without a focused widget there is nothing to type into, and the call does nothing.
    if (!target || sending)
        return;
    // The rollback resets the flag when the function leaves, so a later menu click can send again.
    const QScopedValueRollback<bool> once(sending, true);
    // Both events carry the Control modifier, so Key_X and Key_V arrive as Ctrl+X and Ctrl+V, the
    // usual cut and paste keystrokes of text widgets.
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
    QCoreApplication::sendEvent(target, &release);
}

void MainWindow::mnuEditCut_Click()
{
    // Cut and paste act on whatever widget has the focus, not on a fixed control.
    sendKeystroke(Qt::Key_X);
}

void MainWindow::mnuEditPaste_Click()
{
    sendKeystroke(Qt::Key_V);
}

void MainWindow::mnuViewRefresh_Click()
{
    platform_.prompt.message(QStringLiteral("Add 'mnuViewRefresh_Click' code."));
}

void MainWindow::mnuViewmenZoomout_Click()
{
    platform_.prompt.message(QStringLiteral("Add 'mnuViewmenZoomout_Click' code."));
}

void MainWindow::mnuViewMenZoomin_Click()
{
    platform_.prompt.message(QStringLiteral("Add 'mnuViewMenZoomin_Click' code."));
}

} // namespace zr
