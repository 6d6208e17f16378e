#pragma once
#include "shell/gui/MainWindow.h"
#include "support/FakePlatform.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zr::test {

// settings.ini naming a usable scratch folder, so start-up asks nothing.
void WriteUsableSettings(const QString& programDir, const QString& scratchFolder);

// A main window started on a fake machine whose scratch folder is usable,
// with a temporary folder for the test's own files.
class StartedWindowTest : public ::testing::Test {
public:
    void SetUp() override;
    QString path(const QString& name) const { return data.filePath(name); }

    FakeMachine machine;
    QTemporaryDir scratch;
    QTemporaryDir data;
    std::unique_ptr<MainWindow> w;
};

// The same as a plain object, for tables whose every case needs a fresh window.
struct StartedWindow {
    StartedWindow();
    FakeMachine machine;
    QTemporaryDir scratch;
    QTemporaryDir data;
    std::unique_ptr<MainWindow> w;
};

} // namespace zr::test
