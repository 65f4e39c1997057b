/*
 * Builds a fixed-size dialog in its constructor by scaling template rectangles to pixels with
 * units measured from the dialog's font. Each label and button is a child of the dialog, which
 * deletes it.
 */
#include "bowmeter/about_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "bowmeter/app_icon.h"
#include "bowmeter/dialog_templates.h"
#include "bowmeter/program_version.h"

namespace bowmeter {

// CustomizeWindowHint drops the default decorations, so the title bar gets just the hints listed
// here.
CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setProperty(kResourceIdProperty, kAboutDialogId);
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    setFont(DialogFont());
    // Measured after setFont, since every rectangle below is scaled by these units; another font
    // set later would leave the layout at the old scale.
    const DialogBaseUnits units = MeasureBaseUnits(font());
    setFixedSize(MapDialogSize(kAboutDialogWidth, kAboutDialogHeight, units));

    auto* icon = new QLabel(this);
    icon->setProperty(kResourceIdProperty, kAppIconId);
    icon->setGeometry(MapDialogRect(kAboutIconRect, units));
    // A static icon shows the icon at its own size from the icon's top-left corner, not stretched to fit.
    const QSize iconSize = icon->size();
    // The shorter side decides, so a 40 x 30 label gets the 16 pixel icon and a 32 x 32 one the 32
    // pixel icon.
    const int side = std::min(iconSize.width(), iconSize.height()) >= 32 ? 32 : 16;
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setPixmap(AppIcon().pixmap(QSize(side, side), devicePixelRatio()));

    // The version as --version gives it.
    auto* version = new QLabel(QStringLiteral("%1%2").arg(QString::fromUtf8(kAboutVersionLine.text),
                                                          QString::fromUtf8(kProgramVersion)),
                               this);
    // Keeps Qt from guessing at rich text, so markup characters show as they are.
    version->setTextFormat(Qt::PlainText);
    version->setGeometry(MapDialogRect(kAboutVersionLine.rect, units));
    version->setToolTip(QStringLiteral("Version %1").arg(QString::fromUtf8(kProgramVersion)));

    auto* notice = new QLabel(QString::fromUtf8(kAboutNoticeLine.text), this);
    notice->setTextFormat(Qt::PlainText);
    notice->setGeometry(MapDialogRect(kAboutNoticeLine.rect, units));

    auto* ok = new QPushButton(QString::fromUtf8(kAboutOkButton.text), this);
    ok->setProperty(kResourceIdProperty, kAboutOkButton.id);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(MapDialogRect(kAboutOkButton.rect, units));
    ok->setDefault(true);
    ok->setFocus();
    // OK ends exec() with Accepted; Escape or the close button gives Rejected.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace bowmeter
