// The files of a run taken as one change: an earlier file replaced or removed
// comes back when the run fails or stops, a failed run replaces nothing more,
// and the roots of its trees are down while its files take their places.
#include "shell/run/Publication.h"
#include "platform/FileMoves.h"
#include "platform/PartNames.h"
#include "support/PinnedFile.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace zr {
namespace {

using namespace zr::test;

class PublicationTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray read(const QString& name, const QString& folder = QString()) const
    {
        QFile f(folder.isEmpty() ? path(name) : folder + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // A hidden file beside the target, holding the bytes.
    Publication::StagedTarget staged(const QString& name, const QByteArray& bytes)
    {
        static int n = 0;
        const QString hidden = QStringLiteral(".staged-%1").arg(++n);
        write(hidden, bytes);
        return {path(hidden), path(name)};
    }

    // For the next case of a table.
    void emptyFolder()
    {
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(path(f));
    }

    // Every file of the folder, the hidden ones too.
    QStringList files() const
    {
        QStringList all = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        all.removeIf([](const QString& f) { return f.startsWith(".staged-"); });
        return all;
    }

    QTemporaryDir dir;
};

TEST_F(PublicationTest, HowARunEndsDecidesWhatStays)
{
    const struct {
        const char* name;
        bool fail;
        Publication::End end;
        QByteArray a, root;   // afterwards
        bool newFileStays;
    } cases[] = {
        {"done", false, Publication::End::Done, "new a", "old root", true},
        {"failed", true, Publication::End::Done, "old a", "old root", true},
        {"stopped", false, Publication::End::Stopped, "old a", "old root", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFolder();
        write("a.jpg", "old a");
        write("gone.jpg", "old gone");
        write("root.kml", "old root");
        {
            Publication p;
            p.addRoot(path("root.kml"));
            QStringList rootSeen;
            Publication::SetBeforePlacing([&](const QString&) { rootSeen << read("root.kml"); });
            EXPECT_EQ(p.placeGroup({staged("a.jpg", "new a"), staged("b.jpg", "new b")}, "one.tif").placed, 2);
            Publication::SetBeforePlacing({});
            // The root is down before the first file takes its place.
            EXPECT_EQ(rootSeen, QStringList({"<missing>", "<missing>"}));
            EXPECT_TRUE(p.begun());
            EXPECT_FALSE(p.remove(path("gone.jpg")));
            EXPECT_FALSE(QFile::exists(path("gone.jpg")));
            EXPECT_EQ(read("a.jpg"), "new a");
            if (c.fail)
                EXPECT_TRUE(p.fail().isEmpty());
            EXPECT_TRUE(p.finish(c.end).isEmpty());
            EXPECT_EQ(p.newSources(), c.fail ? QStringList{"one.tif"} : QStringList());
        }
        EXPECT_EQ(read("a.jpg"), c.a);
        EXPECT_EQ(read("root.kml"), c.root);
        EXPECT_EQ(QFile::exists(path("b.jpg")), c.newFileStays);
        EXPECT_EQ(QFile::exists(path("gone.jpg")), c.a == "old a");
        // Nothing is left under a hidden name.
        for (const QString& f : files())
            EXPECT_FALSE(f.startsWith('.')) << f.toStdString();
    }
}

TEST_F(PublicationTest, ARootWrittenAnewReplacesTheEarlierOneOnlyWhenTheRunEndsWell)
{
    const struct {
        const char* name;
        bool fail;
        Publication::End end;
        QByteArray root, a;
    } cases[] = {
        {"ends well", false, Publication::End::Done, "new root", "new a"},
        {"fails after the root", true, Publication::End::Done, "old root", "old a"},
        {"stopped after the root", false, Publication::End::Stopped, "old root", "old a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("root.kml", "old root");
        write("a.jpg", "old a");
        Publication p;
        p.addRoot(path("root.kml"));
        EXPECT_EQ(p.place(staged("a.jpg", "new a").first, path("a.jpg")).placed, 1);
        EXPECT_EQ(p.place(staged("root.kml", "new root").first, path("root.kml")).placed, 1);
        if (c.fail)
            p.fail();
        p.finish(c.end);
        EXPECT_EQ(read("root.kml"), c.root);
        EXPECT_EQ(read("a.jpg"), c.a);
        EXPECT_EQ(files(), QStringList({"a.jpg", "root.kml"}));
    }
}

// After a failure a group that would replace an earlier file is withheld
// whole, while one wholly new takes its place, and its source is told.
TEST_F(PublicationTest, AFailedRunReplacesNothingMore)
{
    write("old.jpg", "old");
    write("root.kml", "old root");
    Publication p;
    p.addRoot(path("root.kml"));
    p.fail();
    const Publication::Placed mixed = p.placeGroup({staged("fresh1.jpg", "x"), staged("old.jpg", "new")}, "mixed.tif");
    EXPECT_TRUE(mixed.withheld);
    EXPECT_EQ(mixed.placed, 0);
    const Publication::Placed fresh = p.placeGroup({staged("fresh2.jpg", "y")}, "fresh.tif");
    EXPECT_FALSE(fresh.withheld);
    EXPECT_EQ(fresh.placed, 1);
    EXPECT_TRUE(p.place(staged("root.kml", "new root").first, path("root.kml")).withheld);
    EXPECT_FALSE(p.remove(path("old.jpg")));
    p.finish(Publication::End::Done);
    EXPECT_EQ(read("old.jpg"), "old");
    EXPECT_EQ(read("root.kml"), "old root");
    EXPECT_EQ(files(), QStringList({"fresh2.jpg", "old.jpg", "root.kml"}));
    EXPECT_EQ(p.newSources(), QStringList{"fresh.tif"});
}

// A name that cannot take its file (a folder stands there) takes the whole
// group back, and what the run placed before comes back too.
TEST_F(PublicationTest, AFileThatCannotTakeItsPlaceTakesTheRunBack)
{
    write("first.jpg", "old first");
    write("a.jpg", "old a");
    ASSERT_TRUE(QDir(dir.path()).mkdir("b.jpg"));
    Publication p;
    EXPECT_EQ(p.place(staged("first.jpg", "new first").first, path("first.jpg")).placed, 1);
    const Publication::Placed r =
        p.placeGroup({staged("a.jpg", "new a"), staged("b.jpg", "new b"), staged("c.jpg", "new c")}, "two.tif");
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->startsWith(path("b.jpg") + ": ")) << r.error->toStdString();
    EXPECT_TRUE(p.failed());
    p.finish(Publication::End::Done);
    EXPECT_EQ(read("first.jpg"), "old first");
    EXPECT_EQ(read("a.jpg"), "old a");
    EXPECT_FALSE(QFile::exists(path("c.jpg")));
    EXPECT_EQ(files(), QStringList({"a.jpg", "first.jpg"}));
}

// A step that writes its files in place (a convert) has the earlier ones
// moved aside first; a run that fails after that step gets them back. In a
// run that has failed already, nothing is moved: the step is withheld where
// an earlier file stands, and writes only where none does.
TEST_F(PublicationTest, FilesWrittenInPlaceComeBackWhenTheRunFails)
{
    for (const bool failedBefore : {false, true}) {
        SCOPED_TRACE(failedBefore ? "the run had failed" : "the run fails after");
        write("a.png", "old a");
        QFile::remove(path("b.png"));
        QFile::remove(path("c.png"));
        Publication p;
        if (failedBefore)
            p.fail();
        const Publication::Cleared cleared = p.clearForWriting({path("a.png"), path("b.png")}, "src.tif");
        EXPECT_FALSE(cleared.error);
        EXPECT_EQ(cleared.withheld, failedBefore);
        EXPECT_EQ(QFile::exists(path("a.png")), failedBefore);
        if (!failedBefore) {
            write("a.png", "new a");
            write("b.png", "new b");
            p.fail();
        }
        // A name nothing stands under may be written even now.
        EXPECT_FALSE(p.clearForWriting({path("c.png")}, "new.tif").withheld);
        p.finish(Publication::End::Done);
        EXPECT_EQ(read("a.png"), "old a");
        EXPECT_EQ(p.keptEarlier(), true);
        for (const QString& f : files())
            EXPECT_FALSE(f.startsWith('.')) << f.toStdString();
    }
}

// A file written straight under its own name where nothing stood takes the
// roots down first, is the run's like any file it placed (a stopped run
// takes it away), and is never written so in a failed run.
TEST_F(PublicationTest, FilesWrittenWhereNothingStoodAreTheRunsToo)
{
    for (const Publication::End end : {Publication::End::Done, Publication::End::Stopped}) {
        SCOPED_TRACE(end == Publication::End::Done ? "done" : "stopped");
        write("root.kml", "old root");
        QFile::remove(path("node.kml"));
        Publication p;
        p.addRoot(path("root.kml"));
        ASSERT_TRUE(p.claimAndTakeRootsDown(path("node.kml")));
        EXPECT_FALSE(QFile::exists(path("root.kml")));
        write("node.kml", "new node");
        p.adoptNew({path("node.kml")});
        EXPECT_TRUE(p.placedByRun(path("node.kml")));
        p.finish(end);
        EXPECT_EQ(QFile::exists(path("node.kml")), end == Publication::End::Done);
        EXPECT_EQ(read("root.kml"), "old root");
    }
    Publication failed;
    failed.fail();
    EXPECT_FALSE(failed.claimAndTakeRootsDown(dir.filePath("node.kml")));
}

// Every call that moves or replaces an earlier file asks the run first, in
// each state the run can be in. In a failed run no earlier name is emptied or
// changed, and what is reported as not put back is exactly what is not in
// place: here, nothing.
TEST_F(PublicationTest, EveryCallThatMovesAnEarlierFileAsksTheRun)
{
    enum class State { Fresh, Begun, Failed };
    enum class Call { Place, ClearForWriting, RootAddedLate };
    const struct {
        State state;
        Call call;
        bool changed;     // the earlier a.jpg holds other bytes or is gone once the call is made
        bool runFailed;   // the run has failed after the call
    } cases[] = {
        {State::Fresh, Call::Place, true, false},
        {State::Begun, Call::Place, true, false},
        {State::Failed, Call::Place, false, true},
        {State::Fresh, Call::ClearForWriting, true, false},
        {State::Begun, Call::ClearForWriting, true, false},
        {State::Failed, Call::ClearForWriting, false, true},
        // The late root cannot go down: the run fails, and what it had put
        // in place goes back; in a failed run no root goes down at all.
        {State::Fresh, Call::RootAddedLate, false, false},
        {State::Begun, Call::RootAddedLate, false, true},
        {State::Failed, Call::RootAddedLate, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state) << ", call " << int(c.call));
        QTemporaryDir here;
        const auto at = [&](const char* name) { return here.filePath(name); };
        const auto put = [&](const char* name, const QByteArray& bytes) {
            QFile f(at(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        const auto bytes = [&](const char* name) {
            QFile f(at(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        put("a.jpg", "old a");
        put("b.jpg", "old b");
        put("late.kml", "old late root");
        PinnedFile pin(at("late.kml"));
        if (c.call == Call::RootAddedLate && !pin.pinned())
            GTEST_SKIP() << pin.why().toStdString();
        if (c.call != Call::RootAddedLate)
            pin.release();
        Publication p;
        if (c.state == State::Begun) {
            put(".staged-b", "new b");
            ASSERT_EQ(p.place(at(".staged-b"), at("b.jpg")).placed, 1);
        }
        if (c.state == State::Failed)
            p.fail();
        switch (c.call) {
        case Call::Place: {
            put(".staged-a", "new a");
            const Publication::Placed placed = p.place(at(".staged-a"), at("a.jpg"));
            EXPECT_EQ(placed.withheld, c.state == State::Failed);
            EXPECT_FALSE(placed.error);
            break;
        }
        case Call::ClearForWriting: {
            const Publication::Cleared cleared = p.clearForWriting({at("a.jpg")});
            EXPECT_EQ(cleared.withheld, c.state == State::Failed);
            EXPECT_FALSE(cleared.error);
            break;
        }
        case Call::RootAddedLate: {
            const std::optional<Publication::RootNotDown> error = p.addRoot(at("late.kml"));
            EXPECT_EQ(error.has_value(), c.state == State::Begun);
            if (c.state == State::Fresh) {
                // It goes down with the first file placed: that file is refused.
                put(".staged-a", "new a");
                const Publication::Placed placed = p.place(at(".staged-a"), at("a.jpg"));
                ASSERT_TRUE(placed.error);
                EXPECT_EQ(placed.failedTarget, at("late.kml"));
                EXPECT_TRUE(p.failed());
            }
            break;
        }
        }
        EXPECT_EQ(bytes("a.jpg") != "old a", c.changed);
        EXPECT_EQ(p.failed(), c.runFailed || (c.call == Call::RootAddedLate && c.state == State::Fresh));
        if (c.call == Call::RootAddedLate && c.state != State::Failed)
            EXPECT_EQ(p.rootsNotDown().size(), 1) << p.rootsNotDown().join("|").toStdString();
        if (p.failed()) {
            // Everything earlier is where it was, and nothing is said to be lost.
            EXPECT_EQ(bytes("a.jpg"), "old a");
            EXPECT_EQ(bytes("b.jpg"), "old b");
            EXPECT_TRUE(p.notRestored().isEmpty()) << p.notRestored().join("|").toStdString();
        }
        EXPECT_EQ(bytes("late.kml"), "old late root");
        p.finish(Publication::End::Done);
        pin.release();
        EXPECT_TRUE(p.notRestored().isEmpty()) << p.notRestored().join("|").toStdString();
        for (const QString& f : QDir(here.path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(f.startsWith(".zr-")) << f.toStdString();
    }
}

// A file that replaces an earlier one is on disk before it takes the
// earlier one's name, with its permissions, however the earlier one was
// moved: at its name, a root taken down, a name the run placed before, a
// name a step wrote in place. A file where none stood is not waited for. A
// flush or permission that fails fails the run before the file takes its
// place, and the earlier file keeps its bytes.
TEST_F(PublicationTest, AReplacingFileIsOnDiskWithThePermissionsBeforeItTakesTheName)
{
    enum class Earlier { AtItsName, RootTakenDown, PlacedBefore, WrittenInPlace };
    const struct {
        const char* name;
        Earlier earlier;
        FileCall failing; // with EIO; Link for none
    } cases[] = {
        {"at its name", Earlier::AtItsName, FileCall::Link},
        {"a root taken down before", Earlier::RootTakenDown, FileCall::Link},
        {"placed by the run before", Earlier::PlacedBefore, FileCall::Link},
        {"written in place by a step", Earlier::WrittenInPlace, FileCall::Link},
        {"the flush fails", Earlier::AtItsName, FileCall::Fsync},
        {"the permissions cannot be given", Earlier::RootTakenDown, FileCall::Chmod},
        {"the flush of a root's tree fails", Earlier::WrittenInPlace, FileCall::Syncfs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir here;
        const QString target = here.filePath("area.kml");
        const auto put = [](const QString& file, const QByteArray& bytes) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        put(target, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        QStringList calls;
        SetFileCallHook([&](FileCall call, const QString& file, const QString& to) {
            if (call == FileCall::Fsync || call == FileCall::Syncfs)
                calls << "flush " + QFileInfo(file).fileName();
            else if (call == FileCall::Rename && to == target)
                calls << "rename " + QFileInfo(file).fileName();
            return call == c.failing ? EIO : 0;
        });
        Publication p;
        QString last; // the file that takes the name last
        switch (c.earlier) {
        case Earlier::AtItsName:
            break;
        case Earlier::RootTakenDown:
            p.addRoot(target);
            put(here.filePath(".first"), "first");
            ASSERT_EQ(p.place(here.filePath(".first"), here.filePath("other.jpg")).placed, 1);
            break;
        case Earlier::PlacedBefore:
            put(here.filePath(".before"), "before");
            ASSERT_EQ(p.place(here.filePath(".before"), target).placed, 1);
            break;
        case Earlier::WrittenInPlace:
            ASSERT_FALSE(p.clearForWriting({target}).error);
            put(target, "written in place");
            p.addRoot(here.filePath("root.kml"));
            last = "root";
            break;
        }
        calls.clear();
        const QString hidden = here.filePath(last.isEmpty() ? ".new" : ".root");
        put(hidden, "new");
        const Publication::Placed placed =
            p.place(hidden, last.isEmpty() ? target : here.filePath("root.kml"));
        SetFileCallHook({});
        const QString flushed = c.earlier == Earlier::WrittenInPlace ? "area.kml" : QFileInfo(hidden).fileName();
        if (c.failing != FileCall::Link) {
            ASSERT_TRUE(placed.error);
            EXPECT_EQ(*placed.error, placed.failedTarget + ": " + (c.failing == FileCall::Chmod
                                                                       ? "the earlier file's permissions could not be given to it: "
                                                                       : c.failing == FileCall::Syncfs
                                                                       ? "the run's files could not be written to its disk: "
                                                                       : "the file could not be written to disk: ")
                                         + QString::fromLocal8Bit(std::strerror(EIO)));
            EXPECT_TRUE(p.failed());
            EXPECT_FALSE(QFile::exists(hidden));
            EXPECT_EQ(read(QFileInfo(target).fileName(), here.path()), "old");
            EXPECT_TRUE(p.notRestored().isEmpty()) << p.notRestored().join("|").toStdString();
            p.finish(Publication::End::Done);
            EXPECT_EQ(read(QFileInfo(target).fileName(), here.path()), "old");
            continue;
        }
        ASSERT_FALSE(placed.error) << placed.error->toStdString();
        p.finish(Publication::End::Done);
        // Flushed, then renamed: the new file is whole under its name.
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.front(), "flush " + flushed) << calls.join(", ").toStdString();
        if (last.isEmpty())
            EXPECT_EQ(calls.back(), "rename " + QFileInfo(hidden).fileName()) << calls.join(", ").toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// A run that ends well with a step's files written in place over earlier
// ones, which never reached the disk (no root went up to flush them first):
// it fails as it ends, the earlier file comes back, and the end says why.
TEST_F(PublicationTest, FilesWrittenInPlaceThatCannotReachTheDiskFailTheRunAsItEnds)
{
    write("a.png", "old a");
    Publication p;
    ASSERT_FALSE(p.clearForWriting({path("a.png")}).error);
    write("a.png", "new a");
    SetFileCallHook([](FileCall call, const QString&, const QString&) { return call == FileCall::Syncfs ? EIO : 0; });
    const size_t before = p.notRestoredCount();
    p.finish(Publication::End::Done);
    SetFileCallHook({});
    EXPECT_TRUE(p.failed());
    EXPECT_EQ(read("a.png"), "old a");
    EXPECT_EQ(p.endText(before), path("a.png") + ": the run's files could not be written to its disk: "
                                     + QString::fromLocal8Bit(std::strerror(EIO))
                                     + ". The run failed as it ended: the earlier result was kept.");
}

// A file placed where none stood is not flushed for itself.
TEST_F(PublicationTest, AFileWhereNoneStoodIsNotWaitedFor)
{
    QStringList flushed;
    SetFileCallHook([&](FileCall call, const QString& file, const QString&) {
        if (call == FileCall::Fsync || call == FileCall::Syncfs)
            flushed << file;
        return 0;
    });
    Publication p;
    EXPECT_EQ(p.placeGroup({staged("fresh.kml", "new")}).placed, 1);
    p.finish(Publication::End::Done);
    SetFileCallHook({});
    EXPECT_TRUE(flushed.isEmpty()) << flushed.join(" ").toStdString();
}

// An earlier file that cannot go back under its name (a folder took it) is
// kept under a name the user sees, which no later run sweeps away; the
// message names it.
TEST_F(PublicationTest, AnEarlierFileThatCannotGoBackIsKeptUnderAVisibleName)
{
    write("a.jpg", "old a");
    Publication p;
    ASSERT_EQ(p.place(staged("a.jpg", "new a").first, path("a.jpg")).placed, 1);
    ASSERT_TRUE(QFile::remove(path("a.jpg")));
    ASSERT_TRUE(QDir(dir.path()).mkpath("a.jpg/in the way"));
    const QStringList lost = p.fail();
    ASSERT_EQ(lost.size(), 1);
    EXPECT_EQ(p.notRestored(), lost);
    EXPECT_TRUE(lost[0].startsWith(path("a.jpg") + ": the earlier file could not be put back (")) << lost[0].toStdString();
    EXPECT_TRUE(lost[0].endsWith("; it is kept as " + path("a.jpg.earlier"))) << lost[0].toStdString();
    p.finish(Publication::End::Done);
    // The next run in the folder sweeps what dead runs left: not this.
    NewPartName(QFile::encodeName(dir.path()).toStdString());
    RemoveStaleParts(QFile::encodeName(dir.path()).toStdString());
    EXPECT_EQ(read("a.jpg.earlier"), "old a");
}

// What could not go back under its name is told where it is, and only
// that: a root that vanished before it could be set aside was never moved,
// and an earlier file moved aside for a file that then could not take its
// place is looked after like any other.
TEST_F(PublicationTest, OnlyWhatCouldNotGoBackIsToldAndWhereItIs)
{
    const struct {
        const char* name;
        std::function<int(FileCall, const QString& file, const QString& to)> answer;
        QString lost; // "" when nothing is lost, else where a.jpg's earlier bytes are
    } cases[] = {
        {"the root vanishes as it is set aside",
         [&](FileCall call, const QString& file, const QString&) {
             if (call == FileCall::Rename && file == path("root.kml"))
                 QFile::remove(file);
             return 0;
         },
         ""},
        {"no hard link, the new file cannot take the name, nor the earlier one",
         [&](FileCall call, const QString&, const QString& to) {
             if (call == FileCall::Link)
                 return EPERM;
             return call == FileCall::Rename && to == path("a.jpg") ? EIO : 0;
         },
         "a.jpg.earlier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFolder();
        write("a.jpg", "old a");
        write("root.kml", "old root");
        Publication p;
        p.addRoot(path("root.kml"));
        SetFileCallHook(c.answer);
        const Publication::Placed placed = p.place(staged("a.jpg", "new a").first, path("a.jpg"));
        SetFileCallHook({});
        p.fail();
        p.finish(Publication::End::Done);
        if (c.lost.isEmpty()) {
            EXPECT_FALSE(placed.error);
            EXPECT_TRUE(p.notRestored().isEmpty()) << p.notRestored().join("|").toStdString();
            EXPECT_FALSE(p.earlierResultText().contains("could not be put back")) << p.earlierResultText().toStdString();
            continue;
        }
        ASSERT_TRUE(placed.error);
        EXPECT_EQ(read(c.lost), "old a");
        EXPECT_EQ(p.notRestored().size(), 1) << p.notRestored().join("|").toStdString();
        EXPECT_TRUE(p.earlierResultText().contains("The earlier file " + path("a.jpg") + " could not be put back ("))
            << p.earlierResultText().toStdString();
        EXPECT_TRUE(p.earlierResultText().contains("it is kept as " + path(c.lost))) << p.earlierResultText().toStdString();
    }
}

// What a run wrote under hidden names and never put in place goes with it,
// whatever ends it: the run's end, a failure, or the run dropped unended
// (as a cut that fails as it starts leaves it). A discard takes only the
// hidden file, never the earlier one under the name.
TEST_F(PublicationTest, ItsHiddenFilesGoWhateverEndsTheRun)
{
    enum class End { Done, Failed, Dropped };
    for (const End end : {End::Done, End::Failed, End::Dropped}) {
        SCOPED_TRACE(int(end));
        write("t.jpg", "earlier");
        {
            Publication p;
            const QString discarded = p.stage(path("t.jpg"));
            const QString left = p.stage(path("u.jpg"));
            QString world = left;
            world.replace(".part", ".part.jgw");
            p.stageAlso(world);
            for (const QString& hidden : {discarded, left, world}) {
                QFile f(hidden);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
            p.discard(discarded);
            EXPECT_FALSE(QFile::exists(discarded));
            EXPECT_TRUE(QFile::exists(left));
            if (end == End::Failed)
                p.fail();
            if (end != End::Dropped)
                p.finish(Publication::End::Done);
        }
        EXPECT_EQ(read("t.jpg"), "earlier");
        EXPECT_EQ(files(), QStringList{"t.jpg"});
    }
}

// A root that cannot be taken down keeps the run from putting anything in
// place under it, and says why.
TEST(PublicationRoot, ARootThatCannotGoDownStopsThePlacing)
{
    SmallDisk disk(1 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString root = disk.path() + "/root.kml";
    {
        QFile f(root);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old root");
    }
    ASSERT_TRUE(disk.makeReadOnly());
    QTemporaryDir tiles;
    const QString staged = tiles.filePath(".staged");
    {
        QFile f(staged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Publication p;
    p.addRoot(root);
    const Publication::Placed r = p.place(staged, tiles.filePath("a.jpg"));
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->contains("the root KML file could not be set aside")) << r.error->toStdString();
    EXPECT_FALSE(QFile::exists(tiles.filePath("a.jpg")));
    EXPECT_FALSE(QFile::exists(staged));
    EXPECT_TRUE(p.failed());
}

} // namespace
} // namespace zr
