// The program's open and save dialogs as the real Qt file dialog shows them.
#include "platform/qt/QtPlatform.h"
#include "shell/gui/MainWindow.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace zr {
namespace {

using Started = test::StartedWindow;

// Shown without blocking, so what it lists can be read.
std::unique_ptr<QFileDialog> ShowDialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    auto dialog = MakeFileDialog(request, mode, nullptr);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->show();
    return dialog;
}

QStringList FilterLabels(QFileDialog& dialog)
{
    QStringList labels;
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    for (int i = 0; types && i < types->count(); ++i)
        labels << types->itemText(i);
    return labels;
}

// The names the dialog lists in a folder under its current filter, once
// they are what is expected or 10 s have passed: the model fills and filters
// its rows on a thread of its own, so one look may come too early.
QStringList Listed(QFileDialog& dialog, const QString& folder, const QStringList& expected)
{
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model)
        return {QStringLiteral("no file system model")};
    dialog.setDirectory(folder);
    QStringList names;
    QTest::qWaitFor(
        [&] {
            const QModelIndex root = model->index(folder);
            names.clear();
            for (int row = 0; row < model->rowCount(root); ++row)
                names << model->index(row, 0, root).data().toString();
            names.sort();
            return names == expected;
        },
        10000);
    return names;
}

// What each of the program's file dialogs is asked to show, as its command asks.
struct Asked {
    const char* command;
    std::function<void(Started&)> trigger;
    QFileDialog::AcceptMode mode;
};

const Asked kDialogs[] = {
    {"Open Image", [](Started& s) { s.w->mnuFileOpen->trigger(); }, QFileDialog::AcceptOpen},
    {"Large Image Slicer", [](Started& s) { s.w->Command29->click(); }, QFileDialog::AcceptOpen},
    {"ERDAS Images",
     [](Started& s) {
         // The dialog comes only once the converter is there.
         QFile converter(s.machine.programDir() + "/img2tif");
         EXPECT_TRUE(converter.open(QIODevice::WriteOnly));
         s.w->mnuErdas->trigger();
     },
     QFileDialog::AcceptOpen},
    {"Open Project", [](Started& s) { s.w->menopenproj->trigger(); }, QFileDialog::AcceptOpen},
    {"Save Project As", [](Started& s) { s.w->mnuFileSaveAs->trigger(); }, QFileDialog::AcceptSave},
    {"Google Earth", [](Started& s) { s.w->Command23_Click(); }, QFileDialog::AcceptOpen},
};

FileDialogRequest RequestOf(const Asked& asked)
{
    Started s;
    // Every dialog is cancelled: the fakes have no answer queued.
    asked.trigger(s);
    const auto& requests =
        asked.mode == QFileDialog::AcceptSave ? s.machine.dialogs.saveRequests : s.machine.dialogs.openRequests;
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? FileDialogRequest{} : requests.back();
}

TEST(FileDialogs, ListImagesOfEveryAcceptedExtensionInAnyCase)
{
    QTemporaryDir folder;
    for (const char* name : {"photo.jpeg", "scan.TIFF", "map.JPG", "notes.txt"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const char* command : {"Open Image", "Large Image Slicer"}) {
        SCOPED_TRACE(command);
        const auto asked = std::find_if(std::begin(kDialogs), std::end(kDialogs),
                                        [&](const Asked& a) { return QLatin1String(a.command) == command; });
        const auto dialog = ShowDialog(RequestOf(*asked), asked->mode);
        const QStringList images{"map.JPG", "photo.jpeg", "scan.TIFF"};
        EXPECT_EQ(Listed(*dialog, folder.path(), images).join(' ').toStdString(), images.join(' ').toStdString());
        dialog->close();
    }
}

TEST(FileDialogs, ShowFilterNamesWithoutCasePatterns)
{
    const struct {
        const char* command;
        QStringList labels;
    } rows[] = {
        {"Open Image", {"*.bmp;*.gif;*.jpg;*.png;*.tif;*.jp2;*.sid"}},
        {"Large Image Slicer", {"*.bmp;*.gif;*.jpg;*.png;*.tif;*.jp2;*.sid"}},
        {"ERDAS Images", {"*.img"}},
        {"Open Project", {"ZMR Project Files (*.zmr)"}},
        {"Save Project As", {"ZMR Project Files (*.zmr)"}},
        {"Google Earth", {"Google Earth Executable (GoogleEarth.exe)"}},
    };
    ASSERT_EQ(std::size(rows), std::size(kDialogs));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].command);
        ASSERT_EQ(QLatin1String(kDialogs[i].command), rows[i].command);
        const auto dialog = ShowDialog(RequestOf(kDialogs[i]), kDialogs[i].mode);
        EXPECT_EQ(FilterLabels(*dialog).join('|').toStdString(), rows[i].labels.join('|').toStdString());
        dialog->close();
    }
}

// The project is saved under the name offered, whatever the filter's patterns.
TEST(FileDialogs, SaveKeepsTheOfferedNameWhenTheFilterIsChosenAgain)
{
    QTemporaryDir folder;
    const auto dialog = ShowDialog({"Save As", "ZMR Project Files (*.zmr)|*.zmr", folder.path(), "Myproject.zmr"},
                                   QFileDialog::AcceptSave);
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    emit types->activated(0);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), "Myproject.zmr");
    EXPECT_EQ(dialog->selectedFiles().join('|').toStdString(), folder.filePath("Myproject.zmr").toStdString());
}

} // namespace
} // namespace zr
