#pragma once
#include <QString>
#include <optional>
#include <string>

namespace zr {

// Default text form of a double: the exact binary value rounded once (half to
// even) to 15 significant digits or 15 decimal places, whichever keeps fewer
// digits; no trailing zeros, no exponent, "0" for any zero. Never locale-bound.
std::string FormatNumber(double value);
QString NumberText(double value);

// Strict parse of a whole text (surrounding blanks allowed) with "." as the
// decimal point; nan, inf and trailing garbage are refused.
std::optional<double> ParseNumber(const QString& text);

// The leading-number rule for typed fields: blanks skipped, an optional sign,
// digits with an optional "." fraction and exponent; reading stops at the first
// character that cannot continue the number; 0 when no number begins the text.
double LeadingNumber(const QString& text);

} // namespace zr
