#pragma once
#include <QString>

namespace zr {

// Per-user settings, kept by application, section and key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual void save(const QString& app, const QString& section, const QString& key,
                      const QString& value) = 0;
    virtual QString value(const QString& app, const QString& section, const QString& key,
                          const QString& fallback = QString()) = 0;
};

} // namespace zr
