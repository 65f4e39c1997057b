#pragma once
// The main window, built from template 102: the working image shown in the client area and the four
// command buttons Load, Grey, Process and Save on its right edge.

#include <QDialog>
#include <QImage>
#include <QTimer>

#include "bowmeter/dialog_units.h"

class QLabel;
class QPushButton;

namespace bowmeter {

struct FileResult;
class MeasurementWarnings;

class CBowmeterDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CBowmeterDlg(QWidget* parent = nullptr);

    // The button with template id `id` (1000 to 1003), or nullptr.
    [[nodiscard]] QPushButton* Button(int id) const;
    // What the client area shows beneath the buttons, in device pixels.
    [[nodiscard]] const QImage& Canvas() const { return canvas_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnLoad();
    void OnGrey();
    void OnProcess();
    void OnSave();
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
    // The part of the working image that fits on the canvas, as the last command left it.
    QImage shownPicture_;
    QSize shownPictureCanvasSize_;
    bool shownPictureCurrent_ = false;
    bool fullRepaintPending_ = true;
    bool watchingWindow_ = false;
    QLabel* doubts_ = nullptr;  // the tip with the last Measure by fit's doubts
    QTimer doubtsShown_;
};

}  // namespace bowmeter
