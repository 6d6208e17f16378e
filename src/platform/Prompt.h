#pragma once
#include <QString>

namespace zr {

// Title of every message box that has none of its own.
inline const QString kAppTitle = QStringLiteral("Zemora Rire");

// YesNoDefaultNo: Enter answers No, for questions about destroying something.
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };
enum class PromptIcon { None, Information, Exclamation, Critical, Question };
enum class PromptAnswer { Ok, Cancel, Yes, No };

struct PromptRequest {
    QString text;
    QString title = kAppTitle;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
};

// Every message box and question of the program goes through here.
class Prompt {
public:
    virtual ~Prompt() = default;
    virtual PromptAnswer show(const PromptRequest& request) = 0;

    PromptAnswer message(const QString& text, PromptIcon icon = PromptIcon::None)
    {
        return show({text, kAppTitle, PromptButtons::Ok, icon});
    }
    PromptAnswer ask(const QString& text, PromptButtons buttons,
                     PromptIcon icon = PromptIcon::Question)
    {
        return show({text, kAppTitle, buttons, icon});
    }
};

} // namespace zr
