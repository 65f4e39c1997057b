#pragma once
// The About box, built from template 100: the icon, the name and version, a one-line notice and OK.

#include <QDialog>

namespace bowmeter {

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace bowmeter
