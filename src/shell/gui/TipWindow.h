#pragma once
#include "platform/Platform.h"

#include <QDialog>
#include <QRandomGenerator>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

namespace zr {

class SettingsStore;

// Where the tip window keeps whether it shows at start-up ("0" or "1").
inline const QString kTipSection = QStringLiteral("Options");
inline const QString kTipStartupKey = QStringLiteral("Show Tips at Startup");
// The settings are kept under the executable's name.
QString TipSettingsApp();

// frmTip: one random line of the tip file; modeless.
class TipWindow : public QDialog {
    Q_OBJECT
public:
    TipWindow(SettingsStore& settings, const QString& programDir, QWidget* owner = nullptr);

    // False when the user asked for no tips at start-up: the window has
    // closed itself then.
    bool Form_Load();
    void chkLoadTipsAtStartup_Click();
    void cmdNextTip_Click();
    void cmdOK_Click();
    bool LoadTips(const QString& file);
    void DisplayCurrentTip();

    QLabel* Label1 = nullptr;
    QLabel* lblTipText = nullptr;
    QCheckBox* chkLoadTipsAtStartup = nullptr;
    QPushButton* cmdNextTip = nullptr;
    QPushButton* cmdOK = nullptr;
    QLabel* Picture1 = nullptr;

    QStringList TipList;
    int TipIndex = 0;

private:
    void ShowRandomTip();

    SettingsStore& settings_;
    QString programDir_;
    QRandomGenerator random_;
};

// Shows the tip window beside the owner unless the user turned it off; the
// window or nullptr.
TipWindow* ShowTipAtStartup(QWidget& owner, const Platform& platform);

} // namespace zr
