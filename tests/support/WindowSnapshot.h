#pragma once
#include <string>

namespace zr {
class MainWindow;
}

namespace zr::test {

// Everything a command may change in the main window, one line a field:
// the project state, and the text, check state, items and availability of
// every named control, action and the status bar. Two snapshots compare as
// strings, so a difference shows as the lines that differ.
std::string WindowSnapshot(MainWindow& w);

} // namespace zr::test
