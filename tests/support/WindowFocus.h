#pragma once
class QWidget;
class QWindow;

namespace zr::test {

// Shows the window if needed and makes it the active window the way a
// window manager would, processing events until the application reports the
// focus change. False when it never came.
bool FocusWindow(QWidget* window);
bool FocusWindow(QWindow* window);

} // namespace zr::test
