#include "FifoWatch.h"

#include <QFile>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr::test {

FifoWatch::FifoWatch(const QString& path) : name_(QFile::encodeName(path))
{
    made_ = ::mkfifo(name_.constData(), 0644) == 0;
    if (!made_)
        return;
    // The kernel tells of every open, however brief (a non-blocking one that
    // the loop below would only see by chance).
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    made_ = opens >= 0 && ::inotify_add_watch(opens, name_.constData(), IN_OPEN) >= 0;
    if (!made_) {
        if (opens >= 0)
            ::close(opens);
        return;
    }
    thread_ = std::thread([this, opens] {
        while (!stop_) {
            // Opening the writing end without blocking succeeds only while
            // a reader has the FIFO open.
            const int fd = ::open(name_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                came_ = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
        if (::read(opens, events, sizeof events) > 0)
            came_ = true;
        ::close(opens);
    });
}

FifoWatch::~FifoWatch()
{
    stop();
}

bool FifoWatch::readerCame()
{
    stop();
    return came_;
}

void FifoWatch::stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

} // namespace zr::test
