#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>

namespace zr::test {

// Every file under a folder, hidden ones too, with the hash of its bytes.
QMap<QString, QByteArray> FileHashes(const QString& folder);

// Every file of before is still under folder with the same bytes, and no
// hidden part file of a run is left there.
void ExpectKept(const QMap<QString, QByteArray>& before, const QString& folder);

// Forgets the files of before whose bytes under folder differ now: the
// sources a test changed, which no run is to keep.
void ForgetChanged(QMap<QString, QByteArray>& before, const QString& folder);

// Cuts a file to half its size: a source damaged after it was measured.
void CutShort(const QString& path);

// Puts 64 stray bytes before a JPEG's end marker, past what libjpeg reads
// ahead of the last rows: every row decodes whole, and only a read on to the
// end marker finds them.
void StrayBytesBeforeEnd(const QString& path);

} // namespace zr::test
