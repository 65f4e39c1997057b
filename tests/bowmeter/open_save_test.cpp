// Pictures of any name: Open... and a dropped file load the picture as Load does with 1.png (a failure
// keeps the old picture and names the file), Save As... writes by the extension, and Save and Save As say
// where the picture went without touching the caption or the layout.

#include <QDeadlineTimer>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "bowmeter/bowmeter_dlg.h"
#include "bowmeter/dialog_templates.h"
#include "core/global_working_image.h"
#include "imagefiles/image_files.h"
#include "tests/bowmeter/qt_test_main.h"
#include "tests/support/marked_picture.h"

using namespace bowmeter;

namespace {

// Runs `action` on the next modal dialog of type Dialog once it is open, from a timer: the code that opens
// it waits in its own event loop. Gives up after five seconds.
template <class Dialog>
void WhenModalOpens(std::function<void(Dialog*)> action) {
    auto* timer = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, action = std::move(action)]() {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if ((dialog != nullptr && dialog->isVisible()) || deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            if (dialog != nullptr) {
                action(dialog);
            }
        }
    });
    timer->start(10);
}

// Chooses `path` in the file dialog that opens next, under `filter` when one is given: typed into the
// name field and confirmed with Enter, as a user does.
void ChooseInFileDialog(const QString& path, const QString& filter = {}) {
    WhenModalOpens<QFileDialog>([path, filter](QFileDialog* dialog) {
        if (!filter.isEmpty()) {
            dialog->selectNameFilter(filter);
            emit dialog->filterSelected(filter);
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

// Reads the text of the message box that opens next, and closes it.
void ReadMessageBox(QString& text) {
    WhenModalOpens<QMessageBox>([&text](QMessageBox* box) {
        text = box->text();
        box->close();
    });
}

void DropFile(CBowmeterDlg& dialog, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &drop);
}

QByteArray FileStart(const QString& path, int bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

enum class OpenBy { kCtrlO, kDrop };

}  // namespace

Q_DECLARE_METATYPE(OpenBy)

class OpenSaveTest : public QObject {
    Q_OBJECT
    QTemporaryDir folder_;  // the working folder: Load reads 1.png and Save writes 2.png here

    [[nodiscard]] QString Path(const char* name) const { return folder_.filePath(QString::fromUtf8(name)); }

  private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        QVERIFY(QDir::setCurrent(folder_.path()));
    }

    static void init() { TheWorkingImage().Destroy(); }

    // The chosen picture becomes the working image and shows 1:1 as after Load; a file that does not load
    // leaves the picture and the screen as they were and says which file and why; the caption stays.
    static void OpenLoadsAsLoadDoes_data() {
        QTest::addColumn<OpenBy>("how");
        QTest::newRow("Ctrl+O") << OpenBy::kCtrlO;
        QTest::newRow("dropped") << OpenBy::kDrop;
    }
    void OpenLoadsAsLoadDoes() {
        QFETCH(OpenBy, how);
        auto dialog = std::make_unique<CBowmeterDlg>();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        // Ctrl+O through the file dialog once; the failures then go to the same OpenPicture that the
        // dialog's choice goes to (the offscreen platform, with no window manager, does not make the window
        // active again for its shortcut after a dialog closed).
        bool chosen = false;
        const auto open = [&](const QString& path) {
            if (how == OpenBy::kCtrlO && !chosen) {
                chosen = true;
                ChooseInFileDialog(path);
                QTest::keyClick(dialog->focusWidget(), Qt::Key_O, Qt::ControlModifier);
            } else if (how == OpenBy::kCtrlO) {
                dialog->OpenPicture(path);
            } else {
                DropFile(*dialog, path);
            }
        };

        testing::WriteMarkedPicture(Path("scan.png").toStdString(), 60, 50, {{3, 4}});
        open(Path("scan.png"));
        QCOMPARE(TheWorkingImage().Width(), 60);
        QCOMPARE(TheWorkingImage().Height(), 50);
        QCOMPARE(dialog->Canvas().pixel(3, 4) & 0xFFFFFFU, 0x000000U);
        QCOMPARE(dialog->Canvas().pixel(4, 4) & 0xFFFFFFU, 0xFFFFFFU);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Bowmeter"));

        for (const char* bad : {"broken.png", "missing.png"}) {
            if (std::string(bad) == "broken.png") {
                QFile file(Path(bad));
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write("no") == 2);
            }
            QString message;
            ReadMessageBox(message);
            open(Path(bad));
            QTRY_VERIFY(!message.isEmpty());
            WorkingImage scratch;
            QCOMPARE(message,
                     QString::fromStdString(LoadImageFile(scratch, Path(bad).toStdString()).Message()));
            QVERIFY2(message.startsWith(QStringLiteral("Cannot open ") + Path(bad) + QStringLiteral(": ")),
                     qPrintable(message));
            QCOMPARE(TheWorkingImage().Width(), 60);  // the picture stays
            QTRY_COMPARE(dialog->Canvas().pixel(3, 4) & 0xFFFFFFU, 0x000000U);
        }
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // Load still reads 1.png.
        testing::WriteMarkedPicture(kInputFileName, 30, 20, {});
        QTest::mouseClick(dialog->Button(kIdLoad), Qt::LeftButton);
        QCOMPARE(TheWorkingImage().Width(), 30);
    }

    // Save As writes the format its extension names, as Save does; a name without one gets the chosen
    // filter's. Save still writes 2.png.
    void SaveAsWritesByTheExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("png") << "out.png" << QString() << "out.png" << QByteArray("\x89PNG");
        QTest::newRow("jpg") << "out.jpg" << QString() << "out.jpg" << QByteArray("\xFF\xD8\xFF");
        QTest::newRow("JPEG upper case")
            << "OUT.JPEG" << QString() << "OUT.JPEG" << QByteArray("\xFF\xD8\xFF");
        QTest::newRow("bmp") << "out.bmp" << QString() << "out.bmp" << QByteArray("BM");
        QTest::newRow("gif") << "out.gif" << QString() << "out.gif" << QByteArray("GIF8");
        QTest::newRow("tif") << "out.tif" << QString() << "out.tif" << QByteArray("II*\0", 4);
        QTest::newRow("webp") << "out.webp" << QString() << "out.webp" << QByteArray("RIFF");
        QTest::newRow("no extension, JPEG chosen") << "photo"
                                                   << "JPEG (*.jpg *.jpeg *.jpe *.jfif)"
                                                   << "photo.jpg" << QByteArray("\xFF\xD8\xFF");
    }
    void SaveAsWritesByTheExtension() {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, signature);
        testing::WriteWorkedExample(kInputFileName);
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QTest::mouseClick(dialog.Button(kIdProcess), Qt::LeftButton);
        std::vector<QRect> buttons;
        for (const ControlTemplate& control : kMainButtons) {
            buttons.push_back(dialog.Button(control.id)->geometry());
        }

        ChooseInFileDialog(folder_.filePath(name), filter);
        QTest::keyClick(dialog.focusWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        const QString path = folder_.filePath(written);
        QCOMPARE(FileStart(path, signature.size()), signature);
        WorkingImage saved;
        QVERIFY(LoadImageFile(saved, path.toStdString()).Ok());
        QCOMPARE(saved.Width(), 40);
        QVERIFY(!std::filesystem::exists(kOutputFileName));

        const auto* tip = dialog.findChild<QLabel*>(QStringLiteral("savedTip"));
        QVERIFY(tip != nullptr && tip->isVisible());
        QCOMPARE(tip->text(), QStringLiteral("Saved as ") + path);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("1194 mM"));
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QCOMPARE(dialog.Button(kMainButtons[i].id)->geometry(), buttons[i]);
            QVERIFY(!tip->geometry().intersects(buttons[i]));
        }
        QFile::remove(path);
    }

    // Save says where 2.png went, for two seconds, in a tip beside the button; a failed Save says why.
    void SaveSaysWhereThePictureWent() {
        std::filesystem::remove(kOutputFileName);
        CBowmeterDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QString message;
        ReadMessageBox(message);
        QTest::mouseClick(dialog.Button(kIdSave), Qt::LeftButton);  // nothing loaded
        QCOMPARE(message, QStringLiteral("Cannot save 2.png in ") + QDir::currentPath() +
                              QStringLiteral(": nothing loaded yet"));
        const auto* tip = dialog.findChild<QLabel*>(QStringLiteral("savedTip"));
        QVERIFY(!tip->isVisible());

        testing::WriteWorkedExample(kInputFileName);
        QTest::mouseClick(dialog.Button(kIdLoad), Qt::LeftButton);
        QTest::mouseClick(dialog.Button(kIdSave), Qt::LeftButton);
        QVERIFY(std::filesystem::exists(kOutputFileName));
        QVERIFY(tip->isVisible());
        QCOMPARE(tip->text(),
                 QStringLiteral("Saved as ") + QDir::current().absoluteFilePath(QStringLiteral("2.png")));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Bowmeter"));
        QTest::qWait(1000);
        QVERIFY(tip->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!tip->isVisible(), 3000);
    }
};

BOWMETER_QTEST_MAIN(OpenSaveTest)
#include "open_save_test.moc"
