/*
 * Accepts any name NameFault finds no fault in, keeps "." and ".." as steps toward a name, and
 * refuses the rest.
 */
#include "NameValidator.h"

#include "shell/ProjectText.h"

namespace zr {

QValidator::State NameValidator::validate(QString& input, int& /*pos*/) const
{
    if (!NameFault(input))
        return Acceptable;
    if (input == QLatin1String(".") || input == QLatin1String(".."))
        return Intermediate;
    return Invalid;
}

} // namespace zr
