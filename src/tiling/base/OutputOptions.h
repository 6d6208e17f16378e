#pragma once
// The options every road of a cut writes its images with.
#include <QString>

namespace zr {

// The output options of a cut as the main window shows them when the run
// starts (the run lock holds Combo2 and Check4 still while it goes on).
struct OutputOptions {
    QString format;           // Combo2 text, used verbatim as the extension
    QString qualityText;      // Combo5 text
    bool transparent = false; // Check4 ticked
    QString transparentColor; // the swatch colour as "RGB(r, g, b)"

    bool operator==(const OutputOptions&) const = default;

    // The number at the start of the quality text, 0 when there is none.
    double quality() const;
    // The quality as it goes into an argument list ("90", "0", "92.5").
    QString qualityArgument() const;
    // The format the final images really get: a transparent colour needs an
    // alpha channel, so Check4 switches the output to PNG.
    QString imageFormat() const;
};

// The value ImageMagick makes of a "-quality" argument (a whole number read
// from the start of the text, as strtoul does).
unsigned long MagickQualityValue(const QString& argument);

} // namespace zr
