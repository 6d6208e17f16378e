#pragma once
#include "imagery/WorldFile.h"
#include "platform/Platform.h"
#include "platform/ProcessRunner.h"
#include "kml/KmlClass.h"
#include "tiling/base/SplitRun.h"
#include "tiling/gdi/GdiTileGrid.h"
#include "tiling/slices/LargeImageCut.h"
#include "shell/ProjectState.h"
#include "shell/SysInfoProgram.h"
#include "shell/gui/OptionsDialog.h"

#include "shell/run/Publication.h"

#include <QMainWindow>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QToolBar;
class QWindow;

namespace zr {

class PictureBox;
struct KmlRunRequest;

// The items of a list box, in order.
QStringList ListItems(const QListWidget* list);

// frmMain: the start-up window and the only owner of project data.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const Platform& platform, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Loads the window (Form_Load, which shows it).
    void start();

    ProjectState& state() { return state_; }
    const Platform& platform() const { return platform_; }

    // The options dialog, loaded without showing it on first reference.
    OptionsDialog& frmOptions();
    bool optionsLoaded() const { return options_ != nullptr; }
    OptionsSession& optionsSession() { return optionsSession_; }
    // Shows the options dialog modally, unloading it when it asks to be.
    void ShowOptionsModal();

    // Form events.
    void Form_Load();
    void Form_Activate();
    void Form_Unload();

    // Handlers.
    void set_mag_env_Click();
    void mnuFileClose_Click();
    void mnuFileNew_Click();
    void mnuFileExit_Click();
    void mnuToolsOptions_Click();
    void Check1_Click();
    void Check2_Click();
    void Check4_Click();
    void Check6_Click();
    void Command11_Click();
    void Command12_Click();
    void Command13_Click();
    void Command23_Click();
    void Command24_Click();
    void Command8_Click();
    void Label25_Click();
    void tbToolBar_ButtonClick(const QString& key);

    // KML super-overlays of a cut pyramid: 1024, 2048 and 4096 tiles.
    void Command31_Click();
    void Command27_Click();
    void Command9_Click();
    // What one run of a tree came to, for whoever started it: the root KML
    // this run wrote, or why it wrote none.
    struct TreeOutcome {
        QString root;    // "" when this run wrote none
        QString failure; // what the user is (or is to be) told of why; "" when nothing failed
        // Cut and written, but the run had failed: the earlier tree under
        // those names was kept.
        bool withheld = false;
        bool written() const { return !root.isEmpty(); }
    };

    // Tile cutting.
    void Command25_Click(); // Transform
    void Command20_Click(); // Split 4096
    void Command22_Click(); // Single Split 2048
    void Command2_Click();  // Split 1024
    bool runInProgress() const { return runDepth_ > 0; }

    // Image intake.
    void mnuFileOpen_Click();
    void Command10_Click();
    void Command29_Click();
    void Command14_Click();
    void Command15_Click();
    void Command16_Click();
    void Command17_Click();
    void Command28_Click();
    void mnuViewmenfittscreen_Click();
    bool Loadf(const QString& file);
    float GetImageInfo(const QString& file);
    float getdirinfo(const QString& folder);
    void ShowImagePreview(const QString& file);
    // The modeless "Image Viewer" window, or nullptr when none is open.
    QWidget* imageViewer() const;
    // File1: the image files of the folder it points at.
    QString file1Path() const { return file1Path_; }
    QStringList file1Files() const { return file1Files_; }
    void pointFile1At(const QString& folder);

    // The shared failure policy of the long commands: runs body, and shows
    // a failure that escapes it the way the user is told of every failure.
    // The message it showed, "" when nothing escaped.
    QString runGuarded(const std::function<void()>& body);
    // How many guards (runGuarded, Transform's own) a run is inside.
    int guards_ = 0;
    struct Guard {
        explicit Guard(MainWindow& w) : w_(w) { ++w_.guards_; }
        ~Guard() { --w_.guards_; }
        MainWindow& w_;
    };
    // Tells that a folder of the run is another run's: the run ended there.
    // The text says what the run under way had put in place by then, from
    // its record; tellBusy shows it.
    QString busyText(const FolderBusy& busy) const;
    QString tellBusy(const QString& text);
    QString StandardErrorHandler(int number, const QString& description);

    // Helpers other commands call.
    ProcessResult ExecCmd(const QStringList& argv, const QString& workingDir);
    QString GetProjDir(const QString& path);
    void addkmlpath(const QString& path);
    int Searchlist(const QString& name) const;
    void setStatus(const QString& text);
    QString statusText() const;
    // Transform, Load in GoogleEarth and toolbar button 6 off together.
    void disableRunCommands();
    // The project's transparency colour: the swatch holds it, its text shows
    // it, and the cutters take it from there.
    void setTransparencyColor(uint32_t color);

    // Toolbar buttons by their 1-based index; separators count.
    QAction* toolbarButton(int index) const;

    // Enables or disables a control, keeping the request in the control's
    // "requestedEnabled" property.
    void setAvailable(QWidget* control, bool enabled);
    void setAvailable(QAction* control, bool enabled);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void onFocusWindowChanged(QWindow* focus);

private:
    void buildControls();
    void buildMenus();
    void buildToolbar();
    void connectHandlers();
    double screenDpi(Qt::Orientation orientation) const;
    int twipsToPixelsX(int twips) const;
    int twipsToPixelsY(int twips) const;
    int pixelsToTwipsX(int pixels) const;
    int pixelsToTwipsY(int pixels) const;

    Platform platform_;
    ProjectState state_;
    OptionsSession optionsSession_;
    std::unique_ptr<OptionsDialog> options_;
    bool loaded_ = false;
    bool inEnvStep_ = false;
    bool unloaded_ = false;
    enum class FocusFrom { Nothing, Main, EnvStepDialog, OwnWindow };
    FocusFrom lastFocus_ = FocusFrom::Nothing;
    QString file1Path_;
    QStringList file1Files_;
    // The images without a world file that the user, when a folder was
    // checked, chose to leave out: file names by the folder's cleaned path.
    QHash<QString, QStringList> leftOut_;
    QPointer<QWidget> imgeview_;

    int runDepth_ = 0;
    bool closeRequested_ = false;
    // A safe point of a run: throws RunStopped once the run's publication
    // says a close stops it (not while a tree whose files have begun to take
    // their places is finished).
    void stopPoint();
    // The files of the run under way take their places through its
    // publication, which owns the run's outcome: one for a Transform or
    // Re-Generate run and everything it calls, one for each image of a pair,
    // one for a command run alone.
    std::unique_ptr<Publication> publication_;
    // A new publication for a run, reading the window's close.
    std::unique_ptr<Publication> newPublication();
    // Makes the run's publication when none is under way, and ends it.
    class RunScope {
    public:
        explicit RunScope(MainWindow& w);
        ~RunScope();
        RunScope(const RunScope&) = delete;
        RunScope& operator=(const RunScope&) = delete;

    private:
        MainWindow& w_;
        bool owner_;
        int exceptions_;
    };
    Publication& publication();
    // The run an exception ended, whose message comes after it: its
    // record tells what it had put in place.
    std::unique_ptr<Publication> endedRun_;
    // What the last message of the run said of its earlier result, so that
    // the next does not say it again.
    QString earlierTold_;
    // A step of the run failed: what it replaced goes back, and it replaces
    // nothing more.
    void failRun();
    // A pair's next image is a run of its own.
    void nextPublication();
    // Ends a run, and tells what went wrong as it ended (a flush that
    // failed, earlier files that could not be put back), when anything.
    void finishTelling(Publication& run, Publication::End end);
    void lockForRun();
    void unlockMenus();
    void unlockAfterRun();
    // The window as Transform found it: the project, and what each control
    // of the window shows and offers. A run refused because another run
    // writes its folder puts it back, so that the same run can be started
    // again at once, and it enables nothing a run that wrote nothing earned.
    struct ControlState {
        QPointer<QObject> control;
        QVariant value;     // a label's or box's text, a tick, a list's items
        QVariant requested; // its "requestedEnabled"
        bool enabled;       // its own, whatever its parent's
    };
    struct WindowState {
        ProjectState state;
        QString file1Path;
        QStringList file1Files;
        std::vector<ControlState> controls;
    };
    std::optional<WindowState> beforeRun_;
    WindowState windowState() const;
    void restoreWindowState(const WindowState& before);
    // True when the run ended on a path that did its own unlocking.
    bool transformDispatch(TreeOutcome& outcome);
    bool transformPair();
    // Tells a failure that ended the run; its message.
    QString transformFailed(int number, const QString& description);
    TreeOutcome dispatchImage(bool pair);
    TreeOutcome dispatchFolder();
    QString imageWorkFolder() const;
    std::vector<SplitSource> file1Sources(bool singleImage) const;
    // An image the user chose to leave out that still has no world file:
    // a folder run passes it over, and fails nothing for it.
    bool leftOut(const QString& path) const;
    QStringList leftOutImages() const;
    // Where a class's pyramid lies: its base, and for the 1024 and 2048
    // classes the folder File1 lists; without a base the stored one holds.
    struct PyramidPlace {
        std::optional<QString> base;
        QString listed;
        // One folder of Multiple's list: its failure speaks of that folder alone.
        CutScope scope = CutScope::Run;
    };
    enum class PyramidWork { CutThenKml, KmlOnly };
    // The one step from a tile class to its tree, for every kind of run: the
    // cutter, then the KML writer, which never follows a cut that failed.
    TreeOutcome runPyramid(TileClass cls, const PyramidPlace& place, PyramidWork work);
    SplitRequest splitRequest(TileClass cls);
    // Cuts the class's pyramid and tells a failure; the writer is the
    // caller's.
    SplitResult cutPyramid(TileClass cls);
    // A run over several trees or images (Multiple, a pair, a folder's
    // slicing) is under way: it tells their failures once, at its end.
    bool outerRunReports_ = false;
    // Shows a failure of a tree now (its status and message), or leaves it
    // to the run around it.
    void tellFailure(const QString& status, const QString& message);
    // The writer's run: the root it wrote, if it did.
    TreeOutcome runKmlWriter(TileClass tileClass);
    // What the writer of the class reads from the window.
    KmlRunRequest kmlRunRequest(TileClass tileClass) const;
    // The root the writer writes for the window as it stands; "" for none.
    QString rootOfWriter(KmlWriterChoice writer) const;

    enum class OpenKind { Image, LargeImage };
    void openSourceImage(OpenKind kind);
    // What an opener clears once a file is chosen.
    void resetForOpenedImage(bool largeImage);
    // A folder takes the place of the single image: its fields and classes are emptied.
    void clearSingleImage();
    // The world file an opener took: found, read and range-tested. Its box
    // is tested once the image is measured.
    struct AcceptedWorldFile {
        QString path;
        WorldFile file;
    };
    std::optional<AcceptedWorldFile> acceptWorldFile(const QString& file, const QString& folder,
                                                     const QString& base, const QString& ext);
    std::optional<AcceptedWorldFile> checkWorldFile(const QString& world);
    bool worldFileOnGlobe(const AcceptedWorldFile& world);
    // A path that is there but is not a regular file is named as such, never
    // opened: true when it was refused.
    bool refuseNonRegularImage(const QString& file);
    // Whether the last image or folder opener took its input: a refusal, a
    // failure the failure policy showed, or a missing decoder leave it false.
    bool inputOpened_ = false;
    void showDecoderMissing();

public:
    // Frames.
    QGroupBox* Frame1 = nullptr; // " Project Settings"
    QGroupBox* Frame2 = nullptr; // " Project Properties "
    QGroupBox* Frame3 = nullptr; // "Google Earth Settings "
    QGroupBox* Frame4 = nullptr; // " Process "

    // State-bearing labels and text boxes.
    QLabel* Projectimage = nullptr;
    QLabel* tilesdirr = nullptr;
    QLabel* kmlpath = nullptr;
    QLabel* pathtogoogle = nullptr;
    QLabel* projdir = nullptr;
    QLabel* Largeimage = nullptr;
    QLabel* Projectfilename = nullptr;
    QLabel* dosave = nullptr;
    QLabel* fileext = nullptr;
    QLabel* oldCheck4stats = nullptr;
    QLabel* oldCombo2stats = nullptr;
    QLabel* oldLabel25stats = nullptr;
    QLabel* projdirref = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label25 = nullptr;
    QLabel* Label26 = nullptr;
    QLineEdit* imagename = nullptr;
    QLineEdit* projname = nullptr;
    QLineEdit* tilescount = nullptr;
    QLineEdit* Text11 = nullptr;

    // Lists.
    QListWidget* List1 = nullptr;
    QListWidget* List2 = nullptr;
    QListWidget* List3 = nullptr;
    QListWidget* List4 = nullptr;
    QListWidget* Transplist = nullptr;

    // Options.
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QCheckBox* Check3 = nullptr;
    QCheckBox* Check4 = nullptr;
    QCheckBox* Check5 = nullptr;
    QCheckBox* Check6 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QComboBox* Combo4 = nullptr;
    QComboBox* Combo5 = nullptr;

    // Command buttons.
    QPushButton* Command8 = nullptr;
    QPushButton* Command10 = nullptr;
    QPushButton* Command11 = nullptr;
    QPushButton* Command12 = nullptr;
    QPushButton* Command13 = nullptr;
    QPushButton* Command14 = nullptr;
    QPushButton* Command15 = nullptr;
    QPushButton* Command16 = nullptr;
    QPushButton* Command17 = nullptr;
    QPushButton* Command23 = nullptr;
    QPushButton* Command24 = nullptr;
    QPushButton* Command25 = nullptr;
    QPushButton* Command26 = nullptr;
    QPushButton* Command28 = nullptr;
    QPushButton* Command29 = nullptr;
    QPushButton* Command30 = nullptr;
    QPushButton* set_mag_env = nullptr;
    QPushButton* Command2 = nullptr;  // "Split 1024"
    QPushButton* Command20 = nullptr; // "Split 4096"
    QPushButton* Command22 = nullptr; // "Single Split 2048"
    QPushButton* Command9 = nullptr;  // "Make KML 4096"
    QPushButton* Command27 = nullptr; // "Make KML 2048"
    QPushButton* Command31 = nullptr; // "Make KML 1024"

    QStatusBar* sbStatusBar = nullptr;
    QLabel* sbPanel1 = nullptr;
    QToolBar* tbToolBar = nullptr;

    // Menus.
    QAction* mnuFileNew = nullptr;
    QAction* mnuFileOpen = nullptr;
    QAction* mnuErdas = nullptr;
    QAction* menopenproj = nullptr;
    QAction* mnuFileClose = nullptr;
    QAction* mnuFileSave = nullptr;
    QAction* mnuFileSaveAs = nullptr;
    QAction* mnuFileSaveAll = nullptr;
    QAction* mnuFileExit = nullptr;
    QAction* mn1 = nullptr;
    QAction* mnuEditCut = nullptr;
    QAction* mnuEditCopy = nullptr;
    QAction* mnuEditPaste = nullptr;
    QAction* mnuViewmenfittscreen = nullptr;
    QAction* mnuToolsOptions = nullptr;
    QAction* mnuHelpContents = nullptr;
    QAction* men_home = nullptr;
    QAction* mnuHelpmesupport = nullptr;
    QAction* mnuHelpAbout = nullptr;

public:
    // Help menu, edit keystrokes, about box; GDI tiler and picture copies.
    void mnuHelpContents_Click();
    void men_home_Click();
    void mnuHelpmesupport_Click();
    void mnuHelpAbout_Click();
    void mnuEditCut_Click();
    void mnuEditPaste_Click();
    void mnuViewRefresh_Click();
    void mnuViewmenZoomout_Click();
    void mnuViewMenZoomin_Click();
    // The system-information program the about box starts; tests put in their own.
    std::unique_ptr<SysInfoProgram> sysInfoProgram = std::make_unique<PathSysInfoProgram>();

    void Command21_Click(); // "Splitorigional"
    void Command5_Click();  // "StretchDIBits"
    void Command4_Click();  // "StretchDIBits2"
    void Command7_Click();  // "StretchDIBits3"
    void Command6_Click();  // "Scale1024 to 512 and split it"

    PictureBox* picDisplay = nullptr;
    PictureBox* Picture2 = nullptr;
    PictureBox* Picture3 = nullptr;
    PictureBox* Picture4 = nullptr;
    PictureBox* PicTemp = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLineEdit* Text5 = nullptr;
    QLineEdit* Text6 = nullptr;
    QLineEdit* Text7 = nullptr;
    QLineEdit* Text8 = nullptr;
    QLineEdit* Text9 = nullptr;
    QLineEdit* Text10 = nullptr;
    QPushButton* Command21 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command7 = nullptr;
    QPushButton* Command6 = nullptr;

private:
    void buildGdiControls();
    void connectWindowCommands();
    void sendKeystroke(int key);
    enum class CopyMember { Stretch1, Stretch2, Stretch3 };
    void gdiPieceCopy(CopyMember member);
    void runShowingError(const std::function<void()>& body);
    void setCopyTexts(const GdiCopyRect& rect);
    void reportUnwritten(const QStringList& files);
    bool cutGdiTiles();

    // Large images: the slicers, the slice world files, ERDAS import.
public:
    void Command32_Click(); // Gen world F
    void Command33_Click(); // Imagemagick large image slicer
    void Command3_Click();  // MrSID
    void mnuErdas_Click();
    QPushButton* Command3 = nullptr;
    QPushButton* Command32 = nullptr;
    QPushButton* Command33 = nullptr;

private:
    // Transform's run; a slicer calls it for its slice folder inside a run.
    TreeOutcome runTransform();
    bool dispatchesAsLargeImage() const;
    TreeOutcome transformSliceFolder(const QString& folder);
    // The slicer's failure, told (or left to the run around it); its message.
    QString sliceFailed(const QString& cause);
    // told: what comes before the first failure (what is left, that no KML was written).
    QString sliceStepsFailed(const std::vector<StepFailure>& failures, const QString& told = QString());
    // The world file of the image being sliced; nullopt after saying why
    // not, and failure the cause.
    std::optional<WorldFile> slicedImageWorldFile(QString* failure);
    // The slices go to the image's own slice folder and end in a run over it.
    bool isImageSliceRun() const;
    enum class SlicerEnd { LargeImage, Decoder };
    TreeOutcome endImageSlicing(const QString& folder, int32_t sliceSize, SlicerEnd slicer);
    std::optional<StepFailure> rootsDownIn(const QString& folder, const QString& image);
    // The slicers' runs behind their buttons: a tree made of the slices.
    TreeOutcome sliceLargeImage();
    TreeOutcome decodeLargeImage();
    TreeOutcome guardedTree(const std::function<TreeOutcome()>& body);

public:
    // Projects and folder lists: project files, Multiple and the master KML,
    // Load in GoogleEarth, Re-Generate KML.
    void mnuFileSave_Click();
    void mnuFileSaveAs_Click();
    void menopenproj_Click();
    void Command19_Click(); // Multiple
    void Command26_Click(); // Load in GoogleEarth
    void Command30_Click(); // Re-Generate KML Files
    // Re-Generate KML is offered while the project's tile pyramid is on disk.
    void refreshRegenerate();
    QPushButton* Command19 = nullptr; // "Multiple "

private:
    void connectProjectCommands();
    void regenerate();
    bool regenerateDispatch(bool imageRun);
    void regeneratePair();

public:
    // Folder large-image slicing: the images of a folder become exact squares
    // in its class folders, which Multiple then cuts.
    void Command34_Click(); // "single dir large"
    void Command35_Click(); // "multi dir large"
    QPushButton* Command34 = nullptr;
    QPushButton* Command35 = nullptr;

private:
    struct FolderSliceRun;
    void sliceFolder();
    void sliceFolderImage(const QString& path, FolderSliceRun& run);
    void removeEarlierSlices(const QStringList& files, const FolderSliceRun& run);
    void copyExactImage(const QString& path, const QString& world, int32_t size, FolderSliceRun& run);
    void decodeFolderImage(const QString& path, FolderSliceRun& run);
    void cutFolderImage(const QString& path, const QString& world, FolderSliceRun& run);
    void passOverImage(const QString& path, const QString& why);
    // A whole folder of the run that was not sliced.
    void passOverFolder(const QString& folder, const QString& why);
    // A folder is classed by its last image: true when another of its
    // images is no square of that class, so the folder must be sliced.
    bool folderMixesSizes(const QString& folder);
    // Names every image a folder run did not slice, once, at the run's end.
    void reportFolderSlicing();
    struct SliceNote {
        QString text;        // "<path>: <why>"
        bool folder = false; // of a whole folder, not of one image
    };
    std::vector<SliceNote> folderSliceNotes_;

private:
    // Large images on the banded engine: the slicers cut each slice's
    // pyramid in the pass that writes the slice; the run over the slices
    // that follows leaves those out.
    OutputOptions outputOptions() const;
    std::vector<StepFailure> cutLargeImage(LargeImageCut cut, bool withPyramids);
    std::vector<CutPyramid> cutPyramids_;
};

} // namespace zr
