#pragma once
// The main window, built from template 102: the working image shown in the client area and the four
// command buttons Load, Grey, Process and Save on its right edge.

#include <QDialog>
#include <QImage>

#include "bowmeter/dialog_units.h"

class QPushButton;

namespace bowmeter {

struct FileResult;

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
    void ShowAbout();
    void ShowMenu(const QPoint& globalPos);
    [[nodiscard]] QPoint KeyboardMenuPosition() const;
    void ShowFileError(const FileResult& result);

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
};

}  // namespace bowmeter
