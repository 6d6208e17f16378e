#pragma once
#include <QString>
#include <QStringList>

namespace zr {

// The desktop's system-information program, as the about box starts it.
class SysInfoProgram {
public:
    virtual ~SysInfoProgram() = default;
    // Full path of the program; "" when none is installed.
    virtual QString locate() = 0;
    // Starts it without waiting for its end; false when it did not start.
    virtual bool start(const QString& program) = 0;
};

// Programs that show what the machine is, tried in this order.
inline const QStringList kSysInfoCandidates = {
    QStringLiteral("hardinfo2"),           QStringLiteral("hardinfo"),
    QStringLiteral("kinfocenter"),         QStringLiteral("gnome-system-monitor"),
    QStringLiteral("mate-system-monitor"),
};

// Full path of the first name found as an executable in the folders (PATH
// when the list is empty); "" when none is.
QString FindFirstProgram(const QStringList& names, const QStringList& folders = {});

// The first of kSysInfoCandidates on PATH, started detached.
class PathSysInfoProgram : public SysInfoProgram {
public:
    QString locate() override;
    bool start(const QString& program) override;
};

} // namespace zr
