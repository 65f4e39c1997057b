// Dialog units to pixels: the rounding of the base units and of each edge.

#include <QFontInfo>

#include "bowmeter/dialog_units.h"
#include "tests/bowmeter/qt_test_main.h"

using bowmeter::DialogBaseUnits;
using bowmeter::DluRect;

// Checks the arithmetic that turns dialog units into pixels, from the rounding helper up to whole
// rectangles, and then the font that base units are measured from. Three tests are driven by
// tables: Qt Test runs a slot once for each row added by the slot of the same name ending in
// _data, and QFETCH reads the columns by name. The declaration here lets a DluRect travel through
// such a column.
Q_DECLARE_METATYPE(DluRect)

class DialogUnitsTest : public QObject {
    Q_OBJECT

  private slots:
    static void MulDivRoundsHalvesAwayFromZero_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << 8 << 6 << 4 << 12;
        QTest::newRow("below half rounds down") << 1 << 5 << 4 << 1;  // 1.25
        QTest::newRow("half rounds up") << 1 << 6 << 4 << 2;          // 1.5
        QTest::newRow("above half rounds up") << 3 << 5 << 4 << 4;    // 3.75
        // -1 * 6 / 4 is -1.5; adding half the divisor and truncating, which works for positive
        // values, would give -1.
        QTest::newRow("negative half away from zero") << -1 << 6 << 4 << -2;
        // The product 6,000,000,000 does not fit in 32 bits although the quotient does, so a
        // multiplication done in int would fail here.
        QTest::newRow("no overflow in the product") << 2'000'000'000 << 3 << 4 << 1'500'000'000;
    }
    static void MulDivRoundsHalvesAwayFromZero() {
        QFETCH(int, value);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(int, expected);
        QCOMPARE(bowmeter::MulDivRounded(value, numerator, denominator), expected);
    }

    static void BaseUnitsAreTheRoundedLetterAverage_data() {
        QTest::addColumn<int>("letterWidthSum");
        QTest::addColumn<int>("averageWidth");
        // The expected averages fit a sum over 52 letters: 338 / 52 is exactly 6.5 and goes up to
        // 7.
        QTest::newRow("just under 6") << 311 << 6;  // 5.98
        QTest::newRow("6.49 stays 6") << 337 << 6;
        QTest::newRow("6.5 becomes 7") << 338 << 7;
        QTest::newRow("exact 7") << 364 << 7;
    }
    static void BaseUnitsAreTheRoundedLetterAverage() {
        QFETCH(int, letterWidthSum);
        QFETCH(int, averageWidth);
        const DialogBaseUnits units = bowmeter::BaseUnitsFromLetterWidths(letterWidthSum, 13);
        QCOMPARE(units.x, averageWidth);
        QCOMPARE(units.y, 13);
    }

    // Values worked by hand: x * baseX / 4 and y * baseY / 8 for each edge, rounded to the nearest pixel.
    static void EachEdgeIsRoundedOnItsOwn_data() {
        QTest::addColumn<int>("baseX");
        QTest::addColumn<int>("baseY");
        QTest::addColumn<DluRect>("dlu");
        QTest::addColumn<QRect>("pixels");
        // Left 1152, top 3.25 -> 3, right 1209, bottom 29.25 -> 29.
        QTest::newRow("Load button at 6 x 13")
            << 6 << 13 << DluRect{768, 2, 38, 16} << QRect(1152, 3, 57, 26);
        // Top 37 * 13 / 8 = 60.125 -> 60, bottom 53 * 13 / 8 = 86.125 -> 86.
        QTest::newRow("Process button at 6 x 13")
            << 6 << 13 << DluRect{768, 37, 38, 16} << QRect(1152, 60, 57, 26);
        // Left 768 * 7 / 4 = 1344, right 806 * 7 / 4 = 1410.5 -> 1411; top 20 * 15 / 8 = 37.5 -> 38,
        // bottom 36 * 15 / 8 = 67.5 -> 68.
        QTest::newRow("Grey button at 7 x 15, halves")
            << 7 << 15 << DluRect{768, 20, 38, 16} << QRect(1344, 38, 67, 30);
        // 817 * 6 / 4 = 1225.5 -> 1226; 492 * 13 / 8 = 799.5 -> 800.
        QTest::newRow("main window at 6 x 13")
            << 6 << 13 << DluRect{0, 0, 817, 492} << QRect(0, 0, 1226, 800);
    }
    static void EachEdgeIsRoundedOnItsOwn() {
        QFETCH(int, baseX);
        QFETCH(int, baseY);
        QFETCH(DluRect, dlu);
        QFETCH(QRect, pixels);
        QCOMPARE(bowmeter::MapDialogRect(dlu, {baseX, baseY}), pixels);
    }

    // Neighbouring items that share an edge in dialog units share it in pixels, whatever the rounding.
    static void SharedEdgesStayShared() {
        // With odd base units, x * base / 4 and x * base / 8 pass through every remainder as x
        // runs, exact halves included.
        for (const DialogBaseUnits units :
             {DialogBaseUnits{5, 11}, DialogBaseUnits{7, 15}, DialogBaseUnits{9, 19}}) {
            for (int x = 0; x < 40; ++x) {
                // At 7 x 15 with x = 2, the left edge 3.5 becomes 4 and the right edge 26.25
                // becomes 26, a width of 22. Rounding the width 22.75 on its own would give 23 and
                // overlap the neighbour by a pixel.
                const QRect left = bowmeter::MapDialogRect({x, x, 13, 7}, units);
                const QRect right = bowmeter::MapDialogRect({x + 13, x + 7, 5, 3}, units);
                // x() + width() is the shared edge itself; QRect::right() is one less.
                QCOMPARE(left.x() + left.width(), right.x());
                QCOMPARE(left.y() + left.height(), right.y());
            }
        }
    }

    // The dialog font is 8 points with a whole-pixel em, of the DejaVu family when it is installed.
    static void DialogFontIsEightPoints() {
        const QFont font = bowmeter::DialogFont();
        const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
        // At 96 dots per inch this is 8 * 96 / 72 = 10.67, so 11 pixels.
        QCOMPARE(font.pixelSize(), qRound(8 * qRound(dpi) / 72.0));
        // QFontInfo describes the font really matched, which may not be the family asked for.
        const QFontInfo info(font);
        QVERIFY2(!info.fixedPitch(), qPrintable(info.family()));
        const DialogBaseUnits units = bowmeter::MeasureBaseUnits(font);
        qInfo("dialog font %s %dpx: base units %d x %d", qPrintable(info.family()), font.pixelSize(), units.x,
              units.y);
        QVERIFY(units.x > 0 && units.y >= font.pixelSize());
    }
};

BOWMETER_QTEST_MAIN(DialogUnitsTest)
#include "dialog_units_test.moc"
