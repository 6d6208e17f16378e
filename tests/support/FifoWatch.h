#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

namespace zr::test {

// A FIFO made at a path that notices anyone opening it to read. A reader that
// waits in open() for a writer is let go at once (it reads an empty file),
// so a test that would hang fails instead.
class FifoWatch {
public:
    explicit FifoWatch(const QString& path);
    ~FifoWatch();
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool made() const { return made_; }
    // Ends the watch: whether a reader had the FIFO open meanwhile.
    bool readerCame();

private:
    void stop();

    QByteArray name_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> came_{false};
    std::thread thread_;
};

} // namespace zr::test
