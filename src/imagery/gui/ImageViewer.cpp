#include "ImageViewer.h"

#include "imagery/Picture.h"
#include "imagery/PreviewSize.h"
#include "platform/NumberText.h"
#include "platform/Prompt.h"
#include "shell/gui/MainWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

namespace zr {

ImageViewer::ImageViewer()
{
    setObjectName(QStringLiteral("imgeview"));
    setWindowTitle(QStringLiteral("Image Viewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("ownWindow", true);
    picDisplay = new QLabel(this);
    picDisplay->setObjectName(QStringLiteral("picDisplay"));
    picDisplay->move(-1, -1);
}

QWidget* MainWindow::imageViewer() const
{
    return imgeview_.data();
}

void MainWindow::ShowImagePreview(const QString& file)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const float tppx = screen ? float(1440.0 / screen->logicalDotsPerInchX()) : 15.0f;
    const float tppy = screen ? float(1440.0 / screen->logicalDotsPerInchY()) : 15.0f;
    const PreviewLayout layout =
        PreviewSize(LeadingNumber(Label1->text()), LeadingNumber(Label2->text()), tppx, tppy);

    if (!imgeview_)
        imgeview_ = new ImageViewer;
    auto* viewer = static_cast<ImageViewer*>(imgeview_.data());

    int32_t width = layout.pictureWidth;
    int32_t height = layout.pictureHeight;
    const auto picture = LoadPreviewPicture(platform_.prompt, file, width, height);
    if (picture) {
        const QByteArray rgba = PictureRgba(*picture);
        const QImage image(reinterpret_cast<const uchar*>(rgba.constData()), int(picture->columns()),
                           int(picture->rows()), QImage::Format_RGBA8888);
        viewer->picDisplay->setPixmap(QPixmap::fromImage(image.copy()));
        viewer->picDisplay->resize(int(picture->columns()), int(picture->rows()));
    } else {
        viewer->picDisplay->clear();
    }
    // Own size: the window follows the measured size; reduced: the picture box.
    int boxW = viewer->picDisplay->width();
    int boxH = viewer->picDisplay->height();
    if (layout.branch == PreviewBranch::OwnSize) {
        boxW = int(LeadingNumber(Label1->text()));
        boxH = int(LeadingNumber(Label2->text()));
    }
    const int w = boxW + int(layout.marginWidth / tppx);
    const int h = boxH + int(layout.marginHeight / tppy);
    viewer->resize(w, h);
    if (screen) {
        const QRect area = screen->availableGeometry();
        viewer->move(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2);
    }
    viewer->show();
    viewer->raise();
}

void MainWindow::mnuViewmenfittscreen_Click()
{
    if (Projectimage->text().isEmpty())
        return;
    runGuarded([this] { ShowImagePreview(Projectimage->text()); });
}

} // namespace zr
