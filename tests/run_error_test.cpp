/*
 * Checks run-error handling: PassOver swallows only the file-access and automation errors,
 * returning false for them and true when its body ends normally, and rethrows the rest; the
 * window's guarded runner prompts with number and description, and on running out of memory closes
 * the project.
 */
#include "shell/RunError.h"
#include "shell/gui/MainWindow.h"
#include "support/WindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace zr {
namespace {

TEST(PassOver, DropsOnlyTheTwoPassableErrors)
{
    int after = 0;
    EXPECT_FALSE(PassOver([] { throw RunError(kErrFileAccess, "Path/File access error"); }));
    EXPECT_FALSE(PassOver([] { throw RunError(kErrAutomation, "automation"); }));
    EXPECT_TRUE(PassOver([&] { ++after; }));
    EXPECT_EQ(after, 1);
    // Type mismatch and out of memory are not passable, so the same RunError leaves PassOver.
    EXPECT_THROW(PassOver([] { throw RunError(kErrTypeMismatch, "Type mismatch"); }), RunError);
    EXPECT_THROW(PassOver([] { throw RunError(kErrOutOfMemory, "Out of memory"); }), RunError);
}

TEST(StandardErrorHandler, ShowsNumberAndDescriptionOrClosesOnOutOfMemory)
{
    test::FakeMachine machine;
    QTemporaryDir scratch;
    test::WriteUsableSettings(machine.programDir(), scratch.path());
    MainWindow w(machine.platform());
    w.start();

    machine.prompt.expect("13 Type mismatch");
    w.projname->setText("Kept");
    w.runGuarded([] { throw RunError(kErrTypeMismatch, "Type mismatch"); });
    EXPECT_EQ(w.statusText(), "...");
    EXPECT_EQ(w.projname->text(), "Kept");

    machine.prompt.expect(kOutOfMemoryMessage);
    // A plain std::bad_alloc, not a RunError, also takes the out-of-memory road.
    w.runGuarded([] { throw std::bad_alloc(); });
    EXPECT_EQ(w.projname->text(), "Default"); // the project was closed
    EXPECT_EQ(w.statusText(), "Status...");
    EXPECT_TRUE(machine.prompt.allConsumed());
}

} // namespace
} // namespace zr
