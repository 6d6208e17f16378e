#pragma once
#include <QWidget>

class QLabel;

namespace zr {

// "Image Viewer": the modeless preview of the project image.
class ImageViewer : public QWidget {
    Q_OBJECT
public:
    ImageViewer();
    QLabel* picDisplay = nullptr;
};

} // namespace zr
