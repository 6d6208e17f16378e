// A cut's file under its hidden name: a discard leaves no hidden file and the
// earlier file as it was, and failures name the file's own name.
#include "tiling/base/StagedFile.h"

#include <Magick++.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zr {
namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden ones too, joined by spaces.
std::string Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name).join(' ').toStdString();
}

TEST(StagedFile, DiscardLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const StagedFile file(dir.filePath("t.JPG"));
    Write(file.target, "earlier");
    Write(file.staged, "new");
    file.discard();
    EXPECT_EQ(Read(file.target), "earlier");
    EXPECT_EQ(Entries(dir.path()), "t.JPG");
}

TEST(StagedFile, AWriteFailureNamesTheFileNotItsHiddenName)
{
    const StagedFile file(QStringLiteral("/maps/Sgroup2/t.JPG"));
    const ImageError e = file.named({QStringLiteral("unable to open image `%1': No space left on device").arg(file.staged),
                                     MagickCore::FileOpenError});
    EXPECT_EQ(e.reason, "unable to open image `/maps/Sgroup2/t.JPG': No space left on device");
    EXPECT_EQ(e.severity, MagickCore::FileOpenError);
}

} // namespace
} // namespace zr
