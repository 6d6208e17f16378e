/*
 * Declares the about dialog. It holds references to the prompt, shell and system-information
 * program, so each must outlive the dialog.
 */
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

namespace zr {

class Prompt;
class Shell;
class SysInfoProgram;

// Shown by StartSysInfo when locate returns an empty path.
inline const QString kSysInfoUnavailableMessage =
    QStringLiteral("System Information Is Unavailable At This Time");

// frmAbout: title, version and description of the program; starts the
// desktop's system-information program.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    AboutWindow(Prompt& prompt, Shell& shell, SysInfoProgram& sysInfo, QWidget* owner = nullptr);

    void Form_Load();
    void cmdOK_Click();
    void cmdSysInfo_Click();
    void lblDisclaimer_Click();
    void StartSysInfo();

    // These child widgets are created in the constructor with the dialog as parent, so Qt deletes
    // them with it; they are null only until the constructor runs.
    QLabel* picIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Prompt& prompt_;
    Shell& shell_;
    SysInfoProgram& sysInfo_;
};

} // namespace zr
