#pragma once
#include "platform/Platform.h"

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;
class QWidget;

namespace zr {

// What outlives one load of the options dialog during a run of the program.
struct OptionsSession {
    float EnvReady = 0;
};

// frmOptions: machine options kept in settings.ini, and the "set env" step.
// Constructing it is loading it: the load step runs in the constructor.
// Deleting it is unloading it.
class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(const Platform& platform, OptionsSession& session, QWidget* owner = nullptr);
    ~OptionsDialog() override;

    // Read by the rest of the program.
    QString tempFolder() const;       // Label16 caption
    QString memoryLimitText() const;  // Combo1 text
    QString diskLimitText() const;    // Combo2 text
    uint32_t transparencyColor() const; // Label8 colour, R + 256 G + 65536 B
    QString largeTileFormat() const;  // Combo6 text
    float envReady() const { return session_.EnvReady; }
    // True once OK, Cancel or the close box has asked to unload the dialog.
    bool unloadRequested() const { return unloadRequested_; }

    // Handlers.
    void Command2_Click(); // "set env"
    void cmdApply_Click();
    void cmdOK_Click();
    void cmdCancel_Click();
    void Command1_Click();
    void Combo1_Click();
    void Combo2_Click();
    void Combo3_Click();
    void Combo5_Click();
    void Label8_Click();

    // Esc, the close box and Cancel all unload the dialog.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void buildControls();
    void fillLists();
    // Steps of the load after the lists: false when an error ended it.
    bool readSettingsFile(bool& diskLimitRead);
    void tbsOptions_Click();
    void requestUnload(int result);
    // A list position chosen by code: runs the combo's Click handling unless
    // that position is already the selected one.
    void selectByCode(QComboBox* combo, int position, void (OptionsDialog::*handler)());
    void setLabel8Color(uint32_t color);

    Platform platform_;
    OptionsSession& session_;
    bool unloadRequested_ = false;
    double TotalRamMB = 0;
    int64_t FreeRamMB = 0;
    uint32_t label8Color_ = 0;
    // The colour the colour dialog holds between uses while the window is loaded.

public:
    // Controls, named as the window names them.
    QTabBar* tbsOptions = nullptr;
    QWidget* picOptions[4] = {};
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QComboBox* Combo5 = nullptr;
    QLabel* Label12 = nullptr;
    QComboBox* Combo3 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label16 = nullptr;
    QPushButton* Command1 = nullptr;
    QComboBox* Combo4 = nullptr;
    QComboBox* Combo6 = nullptr;
    QLabel* Label8 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdApply = nullptr;
};

} // namespace zr
