#pragma once
#include "kml/ProjectKmlPaths.h"

#include <QStringList>

class QListWidget;

namespace zr {

class MainWindow;

// The window's fields that name the project's KML file and its pyramids.
ProjectKmlFields ProjectKmlFieldsOf(const MainWindow& w);

} // namespace zr
