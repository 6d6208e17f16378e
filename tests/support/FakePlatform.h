#pragma once
#include "platform/Dialogs.h"
#include "platform/EventPump.h"
#include "platform/Platform.h"
#include "platform/ProcessRunner.h"
#include "platform/Prompt.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QDialog;

namespace zr::test {

// Records every prompt; answers from a script. A prompt with nothing scripted
// for it fails the test.
class FakePrompt : public Prompt {
public:
    struct Expected {
        std::optional<QString> text;
        PromptAnswer answer = PromptAnswer::Ok;
    };
    PromptAnswer show(const PromptRequest& request) override;
    // Expect a prompt with exactly this text (answered as given).
    void expect(const QString& text, PromptAnswer answer = PromptAnswer::Ok);
    // Expect any prompt.
    void expectAny(PromptAnswer answer = PromptAnswer::Ok);
    // Answer every OK-only message without scripting it (still recorded).
    bool acceptAllMessages = false;
    // Called as each prompt is shown, to look at the windows behind it.
    std::function<void(const PromptRequest&)> onShow;
    std::vector<PromptRequest> shown;
    QStringList texts() const;
    bool allConsumed() const { return script_.empty(); }

private:
    std::deque<Expected> script_;
};

class FakeDialogs : public Dialogs {
public:
    QString openFile(const FileDialogRequest& request) override;
    QString saveFile(const FileDialogRequest& request) override;
    QString browseFolder(const QString& title) override;
    std::optional<uint32_t> chooseColor(uint32_t initial) override;
    int runModal(QDialog& dialog) override;

    // Answers, taken in order; an empty queue means "cancelled".
    std::deque<QString> openAnswers, saveAnswers, folderAnswers;
    std::deque<std::optional<uint32_t>> colorAnswers;
    // Plays the user's part in a modal window; the default closes it at once.
    std::deque<std::function<int(QDialog&)>> modalScripts;
    std::vector<FileDialogRequest> openRequests, saveRequests;
    QStringList folderTitles;
    QStringList modalShown; // object names of the modal windows shown
};

class FakeProcessRunner : public ProcessRunner {
public:
    ProcessResult run(const QStringList& argv, const QString& workingDir,
                      const KeepWaiting& keepWaiting = {}) override;
    struct Call {
        QStringList argv;
        QString workingDir;
        // What the caller runs while it waits (empty when nothing); a
        // handler finds its own call's at calls.back().
        KeepWaiting keepWaiting;
    };
    std::vector<Call> calls;
    // When set, runs instead of starting a process.
    std::function<ProcessResult(const QStringList&, const QString&)> handler;
};

class FakeShell : public Shell {
public:
    bool open(const QString& pathOrUrl) override
    {
        opened << pathOrUrl;
        return !nothingOpens;
    }
    QStringList opened;
    // Plays a desktop with no program set for the files handed to it.
    bool nothingOpens = false;
};

class FakeSettingsStore : public SettingsStore {
public:
    void save(const QString& app, const QString& section, const QString& key,
              const QString& value) override;
    QString value(const QString& app, const QString& section, const QString& key,
                  const QString& fallback) override;
    QMap<QString, QString> values; // "app/section/key" -> value
    QStringList writes;            // keys in the order written
};

class FakeSystemInfo : public SystemInfo {
public:
    MemoryStatus memory() override { return memoryStatus; }
    QStringList fixedVolumes() override { return volumes; }
    std::optional<uint64_t> freeBytes(const QString& path) override;
    MemoryStatus memoryStatus{8192ull << 20, 4096ull << 20};
    QStringList volumes;
    QMap<QString, uint64_t> free; // by root path
};

class FakeEventPump : public EventPump {
public:
    void pump() override
    {
        ++count;
        if (onPump)
            onPump();
    }
    int count = 0;
    // Plays what a user does while a long command lets events run.
    std::function<void()> onPump;
};

// A whole fake machine with its own program folder.
struct FakeMachine {
    FakeMachine();
    Platform platform();
    QString programDir() const { return programDir_.path(); }

    FakePrompt prompt;
    FakeDialogs dialogs;
    FakeProcessRunner processes;
    FakeShell shell;
    FakeSettingsStore settings;
    FakeSystemInfo system;
    FakeEventPump events;

private:
    QTemporaryDir programDir_;
};

} // namespace zr::test
