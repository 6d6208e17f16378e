#include "FifoWatch.h"

#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zr::test {

FifoWatch::FifoWatch(const QString& path) : name_(QFile::encodeName(path))
{
    made_ = ::mkfifo(name_.constData(), 0644) == 0;
    if (!made_)
        return;
    thread_ = std::thread([this] {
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
