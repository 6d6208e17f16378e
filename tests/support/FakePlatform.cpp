/*
 * Test doubles for the platform interfaces. Each fake records what the code under test asked for
 * and answers from queues or callbacks the test fills beforehand, taking queued answers front
 * first, one per call. FakeMachine bundles them with a temporary program folder into a Platform.
 */
#include "FakePlatform.h"

#include <QDialog>
#include <gtest/gtest.h>

namespace zr::test {

PromptAnswer FakePrompt::show(const PromptRequest& request)
{
    // Recorded before onShow and the script check, so even unexpected prompts show up in shown and
    // texts().
    shown.push_back(request);
    if (onShow)
        onShow(request);
    // With nothing scripted, OK-only messages pass silently when acceptAllMessages is set;
    // otherwise the test fails but an answer is still given, Ok for OK-only and Cancel otherwise,
    // so the code under test can go on.
    if (script_.empty()) {
        if (acceptAllMessages && request.buttons == PromptButtons::Ok)
            return PromptAnswer::Ok;
        ADD_FAILURE() << "unexpected prompt: " << request.text.toStdString();
        return request.buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
    }
    const Expected next = script_.front();
    script_.pop_front();
    // Entries from expectAny carry no text and match any prompt.
    if (next.text) {
        EXPECT_EQ(next.text->toStdString(), request.text.toStdString());
    }
    return next.answer;
}

void FakePrompt::expect(const QString& text, PromptAnswer answer)
{
    script_.push_back({text, answer});
}

void FakePrompt::expectAny(PromptAnswer answer)
{
    script_.push_back({std::nullopt, answer});
}

QStringList FakePrompt::texts() const
{
    QStringList out;
    for (const PromptRequest& r : shown)
        out << r.text;
    return out;
}

namespace {
// An empty queue gives a null QString, which stands for a cancelled dialog.
QString take(std::deque<QString>& answers)
{
    if (answers.empty())
        return QString();
    QString a = answers.front();
    answers.pop_front();
    return a;
}
} // namespace

QString FakeDialogs::openFile(const FileDialogRequest& request)
{
    openRequests.push_back(request);
    return take(openAnswers);
}

QString FakeDialogs::saveFile(const FileDialogRequest& request)
{
    saveRequests.push_back(request);
    return take(saveAnswers);
}

QString FakeDialogs::browseFolder(const QString& title)
{
    folderTitles << title;
    return take(folderAnswers);
}

// The initial colour is ignored; an empty queue or a queued nullopt both mean cancelled.
std::optional<uint32_t> FakeDialogs::chooseColor(uint32_t)
{
    if (colorAnswers.empty())
        return std::nullopt;
    auto a = colorAnswers.front();
    colorAnswers.pop_front();
    return a;
}

int FakeDialogs::runModal(QDialog& dialog)
{
    modalShown << dialog.objectName();
    // Without a script the dialog is rejected, as if the user closed it.
    if (modalScripts.empty()) {
        dialog.reject();
        return QDialog::Rejected;
    }
    auto script = modalScripts.front();
    modalScripts.pop_front();
    return script(dialog);
}

ProcessResult FakeProcessRunner::run(const QStringList& argv, const QString& workingDir, const KeepWaiting& keepWaiting)
{
    // The call is recorded before the handler runs, so the handler can find its own keepWaiting at
    // calls.back().
    calls.push_back({argv, workingDir, keepWaiting});
    if (handler)
        return handler(argv, workingDir);
    return {true, 0};
}

void FakeSettingsStore::save(const QString& app, const QString& section, const QString& key,
                             const QString& value)
{
    // The same app/section/key join is used in value, so reads see earlier saves; writes keeps
    // repeats in order.
    const QString k = app + QLatin1Char('/') + section + QLatin1Char('/') + key;
    values[k] = value;
    writes << k;
}

QString FakeSettingsStore::value(const QString& app, const QString& section, const QString& key,
                                 const QString& fallback)
{
    return values.value(app + QLatin1Char('/') + section + QLatin1Char('/') + key, fallback);
}

std::optional<uint64_t> FakeSystemInfo::freeBytes(const QString& path)
{
    // A path not listed gives nullopt rather than zero free bytes.
    if (!free.contains(path))
        return std::nullopt;
    return free.value(path);
}

FakeMachine::FakeMachine() = default;

Platform FakeMachine::platform()
{
    // The Platform is built from this machine's fakes and its program folder path; the temporary
    // folder is removed when the FakeMachine is destroyed.
    return Platform{prompt, dialogs, processes, shell, settings, system, events, programDir_.path()};
}

} // namespace zr::test
