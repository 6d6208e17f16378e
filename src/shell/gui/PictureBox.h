#pragma once
#include <QImage>
#include <QLabel>

namespace zr {

// A picture box of the main window: holds one picture for the commands that
// copy pictures between boxes; it is never shown.
class PictureBox : public QLabel {
public:
    explicit PictureBox(QWidget* parent = nullptr) : QLabel(parent) { hide(); }
    const QImage& picture() const { return picture_; }
    void setPicture(QImage picture) { picture_ = std::move(picture); }
    void clearPicture() { picture_ = QImage(); }

private:
    QImage picture_;
};

} // namespace zr
