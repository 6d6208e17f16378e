// A failure's text, and the sentence that quotes one.
#include "SplitRun.h"

namespace zr {

QString StepFailure::text() const
{
    return target + QStringLiteral(": ") + reason;
}

QString FirstFailureSentence(const QString& what, const std::vector<StepFailure>& failures)
{
    const QString text = QStringLiteral(" The %1 failed %2at %3")
                             .arg(what, failures.size() > 1 ? QStringLiteral("first ") : QString(),
                                  failures.front().text().trimmed());
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

} // namespace zr
