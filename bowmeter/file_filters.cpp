/*
 * Builds the filter strings of the file dialogs from the codec list, and reads a default extension
 * back out of such a string. Both directions rely on one form, a name followed by its patterns in
 * brackets.
 */
#include "bowmeter/file_filters.h"

#include <QRegularExpression>

#include "imagefiles/image_codecs.h"

namespace bowmeter {

namespace {

// "*.JPG;*.JPEG" as "*.jpg *.jpeg": the dialog matches names against the patterns, and lower case is
// how they are usually written.
QString PatternsOf(const ImageCodec& codec) {
    const QString patterns = QString::fromUtf8(codec.filenameExtension.data(),
                                               static_cast<qsizetype>(codec.filenameExtension.size()));
    // Empty parts are skipped, so a stray semicolon does not leave a double blank between
    // patterns.
    return patterns.toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

QString FilterOf(const ImageCodec& codec) {
    return QStringLiteral("%1 (%2)").arg(
        QString::fromUtf8(codec.formatName.data(), static_cast<qsizetype>(codec.formatName.size())),
        PatternsOf(codec));
}

}  // namespace

QStringList OpenFilters() {
    QStringList all;
    QStringList each;
    for (const ImageCodec& codec : ImageCodecList()) {
        all << PatternsOf(codec);
        each << FilterOf(codec);
    }
    return QStringList{QStringLiteral("Pictures (%1)").arg(all.join(QLatin1Char(' ')))} + each +
           QStringList{QStringLiteral("All files (*)")};
}

QStringList SaveFilters() {
    QStringList filters;
    for (const ImageCodec& codec : ImageCodecList()) {
        // PNG first: what Save writes.
        if (codec.formatName == "PNG") {
            // The other formats keep the order of the codec list.
            filters.prepend(FilterOf(codec));
        } else {
            filters << FilterOf(codec);
        }
    }
    return filters;
}

QString DefaultSuffixOf(const QString& filter) {
    // Captures from after the first "(*." up to a blank or the closing bracket: "JPEG (*.jpg
    // *.jpeg)" gives "jpg". "All files (*)" has no dot, so it does not match and gives an empty
    // string.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\(\\*\\.([^ )]+)")).match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace bowmeter
