#include "BenchPlatform.h"

#include <QDialog>

namespace zr::bench {

PromptAnswer BenchPrompt::show(const PromptRequest& request)
{
    shown << request.text;
    switch (request.buttons) {
    case PromptButtons::YesNo:
    case PromptButtons::YesNoCancel: return PromptAnswer::Yes;
    default: return PromptAnswer::Ok;
    }
}

int BenchDialogs::runModal(QDialog& dialog)
{
    dialog.reject();
    return QDialog::Rejected;
}

QString BenchDialogs::take()
{
    if (answers.empty())
        return QString();
    QString a = answers.front();
    answers.pop_front();
    return a;
}

} // namespace zr::bench
