#include "bowmeter/bowmeter_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "bowmeter/about_dlg.h"
#include "bowmeter/app_icon.h"
#include "bowmeter/dialog_templates.h"
#include "core/arc_measurement.h"
#include "core/binarization.h"
#include "core/fit_measurement.h"
#include "core/global_working_image.h"
#include "core/measurement_warnings.h"
#include "imagefiles/image_files.h"

namespace bowmeter {

namespace {

// Shows the wait cursor while a command runs.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    ~WaitCursor() { Restore(); }
    void Restore() {
        if (active_) {
            QApplication::restoreOverrideCursor();
            active_ = false;
        }
    }

  private:
    bool active_ = true;
};

// The part of the working image that can show on a canvas of `canvasSize` device pixels, as 32-bit pixels;
// a null image when the working image is empty or memory cannot be had.
QImage VisiblePartOfWorkingImage(QSize canvasSize) {
    const WorkingImage& image = TheWorkingImage();
    if (image.IsNull()) {
        return {};
    }
    const int columns = std::min(image.Width(), canvasSize.width());
    const int rows = std::min(image.Height(), canvasSize.height());
    QImage visible(columns, rows, QImage::Format_RGB32);
    if (visible.isNull()) {
        return {};
    }
    image.CopyToRgb32(reinterpret_cast<std::uint32_t*>(visible.bits()), visible.bytesPerLine(), columns,
                      rows);
    return visible;
}

// How long a result's doubts stay shown: long enough to read a few codes.
constexpr int kDoubtsShownMs = 6000;

// "Doubtful result: poor-fit, several-candidates", or empty when there is nothing to doubt. No-arc is left
// out: the caption already says "No arc found", and so an empty picture shows no tip, as with Process.
QString DoubtsText(const MeasurementWarnings& warnings) {
    QStringList codes;
    for (const MeasurementWarning warning : warnings.List()) {
        if (warning != MeasurementWarning::NoArc) {
            codes << QString::fromUtf8(WarningCode(warning));
        }
    }
    if (codes.isEmpty()) {
        return {};
    }
    return QStringLiteral("Doubtful result: ") + codes.join(QStringLiteral(", "));
}

}  // namespace

CBowmeterDlg::CBowmeterDlg(QWidget* parent)
    // A window of its own (with a taskbar entry), fixed in size, with a close button but no minimize or
    // maximize button.
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setProperty(kResourceIdProperty, kMainDialogId);
    setWindowTitle(QString::fromUtf8(kMainCaption));
    setWindowIcon(AppIcon());
    setFont(DialogFont());
    units_ = MeasureBaseUnits(font());
    // Every paint copies the whole canvas, so Qt need not clear the client area first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    using Handler = void (CBowmeterDlg::*)();
    const auto handlerFor = [](int id) -> Handler {
        switch (id) {
            case kIdLoad:
                return &CBowmeterDlg::OnLoad;
            case kIdGrey:
                return &CBowmeterDlg::OnGrey;
            case kIdProcess:
                return &CBowmeterDlg::OnProcess;
            default:
                return &CBowmeterDlg::OnSave;
        }
    };
    QWidget* previous = nullptr;
    for (const ControlTemplate& control : kMainButtons) {
        auto* button = new QPushButton(QString::fromUtf8(control.text), this);
        button->setProperty(kResourceIdProperty, control.id);
        button->setObjectName(QStringLiteral("button%1").arg(control.id));
        // Auto-default stays on (Enter presses the focused button); no button is made the default.
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, handlerFor(control.id));
        if (previous != nullptr) {
            setTabOrder(previous, button);
        }
        previous = button;
    }

    // A tip of the window's own rather than QToolTip's: that one goes as soon as the window gets the keyboard
    // focus back from the menu, a moment after the entry was chosen, before anyone could read it.
    doubts_ = new QLabel(this);
    doubts_->setObjectName(QStringLiteral("doubtsTip"));
    doubts_->setPalette(QToolTip::palette());
    doubts_->setFont(QToolTip::font());
    doubts_->setForegroundRole(QPalette::ToolTipText);
    doubts_->setBackgroundRole(QPalette::ToolTipBase);
    doubts_->setAutoFillBackground(true);
    doubts_->setFrameStyle(QFrame::Box | QFrame::Plain);
    doubts_->setMargin(style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, doubts_));
    // Clicks go through to the window, so a right click on the tip still opens the menu.
    doubts_->setAttribute(Qt::WA_TransparentForMouseEvents);
    doubts_->hide();
    doubtsShown_.setSingleShot(true);
    doubtsShown_.setInterval(kDoubtsShownMs);
    connect(&doubtsShown_, &QTimer::timeout, this, &CBowmeterDlg::HideDoubts);

    FitToScreen(/*place=*/true);
}

void CBowmeterDlg::FitToScreen(bool place) {
    const QSize full = MapDialogSize(kMainDialogWidth, kMainDialogHeight, units_);
    const QWindow* window = windowHandle();
    const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    // The frame is known once the window exists; before that the client area alone has to fit.
    const QMargins frame = window != nullptr ? window->frameMargins() : QMargins();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), full);
    const QSize size = full.boundedTo(area.size().shrunkBy(frame)).expandedTo(QSize(1, 1));
    const bool resized = size != this->size();
    setFixedSize(size);
    // The buttons keep their distance from the right edge, so a narrower window still shows all of them;
    // the picture area is what gets smaller.
    const int leftmost = MapDialogRect(kMainButtons[0].rect, units_).x();
    const int shift = std::min(full.width() - size.width(), leftmost);
    for (const ControlTemplate& control : kMainButtons) {
        Button(control.id)->setGeometry(MapDialogRect(control.rect, units_).translated(-shift, 0));
    }
    if (place || resized) {
        // Centred in the work area, or at its top-left corner when it does not fit.
        const QSize outer = size.grownBy(frame);
        move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
             area.y() + std::max(0, (area.height() - outer.height()) / 2));
    }
}

QPushButton* CBowmeterDlg::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("button%1").arg(id), Qt::FindDirectChildrenOnly);
}

void CBowmeterDlg::OnLoad() {
    WaitCursor wait;
    const FileResult result = LoadWorkingImage();
    PaintMainWindow();
    if (!result.Ok()) {
        wait.Restore();
        ShowFileError(result);
    }
}

void CBowmeterDlg::OnGrey() {
    const WaitCursor wait;
    BinarizeImage(TheWorkingImage());
    PaintMainWindow();
}

void CBowmeterDlg::OnProcess() {
    const WaitCursor wait;
    const ArcMeasurement result = MeasureArc(TheWorkingImage());
    PaintMainWindow();
    setWindowTitle(QString::fromStdString(FormatBendValue(result.bendValue)));
}

void CBowmeterDlg::OnMeasureByFit() {
    WaitCursor wait;
    // On the picture as the commands left it, like Process: after Load, or after Grey too.
    const FitMeasurement result = MeasureArcByFit(TheWorkingImage());
    PaintMainWindow();
    setWindowTitle(QString::fromStdString(FormatBendValue(result.bendValue)));
    wait.Restore();
    ShowDoubts(result.warnings);
}

void CBowmeterDlg::ShowDoubts(const MeasurementWarnings& warnings) {
    const QString text = DoubtsText(warnings);
    if (text.isEmpty()) {
        HideDoubts();
        return;
    }
    doubts_->setText(text);
    doubts_->adjustSize();
    // Beneath the column of buttons, its right edge under theirs: by the commands that give results, and
    // off any picture narrower than the window, which is shown from the window's top-left corner.
    const QRect below = Button(kIdSave)->geometry();
    doubts_->move(std::max(0, below.right() + 1 - doubts_->width()), below.bottom() + 1 + below.height() / 2);
    doubts_->raise();
    doubts_->show();
    doubtsShown_.start();
}

void CBowmeterDlg::HideDoubts() {
    doubtsShown_.stop();
    doubts_->hide();
}

void CBowmeterDlg::OnSave() {
    WaitCursor wait;
    const FileResult result = SaveWorkingImage();
    if (!result.Ok()) {
        wait.Restore();
        ShowFileError(result);
    }
}

void CBowmeterDlg::ShowFileError(const FileResult& result) {
    QMessageBox::warning(this, QString::fromUtf8(kMainCaption), QString::fromStdString(result.Message()));
}

void CBowmeterDlg::ShowAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CBowmeterDlg::ShowMenu(const QPoint& globalPos) {
    // Stands in for the window menu that the desktop does not offer to applications: Close, Measure by fit
    // (a command with no button of its own), and the About entry last, after a separator.
    QMenu menu(this);
    QAction* close = menu.addAction(QStringLiteral("&Close"));
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    QAction* measureByFit = menu.addAction(QString::fromUtf8(kMeasureByFitEntryText));
    menu.addSeparator();
    QAction* about = menu.addAction(QString::fromUtf8(kAboutEntryText));
    about->setProperty(kResourceIdProperty, kAboutEntryStringId);
    const QAction* chosen = menu.exec(globalPos);
    if (chosen == about) {
        ShowAbout();
    } else if (chosen == close) {
        reject();
    } else if (chosen == measureByFit) {
        OnMeasureByFit();
    }
}

void CBowmeterDlg::contextMenuEvent(QContextMenuEvent* event) {
    ShowMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : KeyboardMenuPosition());
}

QPoint CBowmeterDlg::KeyboardMenuPosition() const {
    // From the keyboard the menu opens at the focused button, where the user is looking.
    const QWidget* anchor = focusWidget() != nullptr ? focusWidget() : this;
    return anchor->mapToGlobal(anchor->rect().center());
}

void CBowmeterDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        ShowAbout();
        return;
    }
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        ShowMenu(KeyboardMenuPosition());
        return;
    }
    QDialog::keyPressEvent(event);
}

// When the canvas starts again (a full repaint): when the window is shown (the first time, and again after
// being hidden or minimized), when the window system exposes it (it asks for its content, for example
// after another window covered it), when the canvas no longer fits the window (another screen or scale),
// and when the palette or style changes. Load, Grey and Process only draw over the canvas.
void CBowmeterDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Now the window frame is known: the window and its frame must fit the work area together.
    if (!fittedWithFrame_ && windowHandle() != nullptr) {
        fittedWithFrame_ = true;
        FitToScreen(/*place=*/false);
    }
    if (!watchingWindow_ && windowHandle() != nullptr) {
        windowHandle()->installEventFilter(this);
        watchingWindow_ = true;
    }
    fullRepaintPending_ = true;
    update();
}

bool CBowmeterDlg::eventFilter(QObject* watched, QEvent* event) {
    // Like a tool tip, the doubts go at the next click or key press: whatever the user does next, the tip
    // may no longer speak of what the window shows.
    if (watched == windowHandle() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
        HideDoubts();
    }
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        fullRepaintPending_ = true;
        update();
    }
    return QDialog::eventFilter(watched, event);
}

void CBowmeterDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        fullRepaintPending_ = true;
        update();
    }
}

void CBowmeterDlg::paintEvent(QPaintEvent* /*event*/) {
    if (fullRepaintPending_ || !CanvasFitsWindow()) {
        RepaintFully();
    }
    // The canvas holds device pixels: a target of its size over the ratio lands each of them on one
    // screen pixel.
    const qreal ratio = canvas_.devicePixelRatio();
    QPainter painter(this);
    painter.drawImage(QRectF(0, 0, canvas_.width() / ratio, canvas_.height() / ratio), canvas_);
}

bool CBowmeterDlg::CanvasFitsWindow() const {
    const qreal ratio = devicePixelRatio();
    return !canvas_.isNull() && canvas_.devicePixelRatio() == ratio &&
           canvas_.size() == QSize(static_cast<int>(std::ceil(width() * ratio)),
                                   static_cast<int>(std::ceil(height() * ratio)));
}

void CBowmeterDlg::RepaintFully() {
    fullRepaintPending_ = false;
    const qreal ratio = devicePixelRatio();
    canvas_ = QImage(static_cast<int>(std::ceil(width() * ratio)),
                     static_cast<int>(std::ceil(height() * ratio)), QImage::Format_RGB32);
    canvas_.fill(palette().color(backgroundRole()));
    DrawPictureOnCanvas();
    // Set after drawing, so the picture went onto the canvas pixel for pixel.
    canvas_.setDevicePixelRatio(ratio);
}

void CBowmeterDlg::DrawPictureOnCanvas() {
    if (canvas_.isNull()) {
        return;
    }
    // Only the commands change the working image, so a full repaint (which may come often, for every
    // expose) reuses the visible part kept from the last command instead of converting the whole picture.
    if (!shownPictureCurrent_ || shownPictureCanvasSize_ != canvas_.size()) {
        shownPicture_ = VisiblePartOfWorkingImage(canvas_.size());
        shownPictureCanvasSize_ = canvas_.size();
        shownPictureCurrent_ = true;
    }
    if (shownPicture_.isNull()) {
        return;
    }
    const qreal ratio = canvas_.devicePixelRatio();
    canvas_.setDevicePixelRatio(1.0);
    {
        QPainter painter(&canvas_);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), shownPicture_);
    }
    canvas_.setDevicePixelRatio(ratio);
}

void CBowmeterDlg::PaintMainWindow() {
    shownPictureCurrent_ = false;  // the command may have changed the picture
    if (!CanvasFitsWindow()) {
        RepaintFully();
    } else {
        DrawPictureOnCanvas();
    }
    // Shown at once, not when the event loop next gets round to it.
    repaint();
}

}  // namespace bowmeter
