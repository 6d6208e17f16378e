#pragma once
#include <QValidator>

namespace zr {

// A text box for a name the program joins into paths: a "/" or a control
// character is never taken, typed or pasted; "." and ".." may be typed on
// from, but are no name.
class NameValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

} // namespace zr
