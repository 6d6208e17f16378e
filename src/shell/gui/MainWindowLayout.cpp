// Controls, menus and toolbar of the main window.
#include "MainWindow.h"

#include "NameValidator.h"
#include "PictureBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace zr {

namespace {

// Returns the same pointer with its static type kept, so a widget can be built, named and stored
// in one expression; the object name is what findChild lookups and the toolbar's "tb_" names rely
// on.
template <typename W>
W* named(W* widget, const char* name)
{
    // The name must be a Latin-1 literal because it is wrapped without conversion.
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Builds a read-only value box: a framed label whose text the user can select and copy but not
// edit, at least 120 pixels wide so short paths and numbers still read as a field.
QLabel* valueLabel(const char* name, QWidget* parent)
{
    auto* label = named(new QLabel(parent), name);
    label->setFrameShape(QFrame::StyledPanel);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(120);
    return label;
}

// Hidden labels here hold strings the window keeps as state; they are never laid out, and the text
// defaults to empty when none is given.
QLabel* hiddenLabel(const char* name, QWidget* parent, const QString& text = QString())
{
    auto* label = named(new QLabel(text, parent), name);
    label->hide();
    return label;
}

// Auto-default is turned off so a button that takes focus does not become the default button fired
// by Enter.
QPushButton* button(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAutoDefault(false);
    return b;
}

// A fixed 32-pixel width keeps the "...", "+", "-", "C" and "++" buttons the same narrow size
// beside their fields, whatever the caption length.
QPushButton* smallButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* b = button(name, caption, parent);
    b->setFixedWidth(32);
    return b;
}

} // namespace

// Builds the whole central form inside one group box, Frame1, whose outer grid has the source grid
// spanning rows 0 and 1 of column 0, Frame2 at row 0 and Frame3 at row 1 of column 1, and Frame4
// across both columns in row 2; hidden state widgets and hidden commands are parented to the
// central widget so they live as long as the window.
void MainWindow::buildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(central);

    Frame1 = named(new QGroupBox(QStringLiteral(" Project Settings"), central), "Frame1");
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(5, 0, 5, 0);
    centralLayout->addWidget(Frame1);
    auto* outer = new QGridLayout(Frame1);

    // Source: image, tiles folder, folder list, image pair.
    auto* source = new QGridLayout;
    // The row counter advances in the last call of each row, so rows come out as: image 0, tiles
    // folder 1, Check2 2, List2 with its buttons 3, Check6 4, List1 and List3 5, preview and
    // project name 6.
    int row = 0;
    Projectimage = valueLabel("Projectimage", Frame1);
    Command10 = smallButton("Command10", QStringLiteral("..."), Frame1);
    source->addWidget(new QLabel(QStringLiteral("Raster Image File:"), Frame1), row, 0);
    // The value spans columns 1 to 3 so the browse button can sit alone in column 4.
    source->addWidget(Projectimage, row, 1, 1, 3);
    source->addWidget(Command10, row++, 4);
    tilesdirr = valueLabel("tilesdirr", Frame1);
    Command14 = smallButton("Command14", QStringLiteral("..."), Frame1);
    source->addWidget(new QLabel(QStringLiteral("Tiles Image Directory:"), Frame1), row, 0);
    source->addWidget(tilesdirr, row, 1, 1, 3);
    source->addWidget(Command14, row++, 4);

    Check2 = named(new QCheckBox(QStringLiteral("Multiple Tiles Directories"), Frame1), "Check2");
    source->addWidget(Check2, row++, 0, 1, 2);
    List2 = named(new QListWidget(Frame1), "List2");
    List2->setMaximumHeight(56);
    // List2 takes columns 0 to 3 of its row and its four buttons stack vertically in column 4 of
    // the same row.
    source->addWidget(List2, row, 0, 1, 4);
    {
        auto* buttons = new QVBoxLayout;
        Command15 = smallButton("Command15", QStringLiteral("+"), Frame1);
        Command16 = smallButton("Command16", QStringLiteral("-"), Frame1);
        Command17 = smallButton("Command17", QStringLiteral("C"), Frame1);
        Command28 = smallButton("Command28", QStringLiteral("++"), Frame1);
        buttons->addWidget(Command15);
        buttons->addWidget(Command16);
        buttons->addWidget(Command17);
        buttons->addWidget(Command28);
        source->addLayout(buttons, row++, 4);
    }

    Check6 = named(new QCheckBox(QStringLiteral("Multi Resolution Imagery"), Frame1), "Check6");
    source->addWidget(Check6, row++, 0, 1, 2);
    List1 = named(new QListWidget(Frame1), "List1");
    List1->setMaximumHeight(40);
    List3 = named(new QListWidget(Frame1), "List3");
    List3->setMaximumHeight(40);
    // The two lists split the four data columns evenly, two each, with their buttons in column 4.
    source->addWidget(List1, row, 0, 1, 2);
    source->addWidget(List3, row, 2, 1, 2);
    {
        auto* buttons = new QVBoxLayout;
        Command11 = smallButton("Command11", QStringLiteral("+"), Frame1);
        Command12 = smallButton("Command12", QStringLiteral("-"), Frame1);
        Command13 = smallButton("Command13", QStringLiteral("C"), Frame1);
        buttons->addWidget(Command11);
        buttons->addWidget(Command12);
        buttons->addWidget(Command13);
        source->addLayout(buttons, row++, 4);
    }
    Check5 = named(new QCheckBox(QStringLiteral("Preview Image"), Frame1), "Check5");
    source->addWidget(Check5, row, 0, 1, 2);
    projname = named(new QLineEdit(QStringLiteral("Default"), Frame1), "projname");
    // The validator is parented to the line edit, so it is deleted with it.
    projname->setValidator(new NameValidator(projname));
    source->addWidget(new QLabel(QStringLiteral("Project Name:"), Frame1), row, 2);
    source->addWidget(projname, row++, 3);
    // The source grid spans two rows of the outer grid so it stands beside both Frame2 and Frame3.
    outer->addLayout(source, 0, 0, 2, 1);

    // Facts of the project image.
    Frame2 = named(new QGroupBox(QStringLiteral(" Project Properties "), Frame1), "Frame2");
    {
        auto* grid = new QGridLayout(Frame2);
        Label1 = valueLabel("Label1", Frame2);
        Label2 = valueLabel("Label2", Frame2);
        Label3 = valueLabel("Label3", Frame2);
        Label4 = valueLabel("Label4", Frame2);
        Label5 = valueLabel("Label5", Frame2);
        grid->addWidget(new QLabel(QStringLiteral("Width (Pixels):"), Frame2), 0, 0);
        grid->addWidget(Label1, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Height  (Pixels):"), Frame2), 1, 0);
        grid->addWidget(Label2, 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("Bit Depth:"), Frame2), 2, 0);
        grid->addWidget(Label3, 2, 1);
        grid->addWidget(new QLabel(QStringLiteral("Resolution:"), Frame2), 3, 0);
        grid->addWidget(Label4, 3, 1);
        // Label5 sits under the resolution value in row 4 with no caption of its own.
        grid->addWidget(Label5, 4, 1);
    }
    outer->addWidget(Frame2, 0, 1);

    // Viewer and hosting.
    Frame3 = named(new QGroupBox(QStringLiteral("Google Earth Settings "), Frame1), "Frame3");
    {
        auto* grid = new QGridLayout(Frame3);
        pathtogoogle = valueLabel("pathtogoogle", Frame3);
        // Starts with a fixed default executable path; the browse button beside it is the way to
        // change it.
        pathtogoogle->setText(QStringLiteral("/opt/google/earth/pro/google-earth-pro"));
        Command23 = smallButton("Command23", QStringLiteral("..."), Frame3);
        grid->addWidget(new QLabel(QStringLiteral("Path to Google Earth Executable:"), Frame3), 0, 0, 1, 2);
        grid->addWidget(pathtogoogle, 1, 0);
        grid->addWidget(Command23, 1, 1);
        kmlpath = valueLabel("kmlpath", Frame3);
        Command24 = smallButton("Command24", QStringLiteral("..."), Frame3);
        grid->addWidget(new QLabel(QStringLiteral("Path to the output kml file"), Frame3), 2, 0, 1, 2);
        grid->addWidget(kmlpath, 3, 0);
        grid->addWidget(Command24, 3, 1);
        Check1 = named(new QCheckBox(QStringLiteral("Host tiles on webserver"), Frame3), "Check1");
        grid->addWidget(Check1, 4, 0, 1, 2);
        grid->addWidget(
            new QLabel(QStringLiteral("Webserver URL to server the tiles kml and images"), Frame3), 5, 0,
            1, 2);
        Text11 = named(new QLineEdit(QStringLiteral("http://localhost/tiles"), Frame3), "Text11");
        // Starts disabled, in step with Check1, which is created unchecked.
        Text11->setEnabled(false);
        grid->addWidget(Text11, 6, 0, 1, 2);
        Check3 = named(new QCheckBox(QStringLiteral("Open KML file when finished"), Frame3), "Check3");
        grid->addWidget(Check3, 7, 0, 1, 2);
    }
    outer->addWidget(Frame3, 1, 1);

    // Output options and the commands.
    Frame4 = named(new QGroupBox(QStringLiteral(" Process "), Frame1), "Frame4");
    {
        auto* grid = new QGridLayout(Frame4);
        Combo1 = named(new QComboBox(Frame4), "Combo1");
        Combo2 = named(new QComboBox(Frame4), "Combo2");
        Combo4 = named(new QComboBox(Frame4), "Combo4");
        Combo5 = named(new QComboBox(Frame4), "Combo5");
        // Their texts end up in file names (the format is the tiles' extension).
        for (QComboBox* c : {Combo1, Combo2, Combo4, Combo5}) {
            // Editable, so the user can type a value as well as pick one; the validator then
            // governs what can be typed.
            c->setEditable(true);
            c->setValidator(new NameValidator(c));
        }
        grid->addWidget(new QLabel(QStringLiteral("Target Tiles Size:"), Frame4), 0, 0);
        grid->addWidget(Combo1, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Output Image Format:"), Frame4), 0, 2);
        grid->addWidget(Combo2, 0, 3);
        grid->addWidget(new QLabel(QStringLiteral("Image display order:"), Frame4), 1, 0);
        grid->addWidget(Combo4, 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("Output Image Quality:"), Frame4), 1, 2);
        grid->addWidget(Combo5, 1, 3);
        Check4 = named(new QCheckBox(QStringLiteral("Transparent Image"), Frame4), "Check4");
        grid->addWidget(Check4, 2, 0);
        grid->addWidget(new QLabel(QStringLiteral("Transperant color:"), Frame4), 2, 1);
        Label25 = named(new QLabel(Frame4), "Label25");
        // A fixed 40 by 18 box acts as a colour swatch; the pointing-hand cursor marks it as
        // clickable.
        Label25->setFixedSize(40, 18);
        Label25->setCursor(Qt::PointingHandCursor);
        // Label25's events pass through this window's eventFilter first, which is how the swatch
        // can react to clicks without being a button.
        Label25->installEventFilter(this);
        grid->addWidget(Label25, 2, 2);
        Label26 = named(new QLabel(Frame4), "Label26");
        grid->addWidget(Label26, 2, 3);
        // Called only once both labels of the transparency row exist and are placed, with 0 as the
        // starting colour value.
        setTransparencyColor(0);

        Command25 = button("Command25", QStringLiteral("Transform"), Frame4);
        Command26 = button("Command26", QStringLiteral("Load in GoogleEarth"), Frame4);
        Command29 = button("Command29", QStringLiteral("Large Image Slicer"), Frame4);
        Command30 = button("Command30", QStringLiteral("Re-Generate KML Files"), Frame4);
        grid->addWidget(Command25, 3, 0);
        grid->addWidget(Command26, 3, 1);
        grid->addWidget(Command29, 3, 2);
        grid->addWidget(Command30, 3, 3);
    }
    // Frame4 spans both outer columns, under the source grid and the two right-hand frames.
    outer->addWidget(Frame4, 2, 0, 1, 2);

    // Hidden state fields.
    projdir = hiddenLabel("projdir", central);
    Largeimage = hiddenLabel("Largeimage", central);
    Projectfilename = hiddenLabel("Projectfilename", central);
    // Initial texts give the state fields their starting values: "0" for dosave, tilescount and
    // oldCheck4stats, "jpg" for fileext, empty for the rest.
    dosave = hiddenLabel("dosave", central, QStringLiteral("0"));
    fileext = hiddenLabel("fileext", central, QStringLiteral("jpg"));
    oldCheck4stats = hiddenLabel("oldCheck4stats", central, QStringLiteral("0"));
    oldCombo2stats = hiddenLabel("oldCombo2stats", central);
    oldLabel25stats = hiddenLabel("oldLabel25stats", central);
    projdirref = hiddenLabel("projdirref", central);
    imagename = named(new QLineEdit(central), "imagename");
    imagename->hide();
    tilescount = named(new QLineEdit(QStringLiteral("0"), central), "tilescount");
    tilescount->hide();
    List4 = named(new QListWidget(central), "List4");
    List4->hide();
    Transplist = named(new QListWidget(central), "Transplist");
    Transplist->hide();
    set_mag_env = button("set_mag_env", QStringLiteral("Set Magic env variables"), central);
    set_mag_env->hide();
    Command8 = button("Command8", QStringLiteral("Command8"), central);
    Command8->hide();
    // Steps of the pipeline other commands run; not shown.
    Command2 = button("Command2", QStringLiteral("Split 1024"), central);
    Command20 = button("Command20", QStringLiteral("Split 4096"), central);
    Command22 = button("Command22", QStringLiteral("Single Split 2048"), central);
    Command9 = button("Command9", QStringLiteral("Make KML 4096"), central);
    Command27 = button("Command27", QStringLiteral("Make KML 2048"), central);
    Command31 = button("Command31", QStringLiteral("Make KML 1024"), central);
    for (QPushButton* b : {Command2, Command20, Command22, Command9, Command27, Command31})
        b->hide();
    Command19 = button("Command19", QStringLiteral("Multiple "), central);
    Command19->hide();

    // Large-image steps Transform runs; not shown.
    Command3 = button("Command3", QStringLiteral("MrSID"), central);
    Command32 = button("Command32", QStringLiteral("Gen world F"), central);
    Command33 = button("Command33", QStringLiteral("Imagemagick large image slicer"), central);
    for (QPushButton* b : {Command3, Command32, Command33})
        b->hide();
    // Hidden buttons cannot be pressed by the user, so these slots run only when code clicks the
    // buttons; passing this as the context object drops each connection when the window is
    // destroyed.
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    connect(Command32, &QPushButton::clicked, this, [this] { Command32_Click(); });
    connect(Command33, &QPushButton::clicked, this, [this] { Command33_Click(); });

    // Folder large-image slicing Transform runs; not shown.
    Command34 = button("Command34", QStringLiteral("single dir large"), central);
    Command35 = button("Command35", QStringLiteral("multi dir large"), central);
    for (QPushButton* b : {Command34, Command35})
        b->hide();
    connect(Command34, &QPushButton::clicked, this, [this] { Command34_Click(); });
    connect(Command35, &QPushButton::clicked, this, [this] { Command35_Click(); });

    // Design-time states.
    for (QWidget* w : std::initializer_list<QWidget*>{Command25, Command26, Command30, Command11, Command12,
                                                      Command13, Command15, Command16, Command17, Command28,
                                                      List2})
        w->setEnabled(false);

    // The whole window must fit 12000 x 9000 twips.
    for (QLayout* l : central->findChildren<QLayout*>()) {
        // findChildren searches recursively, so this reaches every nested grid and button column
        // under the central widget, including centralLayout, whose margins set above are replaced
        // here by 6, 4, 6, 4.
        l->setSpacing(3);
        l->setContentsMargins(6, 4, 6, 4);
    }

    sbStatusBar = named(new QStatusBar(this), "sbStatusBar");
    sbPanel1 = named(new QLabel(QStringLiteral("Status..."), sbStatusBar), "sbPanel1");
    // Stretch 1 lets the single panel take the full width of the status bar.
    sbStatusBar->addWidget(sbPanel1, 1);
    setStatusBar(sbStatusBar);
}

// Adds five top-level menus and stores each action in a member; of these actions only ERDAS Images
// is connected to a slot here.
void MainWindow::buildMenus()
{
    // Adds a captioned action to the menu and gives it an object name, so each menu item can be
    // found by name like the widgets.
    auto action = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    QMenu* mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileNew = action(mnuFile, "mnuFileNew", QStringLiteral("&New"));
    mnuFileNew->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    mnuFileOpen = action(mnuFile, "mnuFileOpen", QStringLiteral("&Open Image..."));
    mnuErdas = action(mnuFile, "mnuErdas", QStringLiteral("&ERDAS Images"));
    // The window is the context object, so the connection ends when the window is destroyed.
    connect(mnuErdas, &QAction::triggered, this, [this] { mnuErdas_Click(); });
    menopenproj = action(mnuFile, "menopenproj", QStringLiteral("Open &Project..."));
    mnuFileClose = action(mnuFile, "mnuFileClose", QStringLiteral("&Close"));
    // Separators are actions too, and naming them keeps the File menu's items all addressable by
    // name.
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuFileBar0"));
    mnuFileSave = action(mnuFile, "mnuFileSave", QStringLiteral("&Save Project"));
    mnuFileSaveAs = action(mnuFile, "mnuFileSaveAs", QStringLiteral("Save Project &As..."));
    mnuFileSaveAll = action(mnuFile, "mnuFileSaveAll", QStringLiteral("Save A&ll"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuFileBar1"));
    mnuFileExit = action(mnuFile, "mnuFileExit", QStringLiteral("E&xit"));

    QMenu* mnuEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mn1 = action(mnuEdit, "mn1", QStringLiteral("&Edit"));
    mnuEdit->addSeparator()->setObjectName(QStringLiteral("mnuEditBar0"));
    mnuEditCut = action(mnuEdit, "mnuEditCut", QStringLiteral("Cu&t"));
    mnuEditCut->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    mnuEditCopy = action(mnuEdit, "mnuEditCopy", QStringLiteral("&Copy"));
    mnuEditCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    mnuEditPaste = action(mnuEdit, "mnuEditPaste", QStringLiteral("&Paste"));
    mnuEditPaste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    // Switched off in the window's design; nothing switches them on.
    for (QAction* a : {mnuFileSaveAll, mn1, mnuEditCut, mnuEditCopy, mnuEditPaste})
        a->setEnabled(false);

    QMenu* mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuViewmenfittscreen = action(mnuView, "mnuViewmenfittscreen", QStringLiteral("Image Preview"));

    QMenu* mnuTools = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnuTools->setObjectName(QStringLiteral("mnuTools"));
    mnuToolsOptions = action(mnuTools, "mnuToolsOptions", QStringLiteral("&Options..."));

    QMenu* mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpContents = action(mnuHelp, "mnuHelpContents", QStringLiteral("&Contents"));
    mnuHelp->addSeparator()->setObjectName(QStringLiteral("mnuHelpBar0"));
    men_home = action(mnuHelp, "men_home", QStringLiteral("Homepage"));
    mnuHelpmesupport = action(mnuHelp, "mnuHelpmesupport", QStringLiteral("Online Support"));
    mnuHelpAbout = action(mnuHelp, "mnuHelpAbout", QStringLiteral("&About "));
}

// Fills the fixed, icon-only toolbar from one table and routes each button's click through
// tbToolBar_ButtonClick with the button's key string.
void MainWindow::buildToolbar()
{
    tbToolBar = named(new QToolBar(this), "tbToolBar");
    tbToolBar->setMovable(false);
    tbToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addToolBar(Qt::TopToolBarArea, tbToolBar);
    struct Button {
        const char* key;
        const char* tip;
        // Entries that give no icon default to SP_CustomBase; in the table below only the
        // separator entries do.
        QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
    };
    // Order matters: other commands switch buttons by index.
    const Button buttons[] = {
        {"New", "New Project", QStyle::SP_FileIcon},
        {"Open", "Open Image", QStyle::SP_DialogOpenButton},
        {"openproject", "Open Project", QStyle::SP_DirOpenIcon},
        {"Save", "Save Project", QStyle::SP_DialogSaveButton},
        {nullptr, nullptr},
        {"googleearth", "Path to Google Earth Executable", QStyle::SP_DriveNetIcon},
        {nullptr, nullptr},
        {"kmlpat", "Path to Output KML File", QStyle::SP_DirIcon},
        {"tiless", "Open Tiles Imagery", QStyle::SP_DirLinkIcon},
        {"Exit", "Exit", QStyle::SP_DialogCloseButton},
        {"Start", "Start Conversion", QStyle::SP_FileDialogDetailedView},
        {"Properties", "Properties", QStyle::SP_FileDialogInfoView},
        {"Help", "Help", QStyle::SP_DialogHelpButton},
        {nullptr, nullptr},
    };
    // A null key makes a separator; separators are actions of the toolbar, so they count toward
    // the indices used by toolbarButton.
    for (const Button& b : buttons) {
        if (!b.key) {
            tbToolBar->addSeparator();
            continue;
        }
        // The tip doubles as the action text, which an icon-only toolbar shows only as the
        // tooltip.
        QAction* a = tbToolBar->addAction(style()->standardIcon(b.icon), QString::fromLatin1(b.tip));
        a->setObjectName(QStringLiteral("tb_") + QLatin1String(b.key));
        // The key is kept as action data as well as in the name, so handlers can read it back from
        // the action.
        a->setData(QString::fromLatin1(b.key));
        a->setToolTip(QString::fromLatin1(b.tip));
        const QString key = QString::fromLatin1(b.key);
        // The key is captured by value, so each lambda keeps its own copy after the loop variable
        // is gone.
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
    }
    // Index 6 is the Google Earth path button: New, Open, Open Project and Save take 1 to 4 and
    // the first separator takes 5.
    toolbarButton(6)->setStatusTip(QStringLiteral("Path to Google Earth"));
    // Goes on and off with "Load in GoogleEarth", which starts off.
    toolbarButton(6)->setEnabled(false);
    // "Start" is a button-group button: it stays down when pressed.
    toolbarButton(11)->setCheckable(true);
}

// The GDI tiler and picture-copy commands, their picture boxes and parameter
// boxes: tools of the developer, none of them shown.
void MainWindow::buildGdiControls()
{
    // centralWidget() returns null until buildControls has set one, so the widgets below are
    // parented to the form only if buildControls ran first.
    QWidget* central = centralWidget();
    // Picture boxes are parented to the central widget but added to no layout.
    auto box = [central](const char* name) { return named(new PictureBox(central), name); };
    picDisplay = box("picDisplay");
    Picture2 = box("Picture2");
    Picture3 = box("Picture3");
    Picture4 = box("Picture4");
    PicTemp = box("PicTemp");
    // Pointers to the members let one loop create, name and hide all ten line edits; array
    // position i becomes the name Text(i+1), so Text1 is at position 0 and Text10 at 9.
    QLineEdit** texts[] = {&Text1, &Text2, &Text3, &Text4, &Text5, &Text6, &Text7, &Text8, &Text9, &Text10};
    for (int i = 0; i < 10; ++i) {
        *texts[i] = new QLineEdit(central);
        (*texts[i])->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        (*texts[i])->hide();
    }
    Command21 = button("Command21", QStringLiteral("Splitorigional"), central);
    Command5 = button("Command5", QStringLiteral("StretchDIBits"), central);
    Command4 = button("Command4", QStringLiteral("StretchDIBits2"), central);
    Command7 = button("Command7", QStringLiteral("StretchDIBits3"), central);
    Command6 = button("Command6", QStringLiteral("Scale1024 to 512 and split it"), central);
    for (QPushButton* b : {Command21, Command5, Command4, Command7, Command6})
        b->hide();
}

// Maps a one-based index to the toolbar's action list, separators included; 0, negatives and
// values past the count give nullptr, so with the fourteen table entries, 14, the last separator,
// is the highest valid index.
QAction* MainWindow::toolbarButton(int index) const
{
    // Takes a copy of the action list, so the index is checked against the toolbar as it stands at
    // the call.
    const QList<QAction*> actions = tbToolBar->actions();
    if (index < 1 || index > actions.size())
        return nullptr;
    return actions[index - 1];
}

} // namespace zr
