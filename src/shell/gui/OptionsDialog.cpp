/*
 * Builds the options dialog and runs its load. The constructor lays out the controls, wires their
 * signals, then loads values in layers: list defaults first, then the platform's memory figures,
 * then any saved settings file, each overriding the one before. The memory and disk checks run
 * when the user picks from a list, and also through selectByCode, which calls those same handlers.
 * Apply writes the settings file and then runs the "set env" step, which hands the folder and
 * limits to the Magick setters and records success in the session's EnvReady; OK closes only after
 * that step succeeds. Cancel, Esc and the close box all mark the dialog for unload.
 */
#include "OptionsDialog.h"

#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/NumberText.h"
#include "platform/Prompt.h"
#include "platform/SystemInfo.h"
#include "platform/TextFile.h"
#include "shell/MagickEnv.h"
#include "shell/OptionsLogic.h"
#include "shell/PathHelpers.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace zr {

namespace {

// Found in the program folder through FindFileNoCase both on load and on Apply; when no file is
// found, Apply creates one under exactly this name.
const QString kSettingsName = QStringLiteral("settings.ini");

// An editable drop-down whose typed text is taken as typed: no completion,
// and Enter never adds the text to the list.
QComboBox* makeCombo(const char* name)
{
    auto* combo = new QComboBox;
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->setMinimumContentsLength(10);
    return combo;
}

QLabel* makeLabel(const char* name, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    return label;
}

QPushButton* makeButton(const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(QLatin1String(name));
    // The dialog has no default button: Enter in a combo must not press OK.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

// buildControls must run before Form_Load, since the load writes into the controls that
// buildControls creates.
OptionsDialog::OptionsDialog(const Platform& platform, OptionsSession& session, QWidget* owner)
    : QDialog(owner), platform_(platform), session_(session)
{
    // Closing it makes the main window's return an activation.
    setProperty("ownWindow", true);
    buildControls();
    Form_Load();
}

OptionsDialog::~OptionsDialog() = default;

QString OptionsDialog::tempFolder() const
{
    return Label16->text();
}

QString OptionsDialog::memoryLimitText() const
{
    return Combo1->currentText();
}

QString OptionsDialog::diskLimitText() const
{
    return Combo2->currentText();
}

// The stored value, not the label's palette, so it keeps the R + 256 G + 65536 B packing that the
// settings file and the colour dialog use.
uint32_t OptionsDialog::transparencyColor() const
{
    return label8Color_;
}

QString OptionsDialog::largeTileFormat() const
{
    return Combo6->currentText();
}

void OptionsDialog::buildControls()
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("ZMR Large Image Options"));

    tbsOptions = new QTabBar;
    tbsOptions->setObjectName(QStringLiteral("tbsOptions"));
    tbsOptions->addTab(QStringLiteral("Large Images Options"));

    Label3 = makeLabel("Label3", QString());
    QFont bold = Label3->font();
    bold.setBold(true);
    Label3->setFont(bold);
    Label5 = makeLabel("Label5", QString());
    QPalette red = Label5->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label5->setPalette(red);
    Combo1 = makeCombo("Combo1");
    Combo2 = makeCombo("Combo2");
    Combo5 = makeCombo("Combo5");
    // Label12 and Label11 hold the measured free space of the two drives; they read "0" until a
    // drive is measured, and Combo2_Click and the load read the primary figure from Label12.
    Label12 = makeLabel("Label12", QStringLiteral("0"));
    Combo3 = makeCombo("Combo3");
    Label11 = makeLabel("Label11", QStringLiteral("0"));
    Label16 = makeLabel("Label16", QString());
    Label16->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label16->setMinimumWidth(260);
    Command1 = makeButton("Command1", QStringLiteral("..."));
    Combo4 = makeCombo("Combo4");
    // The user cannot change the split size, but the settings file still sets its text and Apply
    // still saves it.
    Combo4->setEnabled(false);
    Combo6 = makeCombo("Combo6");
    Label8 = makeLabel("Label8", QString());
    Label8->setAutoFillBackground(true);
    Label8->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label8->setFixedSize(48, 20);
    Label8->setCursor(Qt::PointingHandCursor);
    // Clicks on the colour swatch reach eventFilter, which opens the colour dialog.
    Label8->installEventFilter(this);
    // Worked example: 0xFF00FF gives red 0xFF, green 0 and blue 0xFF in setLabel8Color, which is
    // magenta; a colour line from the settings file replaces it.
    setLabel8Color(0xFF00FF); // magenta

    auto* fraSample1 = new QGroupBox(QStringLiteral("Large Image Settings "));
    fraSample1->setObjectName(QStringLiteral("fraSample1"));
    auto* grid = new QGridLayout(fraSample1);
    // The caption lambda captures row by reference, so each caption call must come before the
    // row++ that ends its row.
    int row = 0;
    auto caption = [&](const char* text) {
        grid->addWidget(new QLabel(QLatin1String(text)), row, 0);
    };
    auto unit = [](const char* text) { return new QLabel(QLatin1String(text)); };

    caption("Total Physical Memory (RAM) available:");
    grid->addWidget(Label3, row++, 1, 1, 3);
    caption("Free  Physical Memory (RAM) available:");
    grid->addWidget(Label5, row++, 1, 1, 3);
    caption("RAM memory available for ZMR:");
    grid->addWidget(Combo1, row++, 1);
    caption("Hard Disk Space available for ZMR:");
    grid->addWidget(Combo2, row, 1);
    grid->addWidget(unit(" Gbyte"), row++, 2);
    caption("Primary Scratch Drive to be used by ZMR:");
    grid->addWidget(Combo5, row, 1);
    grid->addWidget(Label12, row, 2);
    grid->addWidget(unit(" Gbyte"), row++, 3);
    caption("Secondary Scratch Drive to be used by ZMR:");
    grid->addWidget(Combo3, row, 1);
    grid->addWidget(Label11, row, 2);
    grid->addWidget(unit(" Gbyte"), row++, 3);
    caption("TEMP folder to use in the Primary Scratch Drive:");
    grid->addWidget(Label16, row, 1, 1, 2);
    grid->addWidget(Command1, row++, 3);
    caption("Split Large image into multiple of (WxH) in Pixels:");
    grid->addWidget(Combo4, row++, 1);
    caption("Large Tiles Image Format:");
    grid->addWidget(Combo6, row++, 1);
    caption("Backround Transparency Color:");
    grid->addWidget(Label8, row++, 1);

    auto* pages = new QVBoxLayout;
    // The four pages share one layout; only page 0 has content, and pages 1 to 3 are empty
    // "Sample" groups. The tab bar has a single tab, so only page 0 is ever shown.
    for (int i = 0; i < 4; ++i) {
        picOptions[i] = new QWidget;
        picOptions[i]->setObjectName(QStringLiteral("picOptions"));
        picOptions[i]->setProperty("index", i);
        auto* pageLayout = new QVBoxLayout(picOptions[i]);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        if (i == 0) {
            pageLayout->addWidget(fraSample1);
        } else {
            auto* frame = new QGroupBox(QStringLiteral("Sample %1").arg(i + 1));
            frame->setObjectName(QStringLiteral("fraSample%1").arg(i + 1));
            pageLayout->addWidget(frame);
        }
        pages->addWidget(picOptions[i]);
    }

    Command2 = makeButton("Command2", QStringLiteral("set env"));
    cmdOK = makeButton("cmdOK", QStringLiteral("OK"));
    cmdCancel = makeButton("cmdCancel", QStringLiteral("Cancel"));
    cmdApply = makeButton("cmdApply", QStringLiteral("&Apply"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Command2);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdApply);

    auto* top = new QVBoxLayout(this);
    top->addWidget(tbsOptions);
    top->addLayout(pages);
    top->addLayout(buttons);
    // The window takes the layout's size hint, and hidden pages take up no space in it.
    top->setSizeConstraint(QLayout::SetFixedSize);

    // Called once by hand before the signal is connected, so that pages 1 to 3 start out hidden.
    tbsOptions_Click();
    connect(tbsOptions, &QTabBar::currentChanged, this, [this] { tbsOptions_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    // Click handling runs on a choice from the list, never on typing.
    connect(Combo1, &QComboBox::activated, this, [this] { Combo1_Click(); });
    connect(Combo2, &QComboBox::activated, this, [this] { Combo2_Click(); });
    connect(Combo3, &QComboBox::activated, this, [this] { Combo3_Click(); });
    connect(Combo5, &QComboBox::activated, this, [this] { Combo5_Click(); });
}

// These texts are only defaults: readSettingsFile runs afterwards and overwrites any field its
// file names.
void OptionsDialog::fillLists()
{
    Combo1->addItems(MemoryLimitItems());
    Combo2->addItems(DiskLimitItems());
    Combo2->setEditText(QStringLiteral("100"));
    Combo6->addItems(TileFormatItems());
    Combo6->setEditText(QStringLiteral("JPG"));
    Combo4->addItems(SplitSizeItems());
    Combo4->setEditText(QStringLiteral("4096x4096"));

    // The drives are offered on every load, so a reloaded dialog has them too.
    const QStringList volumes = platform_.system.fixedVolumes();
    // With no volumes, Combo5 offers only "/" and Combo3 gets an empty list.
    if (volumes.isEmpty()) {
        Combo5->addItem(QStringLiteral("/"));
    } else {
        Combo5->addItems(volumes);
        Combo3->addItems(volumes);
    }
    // Neither drive is chosen until the settings file names one; an empty drive text skips the
    // free-space measuring in Form_Load.
    Combo5->setEditText(QString());
    Combo3->setEditText(QString());
}

void OptionsDialog::Form_Load()
{
    fillLists();

    const MemoryStatus memory = platform_.system.memory();
    // TotalRamMB and FreeRamMB are kept as members because Combo1_Click later compares the memory
    // limit against them.
    const MemoryFigures figures = MeasureMemory(memory.totalBytes, memory.availableBytes);
    TotalRamMB = figures.totalMB;
    FreeRamMB = figures.freeMB;
    Label5->setText(FreeMemoryText(FreeRamMB, TotalRamMB));
    Label3->setText(TotalMemoryText(TotalRamMB));

    const double half = HalfMemoryMB(TotalRamMB);
    Combo1->setEditText(ProposeMemoryLimit(half));

    bool diskLimitRead = false;
    // On false, the error has already been shown; the temp-folder, memory and drive checks below
    // are skipped, so the fields keep whatever the file had set so far.
    if (!readSettingsFile(diskLimitRead))
        return;

    const QString temp = Label16->text();
    if (!temp.isEmpty()) {
        // A folder that is gone is forgotten below; any other failure ends the load.
        if (WriteTempMarker(temp) == MarkerWrite::Failed) {
            platform_.prompt.message(ErrorMessageText(kFileAccessError));
            return;
        }
        if (!TempMarkerExists(temp))
            Label16->setText(QString());
    }

    // A saved limit at or above the free RAM is moved to a proposed list position, and
    // Combo1_Click then runs its own checks on that choice.
    if (LeadingNumber(Combo1->currentText()) >= double(FreeRamMB))
        selectByCode(Combo1, ReproposeMemoryPosition(half), &OptionsDialog::Combo1_Click);

    // The drives must be measured before the disk-limit proposal below, because that proposal
    // reads Label12.
    if (!Combo5->currentText().isEmpty())
        Label12->setText(FreeSpaceText(platform_.system.freeBytes(Combo5->currentText())));
    if (!Combo3->currentText().isEmpty())
        Label11->setText(FreeSpaceText(platform_.system.freeBytes(Combo3->currentText())));

    // A disk limit the user saved is kept; only a missing one is proposed.
    if (!diskLimitRead)
        Combo2->setEditText(ProposeDiskLimitOnLoad(LeadingNumber(Label12->text())));
}

// A missing file is no error: the function returns true and the defaults stay. Parsed lines are
// applied by index even when the parse reports an error, so fields before the faulty line keep
// their new values and the error is shown afterwards.
bool OptionsDialog::readSettingsFile(bool& diskLimitRead)
{
    const QString path = FindFileNoCase(platform_.programDir, kSettingsName);
    if (path.isEmpty())
        return true;
    const std::optional<QStringList> fileLines = ReadTextLines(path);
    if (!fileLines) {
        platform_.prompt.message(ErrorMessageText(kFileAccessError));
        return false;
    }
    const SettingsRead read = ParseSettings(*fileLines);
    for (qsizetype i = 0; i < read.lines.size(); ++i) {
        const QString& line = read.lines[i];
        switch (i) {
        case 0: Combo1->setEditText(line); break;
        case 1:
            Combo2->setEditText(line);
            // An empty second line counts as unread, so Form_Load proposes a disk limit instead.
            diskLimitRead = !line.isEmpty();
            break;
        case 2: Combo5->setEditText(line); break;
        case 3: Combo3->setEditText(line); break;
        case 4: Combo4->setEditText(line); break;
        // The colour line takes its value from the parsed read.color rather than from the raw
        // text.
        case 5: setLabel8Color(*read.color); break;
        case 6: Combo6->setEditText(line); break;
        case 7: Label16->setText(line); break;
        }
    }
    if (read.error) {
        platform_.prompt.message(ErrorMessageText(*read.error));
        return false;
    }
    return true;
}

// An out-of-range position is ignored without running the handler.
void OptionsDialog::selectByCode(QComboBox* combo, int position, void (OptionsDialog::*handler)())
{
    if (position < 0 || position >= combo->count())
        return;
    // The selected position is the item the text names; a typed text names none.
    const int selected =
        combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Handlers pass themselves into this function, so this check ends their recursion. Trace:
    // Combo1_Click picks position p and runs Combo1_Click again; if the text still meets the test,
    // the second call asks for p again, finds it already selected, and stops here.
    if (selected == position)
        return;
    combo->setCurrentIndex(position);
    // The edit text is set to the chosen item so that the handler reads the new choice.
    combo->setEditText(combo->itemText(position));
    (this->*handler)();
}

void OptionsDialog::Combo1_Click()
{
    if (Combo1->currentText().isEmpty())
        return;
    // Compared in MB against the free RAM measured at load; the check does not re-measure memory.
    if (LeadingNumber(Combo1->currentText()) >= double(FreeRamMB))
        selectByCode(Combo1, MemoryCheckPosition(TotalRamMB), &OptionsDialog::Combo1_Click);
    // Any limit below 500 triggers a warning, for example "400", including a limit that
    // selectByCode has just chosen.
    if (LeadingNumber(Combo1->currentText()) < 500)
        platform_.prompt.message(kLowMemoryMessage);
}

void OptionsDialog::Combo2_Click()
{
    if (Combo2->currentText().isEmpty())
        return;
    const double freeGB = LeadingNumber(Label12->text());
    // Free space of 1 or less, including Label12's initial "0", skips the check. Example: with 50
    // free and a limit of 100, DiskCheckPosition chooses a position from the list items.
    if (freeGB > 1 && freeGB < LeadingNumber(Combo2->currentText())) {
        QStringList items;
        for (int i = 0; i < Combo2->count(); ++i)
            items << Combo2->itemText(i);
        selectByCode(Combo2, DiskCheckPosition(items, freeGB), &OptionsDialog::Combo2_Click);
    }
    // Any limit below 10 triggers a warning.
    if (LeadingNumber(Combo2->currentText()) < 10)
        platform_.prompt.message(kLowDiskMessage);
}

void OptionsDialog::Combo5_Click()
{
    const QString drive = Combo5->currentText();
    if (drive.isEmpty())
        return;
    // Pumping events lets the new free-space figure appear before the disk limit is replaced.
    // Choosing a drive always overwrites the disk limit, including one the user typed.
    Label12->setText(FreeSpaceText(platform_.system.freeBytes(drive)));
    platform_.events.pump();
    Combo2->setEditText(ProposeDiskLimitOnDriveChoice(LeadingNumber(Label12->text())));
    if (LeadingNumber(Combo2->currentText()) < 10)
        platform_.prompt.message(kLowDiskMessage);
}

void OptionsDialog::Combo3_Click()
{
    const QString drive = Combo3->currentText();
    if (drive.isEmpty())
        return;
    // Only the secondary drive's free space is shown; the disk limit does not depend on this
    // drive.
    Label11->setText(FreeSpaceText(platform_.system.freeBytes(drive)));
}

// EnvReady lives in the session, so it survives after this dialog is deleted. A failed marker
// write sets it to 0 before any Magick setter runs.
void OptionsDialog::Command2_Click()
{
    const QString folder = Label16->text();
    // Any failure to write the marker, not only a missing folder, is reported.
    if (!MarkerWritten(folder)) {
        platform_.prompt.message(kScratchFolderMessage);
        session_.EnvReady = 0;
        return;
    }
    // The temp folder and the disk limit are set before EnvReady becomes 1; the memory and map
    // limits are set after it.
    SetMagickTmpDir(folder);
    SetMagickDiskLimit(DiskLimitValue(Combo2->currentText()));
    session_.EnvReady = 1;
    SetMagickMemoryLimit(MemoryLimitValue(Combo1->currentText()));
    SetMagickMapLimit(kMapLimitValue);
}

// Collects the current texts, not any validated values, in the field order that SettingsLines
// receives.
void OptionsDialog::cmdApply_Click()
{
    OptionsSettings settings;
    settings.memoryLimit = Combo1->currentText();
    settings.diskLimit = Combo2->currentText();
    settings.primaryDrive = Combo5->currentText();
    settings.secondaryDrive = Combo3->currentText();
    settings.splitSize = Combo4->currentText();
    settings.color = label8Color_;
    settings.tileFormat = Combo6->currentText();
    settings.tempFolder = Label16->text();

    QString path = FindFileNoCase(platform_.programDir, kSettingsName);
    if (path.isEmpty())
        path = JoinPath(platform_.programDir, kSettingsName);
    // A failed write returns before "set env", so EnvReady is left as it was.
    if (!WriteTextLines(path, SettingsLines(settings))) {
        platform_.prompt.message(ErrorMessageText(kFileAccessError));
        return;
    }
    Command2_Click();
}

void OptionsDialog::cmdOK_Click()
{
    // The dialog closes only if Apply leaves EnvReady non-zero; after a failed marker write it
    // stays open.
    cmdApply_Click();
    if (session_.EnvReady != 0)
        requestUnload(QDialog::Accepted);
}

void OptionsDialog::cmdCancel_Click()
{
    reject();
}

void OptionsDialog::reject()
{
    // Cancel always lets the user out, even before a working scratch folder.
    unloadRequested_ = true;
    QDialog::reject();
}

void OptionsDialog::requestUnload(int result)
{
    // The flag is set before done(), so anything that reacts to done() already sees
    // unloadRequested() as true.
    unloadRequested_ = true;
    done(result);
}

void OptionsDialog::Command1_Click()
{
    const QString folder = platform_.dialogs.browseFolder(QStringLiteral("Path to TEMP folder"));
    // An empty result means the folder dialog was cancelled, and the current folder stays.
    if (!folder.isEmpty())
        Label16->setText(folder);
}

void OptionsDialog::Label8_Click()
{
    // A cancelled dialog leaves the colour the user had.
    const std::optional<uint32_t> chosen = platform_.dialogs.chooseColor(label8Color_);
    if (chosen)
        setLabel8Color(*chosen);
}

void OptionsDialog::setLabel8Color(uint32_t color)
{
    label8Color_ = color;
    QPalette palette = Label8->palette();
    palette.setColor(QPalette::Window,
                     QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)));
    Label8->setPalette(palette);
}

void OptionsDialog::tbsOptions_Click()
{
    const int selected = tbsOptions->currentIndex();
    for (int i = 0; i < 4; ++i) {
        picOptions[i]->setVisible(i == selected);
        // Disabling hidden pages as well keeps their controls out of keyboard focus.
        picOptions[i]->setEnabled(i == selected);
    }
}

void OptionsDialog::closeEvent(QCloseEvent* event)
{
    // Covers the close box, which does not pass through reject().
    unloadRequested_ = true;
    QDialog::closeEvent(event);
}

void OptionsDialog::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int count = tbsOptions->count();
    // Ctrl+Tab cycles through the tabs. With a single tab, (0 + 1) % 1 is 0, so nothing changes;
    // with four tabs, Ctrl+Shift+Tab from tab 0 gives (0 + 4 - 1) % 4, which is 3.
    if (ctrl && event->key() == Qt::Key_Tab && count > 0)
        tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + 1) % count);
    else if (ctrl && event->key() == Qt::Key_Backtab && count > 0)
        tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + count - 1) % count);
    else
        QDialog::keyPressEvent(event); // Esc presses Cancel
}

bool OptionsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on the swatch opens the colour dialog, and that event is
    // consumed; every other event passes on.
    if (watched == Label8 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label8_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace zr
