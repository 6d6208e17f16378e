// A failure's text.
#include "SplitRun.h"

namespace zr {

QString StepFailure::text() const
{
    return target + QStringLiteral(": ") + reason;
}

} // namespace zr
