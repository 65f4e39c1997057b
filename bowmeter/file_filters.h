#pragma once
// The file dialogs' filters, from the codecs' list of file-name patterns: what Open offers to read and
// what Save As offers to write, one filter per format.

#include <QString>
#include <QStringList>

namespace bowmeter {

// "Pictures (*.bmp *.dib ... *.webp)", each format's own filter, then "All files (*)": the decoders go by
// a file's content, so any file may be tried.
QStringList OpenFilters();
// One filter per encoder, "PNG (*.png)" first, as Save picks the encoder by the extension.
QStringList SaveFilters();
// The extension (without its dot) that a name typed without one gets under the filter `filter`: its first
// pattern's, "png" for "PNG (*.png)".
QString DefaultSuffixOf(const QString& filter);

}  // namespace bowmeter
