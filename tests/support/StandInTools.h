#pragma once
#include <QString>
#include <QStringList>

namespace zr::test {

struct FakeMachine;

// The stand-in tools built beside the test binaries.
QString BuiltToolPath(const QString& name);

// Puts a built tool into the fake machine's program folder.
void InstallTool(FakeMachine& machine, const QString& name);

// Lets the fake machine start real processes, watched as the caller asks.
void UseRealProcesses(FakeMachine& machine);

struct ToolRun {
    int exitCode = -1;
    QString errors;
};
// Runs a tool in a folder and waits for it.
ToolRun RunTool(const QString& program, const QStringList& args, const QString& workingDir);

// A lossless JPEG 2000 image made by GDAL from a PNG, with a .j2w placing its
// upper-left corner at (west, north).
QString MakeJpeg2000(const QString& path, const QString& fromPng, double west, double north, double pixel);

} // namespace zr::test
