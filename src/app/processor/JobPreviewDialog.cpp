/*
 * Shows one preview item at a time from the data source. setCurrentItemIndex clamps the index,
 * asks the source for that item's URL and hands the count to showItem, which sets the title, the
 * shortened name, the buttons and the picture or a file icon. pictureRoom limits both the picture
 * and the name's width to the screen's available area, less the frame, the margins and the button
 * row, and never more than previewSide. keepInsideScreen then re-lays the dialog and fits it
 * inside the screen; it runs again after each show and, queued, after each resize.
 */
#include "app/processor/JobPreviewDialog.h"

#include "core/image/UprightImageReader.h"
#include "core/image/ZORVAK_ImageBitmaps.h"
#include "core/ui/WindowFit.h"
#include "platform/files/UTType.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

JobPreviewDialog::JobPreviewDialog(QWidget* keyTarget, DataSource source, QWidget* parent)
    : QDialog(parent)
    , m_keyTarget(keyTarget)
    , m_source(std::move(source))
    , m_image(new QLabel(this))
    , m_name(new QLabel(this))
    , m_buttons(new QHBoxLayout)
    , m_previous(new QPushButton(QStringLiteral("‹"), this))
    , m_next(new QPushButton(QStringLiteral("›"), this))
{
    setObjectName(QStringLiteral("previewPanel"));
    // Non-modal: the list behind keeps taking input while the preview is open.
    setModal(false);
    m_image->setAlignment(Qt::AlignCenter);
    m_name->setAlignment(Qt::AlignCenter);
    // The arrow buttons never take focus, so key presses stay with the dialog's keyPressEvent.
    for (QPushButton* button : { m_previous, m_next })
        button->setFocusPolicy(Qt::NoFocus);
    // Stepping past either end does no harm: setCurrentItemIndex clamps the index.
    connect(m_previous, &QPushButton::clicked, this, [this] { setCurrentItemIndex(m_index - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { setCurrentItemIndex(m_index + 1); });
    m_buttons->addWidget(m_previous);
    m_buttons->addWidget(m_name, 1);
    m_buttons->addWidget(m_next);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_image, 1);
    layout->addLayout(m_buttons);
    // Before it is shown the frame is a guess; the real one is fitted once it comes.
    WindowFit::fitOnceFramed(*this, [this] { keepInsideScreen(); });
}

QImage JobPreviewDialog::picture(const QString& path)
{
    const QFileInfo item(path);
    if (!item.isFile())
        return {};
    const QString type = platform::UTType::typeOfItemAtPath(path);
    // A PDF is drawn into a previewSide square (720 by 720) instead of being read as an image.
    if (platform::UTType::conformsTo(type, QStringLiteral("com.adobe.pdf")))
        return ZORVAK_ImageBitmaps::imageWithPDFObject(path, QSizeF(previewSide, previewSide));
    // Every kind of picture a job brings (phone photos and raw files too), upright.
    return UprightImageReader::read(path, previewSide);
}

void JobPreviewDialog::setCurrentItemIndex(int index)
{
    // A negative count is treated as none. For example, count 3 and index 5 clamp to 2; count 0
    // gives index 0 and an empty URL, so showItem clears the picture.
    const int count = std::max(m_source.numberOfPreviewItems(), 0);
    m_index = std::clamp(index, 0, std::max(count - 1, 0));
    m_url = count > 0 ? m_source.previewItemAtIndex(m_index) : QUrl();
    showItem(count);
}

void JobPreviewDialog::showItem(int count)
{
    const QString path = m_url.toLocalFile();
    const QFileInfo item(path);
    setWindowTitle(item.fileName());
    // With more than one item the name carries its place: index 1 of 3 shows "name (2 of 3)".
    showName(count > 1 ? tr("%1 (%2 of %3)").arg(item.fileName()).arg(m_index + 1).arg(count) : item.fileName());
    m_previous->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < count);
    // Fallbacks in order: the decoded picture, else the file's icon at 128 pixels when there is a
    // path, else nothing.
    const QImage shown = picture(path);
    if (!shown.isNull())
        m_image->setPixmap(fitted(shown));
    else if (!path.isEmpty())
        m_image->setPixmap(QFileIconProvider().icon(item).pixmap(128, 128));
    else
        m_image->clear();
    // A new picture or name can change the size hint, so the dialog is fitted again.
    keepInsideScreen();
}

QSize JobPreviewDialog::pictureRoom() const
{
    const QSize most(previewSide, previewSide);
    const QScreen* shownOn = screen();
    if (!shownOn)
        return most;
    // Height taken below the picture by the button row and the layout's spacing above it.
    const int below = layout()->spacing() + m_buttons->sizeHint().height();
    const QSize room = shownOn->availableGeometry()
                           .size()
                           .shrunkBy(WindowFit::frameMargins(*this))
                           .shrunkBy(layout()->contentsMargins())
                           .shrunkBy(QMargins(0, 0, 0, below));
    // Capped at 720 by 720 and never under 1 by 1, so scaling never gets an empty size on a tiny
    // screen.
    return room.boundedTo(most).expandedTo(QSize(1, 1));
}

void JobPreviewDialog::showName(const QString& name)
{
    const int spacing = std::max(m_buttons->spacing(), 0);
    // Width left for the name beside both buttons and their two gaps; a room of 720, buttons 40
    // wide each and spacing 6 leave 628.
    const int room = pictureRoom().width() - m_previous->sizeHint().width() - m_next->sizeHint().width() - 2 * spacing;
    const QString shown = m_name->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(room, 0));
    m_name->setText(shown);
    // The tooltip holds the full name only when the text was shortened.
    m_name->setToolTip(shown == name ? QString() : name);
}

QPixmap JobPreviewDialog::fitted(const QImage& picture) const
{
    const QSize room = pictureRoom();
    // Only shrinks: a picture that fits keeps its pixels and is never scaled up.
    if (picture.width() <= room.width() && picture.height() <= room.height())
        return QPixmap::fromImage(picture);
    return QPixmap::fromImage(picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void JobPreviewDialog::keepInsideScreen()
{
    const QScreen* shownOn = screen();
    // Nothing is fitted before the dialog is shown or while it has no screen.
    if (!isVisible() || !shownOn)
        return;
    // Activating the layout first brings the size it reports up to date before the fit.
    layout()->activate();
    WindowFit::fitInside(*this, shownOn->availableGeometry());
}

void JobPreviewDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    keepInsideScreen();
}

void JobPreviewDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A size asked for before the window manager framed the dialog (fitted to a guessed
    // frame) can reach it after the fit made for the real frame: whenever the size
    // changes, the dialog is fitted again.
    QMetaObject::invokeMethod(this, [this] { keepInsideScreen(); }, Qt::QueuedConnection);
}

void JobPreviewDialog::keyPressEvent(QKeyEvent* event)
{
    // Matched by the typed text rather than the key code.
    if (event->text() == QStringLiteral(" ")) {
        close();
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
        setCurrentItemIndex(m_index - 1);
        return;
    case Qt::Key_PageDown:
        setCurrentItemIndex(m_index + 1);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Arrow keys go to the key target, whose selection change reloads the preview; without a
        // target they are dropped.
        if (m_keyTarget)
            QApplication::sendEvent(m_keyTarget, event);
        return;
    default:
        // Other keys, Escape among them, go to QDialog.
        QDialog::keyPressEvent(event);
    }
}
