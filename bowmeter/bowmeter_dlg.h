#pragma once
// The main window, built from template 102: the working image shown in the client area and the four
// command buttons Load, Grey, Process and Save on its right edge. A picture larger than the client area
// gets scroll bars and can be shown scaled down to fit or zoomed; the window's menu also opens and saves
// pictures of any name.

#include <QDialog>
#include <QImage>
#include <QTimer>

#include "bowmeter/dialog_units.h"
#include "bowmeter/picture_view.h"

class QAction;
class QLabel;
class QPushButton;
class QScrollBar;

namespace bowmeter {

struct FileResult;
class MeasurementWarnings;

class CBowmeterDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CBowmeterDlg(QWidget* parent = nullptr);

    // The button with template id `id` (1000 to 1003), or nullptr.
    [[nodiscard]] QPushButton* Button(int id) const;
    // What the client area shows beneath the buttons and scroll bars, in device pixels.
    [[nodiscard]] const QImage& Canvas() const { return canvas_; }

    // Makes the picture file at `path` the working image as Load does with 1.png; a failed open keeps the
    // picture and says why. Open..., a dropped file and the picture named on the command line come here.
    void OpenPicture(const QString& path);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnLoad();
    void OnGrey();
    void OnProcess();
    void OnSave();
    void OnOpen();
    void OnSaveAs();
    // Measure by fit, from the window's menu.
    void OnMeasureByFit();
    void ShowAbout();
    void ShowMenu(const QPoint& globalPos);
    [[nodiscard]] QPoint KeyboardMenuPosition() const;
    void ShowFileError(const FileResult& result);
    // Names a result's doubts in a tip beneath the buttons for a few seconds, leaving the caption to the
    // bend and the layout as it is; hides an earlier tip when there is nothing to doubt.
    void ShowDoubts(const MeasurementWarnings& warnings);
    void HideDoubts();
    // Says where a saved picture went, in a tip beside Save for two seconds.
    void ShowSaved(const QString& path);
    void MakeActions();

    // The view's client, scroll bars and scroll position brought up to date with the window and picture.
    void SyncView();
    // After a change of zoom or scroll position: the canvas starts again.
    void ViewChanged();
    // The centre of the picture area, and a window position, as points of the area in device pixels.
    [[nodiscard]] QPoint AreaCentre() const;
    [[nodiscard]] QPoint AreaPoint(QPointF windowPos) const;

    // Draws the working image over the canvas and shows it at once.
    void PaintMainWindow();
    // Starts the canvas again: the dialog background, then the working image.
    void RepaintFully();
    void DrawPictureOnCanvas();
    [[nodiscard]] bool CanvasFitsWindow() const;
    // The template's size wherever the screen's work area holds it with the window frame; on a smaller
    // screen the window is capped to the work area. Placed when `place` or when the size changed.
    void FitToScreen(bool place);

    DialogBaseUnits units_;
    bool fittedWithFrame_ = false;
    QImage canvas_;
    PictureView view_;
    QScrollBar* horizontalBar_ = nullptr;
    QScrollBar* verticalBar_ = nullptr;
    // The part of the scaled picture that the area shows, as the last command left the working image.
    QImage shownPicture_;
    QSize shownScaledSize_;
    QRect shownPart_;
    bool shownPictureCurrent_ = false;
    bool fullRepaintPending_ = true;
    bool watchingWindow_ = false;
    QLabel* doubts_ = nullptr;  // the tip with the last Measure by fit's doubts
    QTimer doubtsShown_;
    QLabel* saved_ = nullptr;  // the tip that says where Save or Save As wrote
    QTimer savedShown_;
    QString
        lastFolder_;     // where Open... and Save As... start: the folder of the last picture opened or saved
    int wheelZoom_ = 0;  // wheel angle towards the next zoom step, in eighths of a degree
    QAction* open_ = nullptr;
    QAction* saveAs_ = nullptr;
    QAction* fitToWindow_ = nullptr;
    QAction* actualSize_ = nullptr;
    QAction* zoomIn_ = nullptr;
    QAction* zoomOut_ = nullptr;
};

}  // namespace bowmeter
