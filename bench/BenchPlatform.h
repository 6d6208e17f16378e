#pragma once
#include "platform/qt/QtPlatform.h"

#include <QStringList>
#include <deque>

namespace zr::bench {

// Answers every message as a user clicking OK would and remembers it.
class BenchPrompt : public Prompt {
public:
    PromptAnswer show(const PromptRequest& request) override;
    QStringList shown;
};

// Answers the file and folder dialogs with the paths given on the command line.
class BenchDialogs : public Dialogs {
public:
    QString openFile(const FileDialogRequest&) override { return take(); }
    QString saveFile(const FileDialogRequest&) override { return take(); }
    QString browseFolder(const QString&) override { return take(); }
    std::optional<uint32_t> chooseColor(uint32_t) override { return std::nullopt; }
    int runModal(QDialog& dialog) override;
    std::deque<QString> answers;

private:
    QString take();
};

// Records what the run would have opened in the viewer.
class BenchShell : public Shell {
public:
    bool open(const QString& pathOrUrl) override
    {
        opened << pathOrUrl;
        return true;
    }
    QStringList opened;
};

// The real machine with scripted dialogs, and its own program folder.
struct BenchMachine {
    explicit BenchMachine(const QString& programDir) : programDir(programDir) {}
    Platform platform()
    {
        return Platform{prompt, dialogs, processes, shell, settings, system, events, programDir};
    }
    BenchPrompt prompt;
    BenchDialogs dialogs;
    QtProcessRunner processes;
    BenchShell shell;
    QtSettingsStore settings;
    LinuxSystemInfo system;
    QtEventPump events;
    QString programDir;
};

// Lays out the bench's own program folder as the installed one: every file
// of `installed` (the decoder and converter tools, help, tips) is linked into
// `own`, except the settings file, which the bench writes itself so that a
// user's settings are neither read nor changed. Returns the names it could
// not link.
QStringList LinkProgramFolder(const QString& installed, const QString& own);

// The peak resident memory of the run so far, in KiB: the program's own
// process, and the largest of the tool processes it ran and waited for (the
// JPEG 2000 decoder, the ERDAS converter, listgeo), which work while the
// program waits for them.
struct PeakMemory {
    long programKiB = 0;
    long toolKiB = 0;
    long totalMiB() const { return (programKiB + toolKiB) / 1024; }
};
PeakMemory PeakMemorySoFar();

} // namespace zr::bench
