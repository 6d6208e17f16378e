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
    // The picture fills the client area from its top-left corner; the window
    // system adds the frame and title bar outside it.
    picDisplay->move(0, 0);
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
    // The client area is the picture. Without a picture it keeps the measured
    // size at own size, and the picture box's last size when reduced.
    QSize client = viewer->picDisplay->size();
    if (!picture && layout.branch == PreviewBranch::OwnSize)
        client = QSize(int(LeadingNumber(Label1->text())), int(LeadingNumber(Label2->text())));
    client = client.expandedTo(QSize(1, 1));
    viewer->resize(client);
    if (screen) {
        // Centre the outer window; its frame is known once it has been shown.
        const QSize frame = viewer->frameGeometry().size() - viewer->geometry().size();
        const QSize outer = client + frame;
        const QRect area = screen->availableGeometry();
        viewer->move(area.left() + (area.width() - outer.width()) / 2,
                     area.top() + (area.height() - outer.height()) / 2);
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
