#include "bowmeter/app_icon.h"

#include <QString>
#include <array>

namespace bowmeter {

QIcon AppIcon() {
    // PNG sizes rather than the SVG: Qt draws SVG icons only with its SVG module, which the program does
    // not need otherwise.
    static constexpr std::array kSizes{16, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int size : kSizes) {
        icon.addFile(QStringLiteral(":/icons/org.bowmeter.Bowmeter-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace bowmeter
