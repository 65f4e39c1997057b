#include "bowmeter/bowmeter_dlg.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "bowmeter/about_dlg.h"
#include "bowmeter/app_icon.h"
#include "bowmeter/dialog_templates.h"
#include "bowmeter/file_filters.h"
#include "bowmeter/picture_part.h"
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

// How long the tip that says where a picture was saved stays shown.
constexpr int kSavedShownMs = 2000;

// A window-wheel notch: 120 eighths of a degree, 15 degrees.
constexpr int kWheelNotch = 120;

// A label that looks like a tool tip but stays as long as the window wants: QToolTip's own goes as soon as
// the window gets the keyboard focus back from a menu or a button, before anyone could read it.
QLabel* MakeTip(QWidget* parent, const QString& name) {
    auto* tip = new QLabel(parent);
    tip->setObjectName(name);
    tip->setPalette(QToolTip::palette());
    tip->setFont(QToolTip::font());
    tip->setForegroundRole(QPalette::ToolTipText);
    tip->setBackgroundRole(QPalette::ToolTipBase);
    tip->setAutoFillBackground(true);
    tip->setFrameStyle(QFrame::Box | QFrame::Plain);
    tip->setMargin(parent->style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, tip));
    // Clicks go through to the window, so a right click on the tip still opens the menu.
    tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip->hide();
    return tip;
}

// The one local file a drag brings, or an empty string.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr || data->urls().size() != 1 || !data->urls().first().isLocalFile()) {
        return {};
    }
    return data->urls().first().toLocalFile();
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
    setAcceptDrops(true);

    // Made before the buttons, so the buttons lie above them where a button reaches the window's edge.
    // They take no focus: the keys scroll the picture area when it has the focus (after a click on it),
    // and Tab walks the buttons alone.
    horizontalBar_ = new QScrollBar(Qt::Horizontal, this);
    verticalBar_ = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {horizontalBar_, verticalBar_}) {
        bar->setObjectName(bar == horizontalBar_ ? QStringLiteral("horizontalScrollBar")
                                                 : QStringLiteral("verticalScrollBar"));
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            view_.ScrollTo({horizontalBar_->value(), verticalBar_->value()});
            ViewChanged();
        });
    }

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

    doubts_ = MakeTip(this, QStringLiteral("doubtsTip"));
    doubtsShown_.setSingleShot(true);
    doubtsShown_.setInterval(kDoubtsShownMs);
    connect(&doubtsShown_, &QTimer::timeout, this, &CBowmeterDlg::HideDoubts);
    saved_ = MakeTip(this, QStringLiteral("savedTip"));
    savedShown_.setSingleShot(true);
    savedShown_.setInterval(kSavedShownMs);
    connect(&savedShown_, &QTimer::timeout, saved_, &QLabel::hide);
    lastFolder_ = QDir::currentPath();
    MakeActions();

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

void CBowmeterDlg::MakeActions() {
    // Window shortcuts: they work wherever the focus is in the window, and the menu shows them.
    const auto make = [this](const char* text, const QList<QKeySequence>& keys) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setShortcuts(keys);
        addAction(action);
        return action;
    };
    open_ = make(kOpenEntryText, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    saveAs_ = make(kSaveAsEntryText, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    fitToWindow_ = make(kFitToWindowEntryText, {QKeySequence(Qt::CTRL | Qt::Key_0)});
    actualSize_ = make(kActualSizeEntryText, {QKeySequence(Qt::CTRL | Qt::Key_1)});
    // Ctrl+= too: on many keyboards + is Shift+=.
    zoomIn_ = make("Zoom in", {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomOut_ = make("Zoom out", {QKeySequence(QKeySequence::ZoomOut)});
    connect(open_, &QAction::triggered, this, &CBowmeterDlg::OnOpen);
    connect(saveAs_, &QAction::triggered, this, &CBowmeterDlg::OnSaveAs);
    connect(fitToWindow_, &QAction::triggered, this, [this] {
        view_.FitToWindow();
        ViewChanged();
    });
    connect(actualSize_, &QAction::triggered, this, [this] {
        view_.ActualSize(AreaCentre());
        ViewChanged();
    });
    connect(zoomIn_, &QAction::triggered, this, [this] {
        view_.ZoomIn(AreaCentre());
        ViewChanged();
    });
    connect(zoomOut_, &QAction::triggered, this, [this] {
        view_.ZoomOut(AreaCentre());
        ViewChanged();
    });
}

void CBowmeterDlg::OnLoad() {
    WaitCursor wait;
    const FileResult result = LoadWorkingImage();
    if (result.Ok()) {
        view_.ShowNewPicture({TheWorkingImage().Width(), TheWorkingImage().Height()});
    }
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
    wait.Restore();
    if (!result.Ok()) {
        ShowFileError(result);
        return;
    }
    ShowSaved(QString::fromUtf8(kOutputFileName));
}

void CBowmeterDlg::OpenPicture(const QString& path) {
    WaitCursor wait;
    const FileResult result = LoadImageFile(TheWorkingImage(), std::filesystem::path(path.toStdString()));
    if (result.Ok()) {
        view_.ShowNewPicture({TheWorkingImage().Width(), TheWorkingImage().Height()});
        lastFolder_ = QFileInfo(path).absolutePath();
    }
    PaintMainWindow();
    if (!result.Ok()) {
        wait.Restore();
        ShowFileError(result);
    }
}

void CBowmeterDlg::OnOpen() {
    QFileDialog dialog(this, QStringLiteral("Open"), lastFolder_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(OpenFilters());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        OpenPicture(dialog.selectedFiles().first());
    }
}

void CBowmeterDlg::OnSaveAs() {
    QFileDialog dialog(this, QStringLiteral("Save As"), lastFolder_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(SaveFilters());
    // A name typed without an extension gets the chosen format's, which then picks the encoder.
    dialog.setDefaultSuffix(DefaultSuffixOf(dialog.selectedNameFilter()));
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString& filter) { dialog.setDefaultSuffix(DefaultSuffixOf(filter)); });
    dialog.selectFile(QString::fromUtf8(kOutputFileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().first();
    WaitCursor wait;
    const FileResult result = SaveImageFile(TheWorkingImage(), std::filesystem::path(path.toStdString()));
    wait.Restore();
    if (!result.Ok()) {
        ShowFileError(result);
        return;
    }
    lastFolder_ = QFileInfo(path).absolutePath();
    ShowSaved(path);
}

void CBowmeterDlg::ShowSaved(const QString& path) {
    saved_->setText(
        QStringLiteral("Saved as %1").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
    saved_->adjustSize();
    // Left of Save, on its level, so it points at the button that wrote the file and covers none.
    const QRect save = Button(kIdSave)->geometry();
    saved_->move(std::max(0, save.left() - saved_->width() - save.height() / 4),
                 save.center().y() - saved_->height() / 2);
    saved_->raise();
    saved_->show();
    savedShown_.start();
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
    // Open..., Save As... and the zoom run from their own actions, as their shortcuts do.
    menu.addSeparator();
    menu.addAction(open_);
    menu.addAction(saveAs_);
    menu.addSeparator();
    menu.addAction(fitToWindow_);
    menu.addAction(actualSize_);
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
    // The picture area has the focus when the window itself has it, after a click on the picture: the
    // arrow and Page keys, Home and End scroll it as they scroll any scrolled area.
    if (focusWidget() == this && event->modifiers() == Qt::NoModifier) {
        const auto step = [event](Qt::Key key) { return event->key() == key; };
        QScrollBar* bar = step(Qt::Key_Left) || step(Qt::Key_Right) ? horizontalBar_ : verticalBar_;
        QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
        if (step(Qt::Key_Left) || step(Qt::Key_Up)) {
            action = QAbstractSlider::SliderSingleStepSub;
        } else if (step(Qt::Key_Right) || step(Qt::Key_Down)) {
            action = QAbstractSlider::SliderSingleStepAdd;
        } else if (step(Qt::Key_PageUp)) {
            action = QAbstractSlider::SliderPageStepSub;
        } else if (step(Qt::Key_PageDown)) {
            action = QAbstractSlider::SliderPageStepAdd;
        } else if (step(Qt::Key_Home)) {
            action = QAbstractSlider::SliderToMinimum;
        } else if (step(Qt::Key_End)) {
            action = QAbstractSlider::SliderToMaximum;
        }
        if (action != QAbstractSlider::SliderNoAction) {
            bar->triggerAction(action);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CBowmeterDlg::mousePressEvent(QMouseEvent* event) {
    // A left click on the picture gives the picture area the keyboard; the buttons keep theirs otherwise,
    // so a right click for the menu leaves Enter on the button it was on.
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
    }
    QDialog::mousePressEvent(event);
}

void CBowmeterDlg::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        // One zoom step a notch, about the point under the mouse.
        wheelZoom_ += angle.y();
        const QPoint anchor = AreaPoint(event->position());
        for (; wheelZoom_ >= kWheelNotch; wheelZoom_ -= kWheelNotch) {
            view_.ZoomIn(anchor);
        }
        for (; wheelZoom_ <= -kWheelNotch; wheelZoom_ += kWheelNotch) {
            view_.ZoomOut(anchor);
        }
        ViewChanged();
        event->accept();
        return;
    }
    // As a scroll bar takes the wheel: three steps a notch; Shift turns the vertical wheel sideways.
    const bool sideways = (event->modifiers() & Qt::ShiftModifier) != 0;
    const int along = sideways ? angle.y() + angle.x() : angle.x();
    const int down = sideways ? 0 : angle.y();
    for (const auto& [bar, delta] : {std::pair{horizontalBar_, along}, std::pair{verticalBar_, down}}) {
        if (delta != 0) {
            bar->setValue(bar->value() - delta * 3 * bar->singleStep() / kWheelNotch);
        }
    }
    event->accept();
}

void CBowmeterDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CBowmeterDlg::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    OpenPicture(path);
}

QPoint CBowmeterDlg::AreaCentre() const {
    const QSize area = view_.Area();
    return {area.width() / 2, area.height() / 2};
}

QPoint CBowmeterDlg::AreaPoint(QPointF windowPos) const {
    const QSize area = view_.Area();
    const QPointF device = windowPos * devicePixelRatio();
    return {std::clamp(static_cast<int>(device.x()), 0, std::max(0, area.width() - 1)),
            std::clamp(static_cast<int>(device.y()), 0, std::max(0, area.height() - 1))};
}

void CBowmeterDlg::SyncView() {
    const qreal ratio = devicePixelRatio();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalBar_);
    view_.SetClient(
        QSize(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio))),
        static_cast<int>(std::ceil(extent * ratio)));
    const QSize area = view_.Area();
    const QPoint most = view_.MaxOffset();
    // The bars in window pixels, along the client area's right and bottom edges.
    const int areaWidth = static_cast<int>(std::lround(area.width() / ratio));
    const int areaHeight = static_cast<int>(std::lround(area.height() / ratio));
    horizontalBar_->setGeometry(0, areaHeight, areaWidth, height() - areaHeight);
    verticalBar_->setGeometry(areaWidth, 0, width() - areaWidth, areaHeight);
    const struct {
        QScrollBar* bar;
        bool needed;
        int maximum;
        int page;
        int value;
    } bars[] = {{horizontalBar_, view_.NeedsHorizontalBar(), most.x(), area.width(), view_.Offset().x()},
                {verticalBar_, view_.NeedsVerticalBar(), most.y(), area.height(), view_.Offset().y()}};
    for (const auto& b : bars) {
        const QSignalBlocker quiet(b.bar);  // the view is already where the bars are set
        b.bar->setRange(0, b.maximum);
        b.bar->setPageStep(std::max(1, b.page));
        b.bar->setSingleStep(std::max(1, b.page / 20));
        b.bar->setValue(b.value);
        b.bar->setVisible(b.needed);
    }
}

void CBowmeterDlg::ViewChanged() {
    SyncView();
    fullRepaintPending_ = true;
    update();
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
    SyncView();  // the window's size or scale may have changed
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
    // expose) reuses the part shown since the last command, scroll or zoom instead of reading the picture
    // again; a scroll or zoom reads only the part it shows (all of the picture only when it is scaled down
    // to fit, once).
    const QSize scaled = view_.ScaledSize();
    const QRect part = view_.VisiblePart();
    if (!shownPictureCurrent_ || shownScaledSize_ != scaled || shownPart_ != part) {
        shownPicture_ = RenderPicturePart(TheWorkingImage(), scaled, part);
        shownScaledSize_ = scaled;
        shownPart_ = part;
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
    if (view_.PictureSize() != QSize(TheWorkingImage().Width(), TheWorkingImage().Height())) {
        // A failed load that left no picture, or one of another size.
        view_.ShowNewPicture({TheWorkingImage().Width(), TheWorkingImage().Height()});
    }
    SyncView();
    if (!CanvasFitsWindow()) {
        RepaintFully();
    } else {
        DrawPictureOnCanvas();
    }
    // Shown at once, not when the event loop next gets round to it.
    repaint();
}

}  // namespace bowmeter
