#pragma once
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Platform.h"
#include "platform/ProcessRunner.h"
#include "platform/Prompt.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"

#include <QFileDialog>
#include <QObject>
#include <memory>

class QWidget;

namespace zr {

class QtPrompt : public Prompt {
public:
    PromptAnswer show(const PromptRequest& request) override;
};

class QtDialogs : public Dialogs {
public:
    QString openFile(const FileDialogRequest& request) override;
    QString saveFile(const FileDialogRequest& request) override;
    QString browseFolder(const QString& title) override;
    std::optional<uint32_t> chooseColor(uint32_t initial) override;
    int runModal(QDialog& dialog) override;
};

// An open or save dialog as the program shows it: each filter by its name,
// its case-blind patterns kept out of sight.
std::unique_ptr<QFileDialog> MakeFileDialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode,
                                            QWidget* owner);

class QtProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const QStringList& argv, const QString& workingDir,
                      const KeepWaiting& keepWaiting = {}) override;
};

class QtShell : public Shell {
public:
    bool open(const QString& pathOrUrl) override;
    // How long xdg-open is waited for before it counts as having found a viewer.
    int openerWaitMs = 3000;
};

class QtSettingsStore : public SettingsStore {
public:
    void save(const QString& app, const QString& section, const QString& key,
              const QString& value) override;
    QString value(const QString& app, const QString& section, const QString& key,
                  const QString& fallback) override;
};

class LinuxSystemInfo : public SystemInfo {
public:
    MemoryStatus memory() override;
    QStringList fixedVolumes() override;
    std::optional<uint64_t> freeBytes(const QString& path) override;
};

// While a long command lets events run, the clicks and keys of the user are
// dropped: the window is busy. A modal window opened meanwhile takes its own.
class DropUserInput : public QObject {
public:
    explicit DropUserInput(int loopLevel) : loopLevel_(loopLevel) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int loopLevel_;
};

class QtEventPump : public EventPump {
public:
    void pump() override;
};

// The real machine, for the program itself.
class QtPlatform {
public:
    QtPlatform();
    Platform platform();

private:
    QtPrompt prompt_;
    QtDialogs dialogs_;
    QtProcessRunner processes_;
    QtShell shell_;
    QtSettingsStore settings_;
    LinuxSystemInfo system_;
    QtEventPump events_;
};

} // namespace zr
