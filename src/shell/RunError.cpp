/*
 * Builds the numbered run error and two helpers. messageText joins the number and description with
 * a blank, AsSentence adds a full stop unless the trimmed text already ends in ".", "!" or "?",
 * and PassOver swallows only errors 75 and &H80041771.
 */
#include "RunError.h"

namespace zr {

RunError::RunError(int number, const QString& description)
    : std::runtime_error(QStringLiteral("%1 %2").arg(number).arg(description).toStdString()),
      number_(number), description_(description)
{
}

QString RunError::messageText() const
{
    return QString::number(number_) + QLatin1Char(' ') + description_;
}

QString AsSentence(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char('!')) || trimmed.endsWith(QLatin1Char('?'))
        ? trimmed
        : trimmed + QLatin1Char('.');
}

bool PassOver(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const RunError& e) {
        if (e.number() == kErrFileAccess || e.number() == kErrAutomation)
            return false;
        // Rethrows the same object, so any other RunError keeps its number.
        throw;
    }
}

} // namespace zr
