/*
 * Snapshots every file under a folder as a map from path to SHA-256 of its bytes, and later
 * compares a fresh snapshot against it. ExpectKept also fails on any file whose name PartNameMaker
 * accepts. ForgetChanged drops the entries a test altered on purpose, so ExpectKept stops
 * demanding them. CutShort and StrayBytesBeforeEnd damage a source in place.
 */
#include "FileHashes.h"

#include "platform/PartNames.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace zr::test {

QMap<QString, QByteArray> FileHashes(const QString& folder)
{
    QMap<QString, QByteArray> hashes;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // An unreadable file is reported but still hashed from whatever readAll returns, so its
        // path stays in the map.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        hashes.insert(path, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return hashes;
}

void ExpectKept(const QMap<QString, QByteArray>& before, const QString& folder)
{
    const QMap<QString, QByteArray> after = FileHashes(folder);
    for (auto it = before.begin(); it != before.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(after.contains(it.key()));
        EXPECT_EQ(after.value(it.key()), it.value());
    }
    // Every file present now is checked, not just those in before, so a leftover part file under
    // any name is caught.
    for (const QString& path : after.keys())
        EXPECT_FALSE(PartNameMaker(QFileInfo(path).fileName().toStdString())) << path.toStdString();
}

void ForgetChanged(QMap<QString, QByteArray>& before, const QString& folder)
{
    const QMap<QString, QByteArray> now = FileHashes(folder);
    for (auto it = now.begin(); it != now.end(); ++it) {
        // A file missing from before compares an empty value against its hash, so remove is called
        // but has nothing to drop. Files gone from the folder stay in before.
        if (before.value(it.key()) != it.value())
            before.remove(it.key());
    }
}

void CutShort(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    // Integer halving: a 1001-byte file becomes 500 bytes.
    ASSERT_TRUE(file.resize(file.size() / 2));
}

void StrayBytesBeforeEnd(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.endsWith("\xff\xd9")) << path.toStdString();
    QByteArray stray(64, 0);
    // The stray bytes run 1 to 64, all below 0xFF, so none of them can open a JPEG marker.
    for (int i = 0; i < stray.size(); ++i)
        stray[i] = char(i + 1);
    // Inserting at size - 2 keeps FF D9 as the last two bytes.
    bytes.insert(bytes.size() - 2, stray);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace zr::test
