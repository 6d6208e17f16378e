/*
 * Turns a bar-separated description and pattern filter into Qt's name-filter string, with the
 * entries joined by ";;".
 */
#include "Dialogs.h"

#include <QStringList>

namespace zr {

QString TranslateFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Pairs are read two at a time and a trailing description without patterns is dropped:
    // "Images|*.jpg; *.png|All|*.*" gives "Images (*.jpg *.png);;All (*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            // "*.*" means every file on the platform the filter came from.
            patterns << (t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        entries << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

} // namespace zr
