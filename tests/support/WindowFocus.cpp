/*
 * Shows a widget or window, asks for activation, then polls the event loop until the application
 * reports that window focused.
 */
#include "WindowFocus.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace zr::test {

namespace {

bool waitForFocus(const QWindow* window)
{
    // At most 500 rounds with 2 ms sleeps: about a second plus event time.
    for (int i = 0; i < 500 && QGuiApplication::focusWindow() != window; ++i) {
        QCoreApplication::processEvents();
        if (QGuiApplication::focusWindow() != window)
            QThread::msleep(2);
    }
    return QGuiApplication::focusWindow() == window;
}

} // namespace

bool FocusWindow(QWidget* window)
{
    if (!window->isVisible())
        window->show();
    window->activateWindow();
    // A widget with no native window handle yields false.
    return window->windowHandle() && waitForFocus(window->windowHandle());
}

bool FocusWindow(QWindow* window)
{
    if (!window->isVisible())
        window->show();
    window->requestActivate();
    return waitForFocus(window);
}

} // namespace zr::test
