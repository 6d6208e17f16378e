#pragma once
#include <QString>
#include <cstdint>
#include <optional>

class QDialog;

namespace zr {

struct FileDialogRequest {
    QString title;
    // Filter in "Description|*.a;*.b|Description|*.c" form.
    QString filter;
    QString initialDir;
    QString fileName;
};

// Common dialogs and modal windows, so tests can answer them.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Each returns "" when cancelled.
    virtual QString openFile(const FileDialogRequest& request) = 0;
    virtual QString saveFile(const FileDialogRequest& request) = 0;
    virtual QString browseFolder(const QString& title) = 0;
    // Colours are 0x00BBGGRR; nullopt when cancelled.
    virtual std::optional<uint32_t> chooseColor(uint32_t initial) = 0;
    // Shows one of the program's own windows modally and returns its result.
    virtual int runModal(QDialog& dialog) = 0;
};

// "Desc|*.jpg;*.png|All|*.*" -> Qt filters. The patterns stay as written: Qt's
// own file dialog matches them without regard to case.
QString TranslateFilter(const QString& filter);

} // namespace zr
