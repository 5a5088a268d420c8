/*
 * Shows each core error as a blocking modal box with the critical icon and a single OK button,
 * captioned with the running program's file name.
 */
#include "console/qt/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

void MessageBoxPresenter::ShowErrorBox(const std::string& text, const std::string& advice) {
    const QString title = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QMessageBox box(QMessageBox::Critical, title, QString::fromStdString(text), QMessageBox::Ok);
    if (!advice.empty()) box.setInformativeText(QString::fromStdString(advice));
    box.exec();
}
