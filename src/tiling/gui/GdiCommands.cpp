// The GDI tiler and the picture-copy commands of the main window.
#include "shell/gui/MainWindow.h"

#include "imagery/Picture.h"
#include "imagery/WorldFile.h"
#include "kml/SuperOverlayWriter.h"
#include "platform/EventPump.h"
#include "platform/NumberText.h"
#include "platform/Prompt.h"
#include "platform/TextFile.h"
#include "shell/PathHelpers.h"
#include "shell/RunError.h"
#include "shell/gui/PictureBox.h"
#include "tiling/gui/GdiPieceCopy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

namespace zr {

namespace {

constexpr int kErrOutOfMemoryShort = 7;

QString unusableWorldFile(const QString& path, const QString& why)
{
    return QStringLiteral("The Reference Worldfile %1 cannot be used: %2. No tile was written.").arg(path, why);
}

QString damagedImage(const QString& path, const QString& why)
{
    return QStringLiteral("The image %1 is damaged (%2), so its tiles would not show it. No tile was written.")
        .arg(path, why);
}

} // namespace

// Runs body and turns a RunError or std::bad_alloc thrown from it into one prompt message, so the
// click handlers return normally after a failed copy or an allocation failure; other exception
// types are not caught here.
void MainWindow::runShowingError(const std::function<void()>& body)
{
    try {
        body();
    } catch (const RunError& e) {
        platform_.prompt.message(e.messageText());
    } catch (const std::bad_alloc&) {
        // Allocation failures become a RunError with code kErrOutOfMemoryShort, so they are shown
        // through the same messageText formatting as other run errors.
        platform_.prompt.message(RunError(kErrOutOfMemoryShort, QStringLiteral("Out of memory")).messageText());
    }
}

// An empty list shows nothing; otherwise one message lists every path on its own line.
void MainWindow::reportUnwritten(const QStringList& files)
{
    if (files.isEmpty())
        return;
    platform_.prompt.message(QStringLiteral("These files could not be written:\n") + files.join(QLatin1Char('\n')));
}

// Text3 to Text10 must stay in the order GdiCopyTexts uses, because gdiPieceCopy reads the
// rectangle back from these same boxes through ReadGdiCopyRect.
void MainWindow::setCopyTexts(const GdiCopyRect& rect)
{
    const std::array<QString, 8> texts = GdiCopyTexts(rect);
    QLineEdit* boxes[] = {Text3, Text4, Text5, Text6, Text7, Text8, Text9, Text10};
    for (size_t i = 0; i < texts.size(); ++i)
        boxes[i]->setText(texts[i]);
}

void MainWindow::gdiPieceCopy(CopyMember member)
{
    PictureBox* source = picDisplay;
    PictureBox* destination = Picture2;
    // Stretch1 copies picDisplay into Picture2, Stretch2 copies Picture2 into Picture3, and
    // Stretch3 copies Picture4 into Picture3.
    if (member == CopyMember::Stretch2)
        source = Picture2;
    if (member != CopyMember::Stretch1) {
        if (member == CopyMember::Stretch3)
            source = Picture4;
        destination = Picture3;
    }
    // Only a Stretch1 copy at PieceSize 2048 with SizeClass2048 at 0 starts from a blank box;
    // every other copy keeps the destination's current picture under the stretched rectangle.
    const bool clearFirst =
        member == CopyMember::Stretch1 && state_.SizeClass2048 == 0 && state_.PieceSize == 2048;
    platform_.events.pump();
    // The rectangle comes from the text boxes, so callers fill them with setCopyTexts before
    // calling.
    const GdiCopyRect rect = ReadGdiCopyRect({Text3->text(), Text4->text(), Text5->text(), Text6->text(),
                                              Text7->text(), Text8->text(), Text9->text(), Text10->text()});
    // GdiPieceCopy throws RunError 9 for an empty source and 5 for a PieceSize below 1; the
    // caller's runShowingError shows these.
    destination->setPicture(
        GdiPieceCopy(source->picture(), destination->picture(), rect, state_.PieceSize, clearFirst));
}

void MainWindow::Command5_Click()
{
    runShowingError([this] { gdiPieceCopy(CopyMember::Stretch1); });
}

void MainWindow::Command4_Click()
{
    runShowingError([this] { gdiPieceCopy(CopyMember::Stretch2); });
}

void MainWindow::Command7_Click()
{
    runShowingError([this] { gdiPieceCopy(CopyMember::Stretch3); });
}

// For each quadrant q from 1 to 4, PieceSize is set to 256, Picture4 is stretched into Picture3,
// and the result is saved as Level1024Name_q.ext in Sgroup1Path. For example, a name of L, q = 3
// and a combo text of jpg give L_3.jpg. PieceSize is still 256 afterwards.
void MainWindow::Command6_Click()
{
    runShowingError([this] {
        QStringList unwritten;
        for (int q = 1; q <= 4; ++q) {
            state_.PieceSize = 256;
            Text1->setText(QStringLiteral("0"));
            Text2->setText(QStringLiteral("512"));
            setCopyTexts(QuadrantCopyRect(q));
            platform_.events.pump();
            gdiPieceCopy(CopyMember::Stretch3);
            const QString name = JoinPath(state_.Sgroup1Path, QStringLiteral("%1_%2.%3")
                                                                  .arg(state_.Level1024Name)
                                                                  .arg(q)
                                                                  .arg(Combo2->currentText()));
            // A failed save is only collected, and the remaining quadrants are still written; all
            // failures are reported together at the end.
            if (!PictureBoxToFile(PictureOfImage(Picture3->picture()), name, 85))
                unwritten << name;
        }
        reportUnwritten(unwritten);
    });
}

void MainWindow::Command21_Click()
{
    runGuarded([this] {
        const bool cut = cutGdiTiles();
        // Whatever happened, the pictures are let go; the program goes on.
        if (cut) {
            for (PictureBox* box : {PicTemp, Picture2, Picture3, Picture4, picDisplay})
                box->clearPicture();
            platform_.events.pump();
        }
    });
}

// Cuts the project image into square tiles with world files in <projdir>/Tiles.
// False when it stopped before loading the image.
bool MainWindow::cutGdiTiles()
{
    // The image path and both size labels must be set; the sizes are read from the leading numbers
    // of Label1 and Label2.
    if (Projectimage->text().isEmpty() || Label1->text().isEmpty() || Label2->text().isEmpty()) {
        platform_.prompt.message(QStringLiteral("No Image was loaded!"));
        return false;
    }
    setStatus(QStringLiteral("..."));
    platform_.events.pump();

    const int64_t width = int64_t(std::nearbyint(LeadingNumber(Label1->text())));
    const int64_t height = int64_t(std::nearbyint(LeadingNumber(Label2->text())));
    // The plan may change the piece size, so it is stored back before any copy: gdiPieceCopy reads
    // state_.PieceSize.
    const GdiTileGrid grid = PlanGdiTileGrid(width, height, state_.PieceSize);
    state_.PieceSize = grid.pieceSize;

    const QString file = Projectimage->text();
    const QString ext = FileExtension(file).toLower();
    const QString base = imagename->text();
    const QString folder = projdir->text();
    const QString worldPath = FindWorldFile(folder, base, ext);
    // A missing world file stops the cut before the image is loaded or any folder or file is made,
    // and the message names the path where the file was expected.
    if (worldPath.isEmpty()) {
        platform_.prompt.message(kmltext::MissingWorldFile(WorldFilePath(folder, base, ext)));
        return false;
    }
    const WorldFileRead world = ReadWorldFile(worldPath);
    if (!world.file) {
        platform_.prompt.message(unusableWorldFile(worldPath, world.error));
        return false;
    }

    {
        int32_t w = -1;
        int32_t h = -1;
        QString damage;
        const auto picture = LoadPictureGdiPlus(platform_.prompt, file, w, h, 0xFFFFFF, false, &damage);
        if (!picture) {
            // Else its own message has told the user; there is nothing to cut.
            if (!damage.isEmpty())
                platform_.prompt.message(damagedImage(file, damage));
            return false;
        }
        // picDisplay becomes the source for every Stretch1 copy below; the loaded picture is
        // released at the end of the block.
        picDisplay->setPicture(ImageOfPicture(*picture));
    }
    platform_.events.pump();
    // The source height is needed because TileCopyRect gives source rows counted from the bottom
    // edge.
    const int64_t pictureHeight = picDisplay->picture().height();

    // The tiles are a result of their own: the project's tiles folder and
    // level folders stay as they were, so the next Transform cuts the project.
    const QString tiles = JoinPath(folder, QStringLiteral("Tiles"));
    // Returning true here makes Command21_Click clear the boxes, since the image is already
    // loaded.
    if (!DirExists(tiles) && !QDir().mkdir(tiles)) {
        reportUnwritten({tiles});
        return true;
    }
    QStringList unwritten;
    const QString marker = JoinPath(tiles, QStringLiteral("tiles.txt"));
    if (!WriteTextLines(marker, {QStringLiteral(" ")}))
        unwritten << marker;
    platform_.events.pump();

    const int32_t piece = grid.pieceSize;
    for (const GdiTile& tile : GdiTiles(grid)) {
        Text1->setText(QStringLiteral("0"));
        // This is twice the piece size; for example, a piece of 256 gives 512.
        Text2->setText(QString::number(2 * int64_t(piece)));
        setCopyTexts(TileCopyRect(tile, piece, pictureHeight));
        platform_.events.pump();
        const GdiTileCorner corner = TileCorner(*world.file, tile);
        // Only tiles in column 0 take the west bound as the world file's own text; every other
        // tile uses the computed corner. North always comes from the corner.
        state_.BoundsWest = tile.column == 0 ? QVariant(world.file->westText()) : QVariant(corner.west);
        state_.BoundsNorth = corner.north;

        gdiPieceCopy(CopyMember::Stretch1);
        platform_.events.pump();
        // When Check4 is ticked, the format is forced to PNG for each tile before the extension is
        // read.
        if (Check4->isChecked())
            Combo2->setEditText(QStringLiteral("PNG"));

        const QString tileExt = Combo2->currentText();
        // For a base of map, tile number 5 and PNG, this gives Tiles/map_5.PNG, with its world
        // file alongside under TileWorldFileExtension's extension.
        const QString stem = JoinPath(tiles, base + QLatin1Char('_') + QString::number(tile.number));
        const QString image = stem + QLatin1Char('.') + tileExt;
        if (!PictureBoxToFile(PictureOfImage(Picture2->picture()), image, 100))
            unwritten << image;
        const QString tileWorld = stem + QLatin1Char('.') + TileWorldFileExtension(tileExt);
        if (!WriteTextLines(tileWorld, GdiTileWorldFile(*world.file, tile)))
            unwritten << tileWorld;
    }
    reportUnwritten(unwritten);
    return true;
}

} // namespace zr
