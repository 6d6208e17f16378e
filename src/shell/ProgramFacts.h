#pragma once
#include <QString>

namespace zr {

// Release numbers shown by the about box.
inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 3;
inline constexpr int kVersionRevision = 1;

inline QString VersionText()
{
    return QStringLiteral("Version %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

// The maker's pages, opened through the desktop's browser.
inline const QString kHomePage = QStringLiteral("https://zemora.example/");
inline const QString kSupportPage = QStringLiteral("https://zemora.example/support/");
inline const QString kSearchPage = QStringLiteral("https://zemora.example/search/");

// Shipped beside the program.
inline const QString kHelpFileName = QStringLiteral("ZMRHelp.html");
inline const QString kTipFileName = QStringLiteral("TIPOFDAY.TXT");

} // namespace zr
