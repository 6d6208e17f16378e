// One descriptor per folder in the process, locked once, counted by holders.
#include "FolderClaims.h"

#include <QFile>
#include <cerrno>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr {

namespace {

struct Lock {
    int fd = -1;
    int holders = 0;
};

std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::pair<dev_t, ino_t>, Lock>& Registry()
{
    static std::map<std::pair<dev_t, ino_t>, Lock> locks;
    return locks;
}

} // namespace

FolderClaims::~FolderClaims()
{
    releaseAll();
}

FolderClaims::Result FolderClaims::claim(const QString& folder)
{
    // Close-on-exec: a tool the run starts must not keep the folder once
    // the program has ended.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Result::NoFolder;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Result::NoFolder;
    }
    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    if (held_.count(key)) {
        ::close(fd);
        return Result::Held;
    }
    std::lock_guard lock(RegistryMutex());
    Lock& l = Registry()[key];
    if (l.fd >= 0) {
        ::close(fd);
    } else {
        int r;
        do
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            Registry().erase(key);
            // A file system without locks holds nothing against anyone.
            return busy ? Result::Busy : Result::NoFolder;
        }
        l.fd = fd;
    }
    ++l.holders;
    held_.insert(key);
    return Result::Held;
}

void FolderClaims::releaseAll()
{
    std::lock_guard lock(RegistryMutex());
    for (const auto& key : held_) {
        const auto it = Registry().find(key);
        if (it == Registry().end() || --it->second.holders > 0)
            continue;
        ::close(it->second.fd);
        Registry().erase(it);
    }
    held_.clear();
}

} // namespace zr
