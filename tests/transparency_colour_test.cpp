// The transparency colour through the main window: whatever the user did
// before (picked a colour, started a new project, saved and opened one), the
// colour the tiles lose is the colour the swatch shows.
#include "platform/Magick.h"
#include "shell/gui/ColorSwatch.h"
#include "shell/gui/MainWindow.h"
#include "support/IntakeFixtures.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>
#include <vector>

namespace zr {
namespace {

using namespace zr::test;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0x0000FF; // red + 256 green + 65536 blue

enum class Act { Pick, New, Save, Open, Restart };
struct Step {
    Act act;
    uint32_t colour = 0; // the picker's answer, for Pick
};
Step Pick(uint32_t colour) { return {Act::Pick, colour}; }
constexpr Step kNew{Act::New};
constexpr Step kSave{Act::Save};
constexpr Step kOpen{Act::Open};
constexpr Step kRestart{Act::Restart};

// Which half of the black-and-white source the cut turns transparent.
enum class Vanishes { Black, White, Neither };

struct ColourCase {
    const char* name;
    std::vector<Step> steps;
    uint32_t swatch;  // what the swatch holds afterwards
    const char* text; // and what its text says
    Vanishes vanishes;
};

// Pixels of every tile of a cut, by what became of them.
struct TileTally {
    int tiles = 0;
    long long transparent = 0;
    long long opaqueBlack = 0;
    long long opaqueWhite = 0;
};

TileTally TallyTiles(const QString& folder)
{
    TileTally t;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            continue;
        const QImage image = QImage(file).convertToFormat(QImage::Format_ARGB32);
        EXPECT_FALSE(image.isNull()) << file.toStdString();
        ++t.tiles;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = row[x];
                if (qAlpha(p) == 0) {
                    ++t.transparent;
                } else if (qAlpha(p) == 255) {
                    const int lo = std::min({qRed(p), qGreen(p), qBlue(p)});
                    const int hi = std::max({qRed(p), qGreen(p), qBlue(p)});
                    if (hi < 24)
                        ++t.opaqueBlack;
                    else if (lo > 231)
                        ++t.opaqueWhite;
                }
            }
        }
    }
    return t;
}

class TransparencyColourTest : public StartedWindowTest {
protected:
    // A georeferenced 1024 square, black on its west half, white on its east.
    QString halves(const QString& folder)
    {
        QDir(data.path()).mkpath(folder);
        const QString file = data.path() + "/" + folder + "/halves.png";
        const MagickResult r = MagickConvert({"-size", "512x1024", "xc:black", "xc:white", "+append",
                                              MagickEscapeName(file)});
        EXPECT_TRUE(r.ok) << r.reason.toStdString();
        WriteWorld(data.path() + "/" + folder + "/halves.pgw", WorldLines(10, 50, 0.0001));
        return file;
    }

    void openImage(const QString& file)
    {
        machine.dialogs.openAnswers.push_back(file);
        w->mnuFileOpen_Click();
    }

    void restart()
    {
        w.reset();
        w = std::make_unique<MainWindow>(machine.platform());
        w->start();
    }

    void run(const Step& step, const QString& project)
    {
        switch (step.act) {
        case Act::Pick:
            machine.dialogs.colorAnswers.push_back(step.colour);
            w->Label25_Click();
            break;
        case Act::New: w->mnuFileNew->trigger(); break;
        case Act::Save:
            machine.dialogs.saveAnswers.push_back(project);
            w->mnuFileSaveAs_Click();
            break;
        case Act::Open:
            machine.dialogs.openAnswers.push_back(project);
            w->menopenproj_Click();
            break;
        case Act::Restart: restart(); break;
        }
    }
};

TEST_F(TransparencyColourTest, TheColourCutTransparentIsTheSwatchColour)
{
    const ColourCase cases[] = {
        {"fresh start", {}, kBlack, "RGB(0, 0, 0)", Vanishes::Black},
        {"white picked", {Pick(kWhite)}, kWhite, "RGB(255, 255, 255)", Vanishes::White},
        {"red picked", {Pick(kRed)}, kRed, "RGB(255, 0, 0)", Vanishes::Neither},
        {"red picked, then New", {Pick(kRed), kNew}, kBlack, "RGB(0, 0, 0)", Vanishes::Black},
        {"white picked, then New", {Pick(kWhite), kNew}, kBlack, "RGB(0, 0, 0)", Vanishes::Black},
        {"fresh start saved, white picked, opened", {kSave, Pick(kWhite), kOpen}, kBlack, "RGB(0, 0, 0)",
         Vanishes::Black},
        {"white saved, New, opened", {Pick(kWhite), kSave, kNew, kOpen}, kWhite, "RGB(255, 255, 255)",
         Vanishes::White},
        {"white saved, program started again, opened", {Pick(kWhite), kSave, kRestart, kOpen}, kWhite,
         "RGB(255, 255, 255)", Vanishes::White},
        {"red picked, New, saved, white picked, opened", {Pick(kRed), kNew, kSave, Pick(kWhite), kOpen}, kBlack,
         "RGB(0, 0, 0)", Vanishes::Black},
    };
    int n = 0;
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart(); // every case starts with the program
        const QString folder = QStringLiteral("case%1").arg(n++);
        const QString image = halves(folder);
        const QString project = data.path() + "/" + folder + "/colour.zmr";
        openImage(image);
        for (const Step& step : c.steps)
            run(step, project);
        // A new project names no image: open it again, as a user would.
        if (w->Projectimage->text().isEmpty())
            openImage(image);
        ASSERT_EQ(w->Projectimage->text(), image);

        // The swatch and its text agree on the colour.
        EXPECT_EQ(SwatchColor(w->Label25), c.swatch);
        EXPECT_EQ(w->Label26->text().toStdString(), c.text);

        w->Check4->setChecked(true);
        w->Command25_Click();
        ASSERT_TRUE(machine.prompt.shown.empty()) << machine.prompt.texts().join("|").toStdString();
        EXPECT_EQ(w->statusText(), "KML files was written successfully...");

        const TileTally t = TallyTiles(data.path() + "/" + folder + "/halves");
        EXPECT_EQ(t.tiles, 21); // 1 + 4 + 16 tiles of a 1024 image
        switch (c.vanishes) {
        case Vanishes::Black:
            EXPECT_EQ(t.opaqueBlack, 0);
            EXPECT_GT(t.opaqueWhite, 0);
            EXPECT_GT(t.transparent, 0);
            break;
        case Vanishes::White:
            EXPECT_EQ(t.opaqueWhite, 0);
            EXPECT_GT(t.opaqueBlack, 0);
            EXPECT_GT(t.transparent, 0);
            break;
        case Vanishes::Neither:
            EXPECT_EQ(t.transparent, 0);
            EXPECT_GT(t.opaqueBlack, 0);
            EXPECT_GT(t.opaqueWhite, 0);
            break;
        }
        // The leaf tiles lie wholly in one half: one half of all is gone.
        if (c.vanishes != Vanishes::Neither) {
            EXPECT_GE(t.transparent, 16LL * 256 * 256 / 2);
        }
    }
}

} // namespace
} // namespace zr
