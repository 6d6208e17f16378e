#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zr {

struct MemoryStatus {
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
};

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    virtual MemoryStatus memory() = 0;
    // Root paths of the local, ready, real file systems.
    virtual QStringList fixedVolumes() = 0;
    // Free bytes on the file system holding path; nullopt when it cannot be queried.
    virtual std::optional<uint64_t> freeBytes(const QString& path) = 0;
};

} // namespace zr
