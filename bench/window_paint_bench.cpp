// How fast the window paints a 108 MP picture (12000 x 9000, 24 bits, marked by Process): a repaint of
// the picture area after one scroll step, and the first paint of Fit to window, which reduces the whole
// picture once. Runs the real window on the offscreen platform; prints each figure's median and worst of
// its runs in milliseconds.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bowmeter-window-bench [FOLDER]   (FOLDER: where the 324 MB BMP
//   the window opens is written, default the system's temporary folder)

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bowmeter/bowmeter_dlg.h"
#include "bowmeter/dialog_templates.h"
#include "core/drawing_surface.h"
#include "core/global_working_image.h"
#include "core/pen.h"
#include "imagefiles/image_files.h"

namespace {

constexpr int kWidth = 12000;
constexpr int kHeight = 9000;

// A white picture with a dark arc across its middle, as a BMP file (the quickest format to write and read).
bool WritePicture(const std::filesystem::path& path) {
    bowmeter::WorkingImage image;
    if (!image.Create(kWidth, kHeight, 24)) {
        return false;
    }
    for (int y = 0; y < kHeight; ++y) {
        std::memset(image.Row(y), 0xFF, static_cast<std::size_t>(kWidth) * 3);
    }
    {
        const bowmeter::SurfaceLease surface(image);
        surface->SelectPen({bowmeter::PenStyle::Solid, bowmeter::kBlack});
        surface->MoveTo(1000, 6000);
        for (int x = 1000; x <= 11000; x += 100) {
            const double t = (x - 6000) / 5000.0;
            surface->LineTo(x, 6000 - static_cast<int>(1500 * (1 - t * t)));
        }
    }
    return bowmeter::SaveImageFile(image, path).Ok();
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures Summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

double TimedRepaint(QWidget& window) {
    QElapsedTimer timer;
    timer.start();
    window.repaint();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

QAction* ActionNamed(const QWidget& window, const char* text) {
    for (QAction* action : window.actions()) {
        if (action->text() == QString::fromUtf8(text)) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path(QDir::tempPath().toStdString());
    const std::filesystem::path picture = folder / "bowmeter-window-bench.bmp";
    if (!WritePicture(picture)) {
        (void)std::fprintf(stderr, "cannot write %s\n", picture.c_str());
        return 1;
    }
    bowmeter::CBowmeterDlg window;
    window.show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    window.OpenPicture(QString::fromStdString(picture.string()));
    std::filesystem::remove(picture);
    window.Button(bowmeter::kIdProcess)->click();
    QApplication::processEvents();
    std::printf("picture %d x %d, %s, window %d x %d at scale %.0f\n", bowmeter::TheWorkingImage().Width(),
                bowmeter::TheWorkingImage().Height(), qPrintable(window.windowTitle()), window.width(),
                window.height(), window.devicePixelRatio());

    auto* across = window.findChild<QScrollBar*>(QStringLiteral("horizontalScrollBar"));
    auto* down = window.findChild<QScrollBar*>(QStringLiteral("verticalScrollBar"));
    std::vector<double> scroll;
    for (int i = 0; i < 60; ++i) {
        QScrollBar* bar = i % 2 == 0 ? down : across;
        bar->setValue(bar->value() + bar->singleStep() * 4);  // towards the arc, a mouse-wheel notch or so
        scroll.push_back(TimedRepaint(window));
    }
    QAction* fit = ActionNamed(window, bowmeter::kFitToWindowEntryText);
    QAction* actual = ActionNamed(window, bowmeter::kActualSizeEntryText);
    std::vector<double> fitFirst;
    std::vector<double> fitAgain;
    for (int i = 0; i < 7; ++i) {
        actual->trigger();
        window.repaint();
        fit->trigger();
        fitFirst.push_back(TimedRepaint(window));
        fitAgain.push_back(TimedRepaint(window));  // an expose: from the view kept
    }
    const Figures s = Summary(scroll);
    const Figures f = Summary(fitFirst);
    const Figures a = Summary(fitAgain);
    std::printf("repaint after a scroll step: median %.2f ms, worst %.2f ms (%zu steps)\n", s.median, s.worst,
                scroll.size());
    std::printf("Fit to window, first paint:  median %.1f ms, worst %.1f ms (%zu runs)\n", f.median, f.worst,
                fitFirst.size());
    std::printf("Fit to window, repaint:      median %.2f ms, worst %.2f ms\n", a.median, a.worst);
    return 0;
}
