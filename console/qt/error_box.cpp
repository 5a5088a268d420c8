#include "console/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

namespace {

QString BoxTitle() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

}  // namespace

void MessageBoxPresenter::ShowError(const std::string& text) {
    QMessageBox::critical(nullptr, BoxTitle(), QString::fromStdString(ErrorBoxText(text)));
}

void MessageBoxPresenter::ShowAdvisedError(const std::string& text, const std::string& advice) {
    QMessageBox box(QMessageBox::Critical, BoxTitle(), QString::fromStdString(ErrorBoxText(text)), QMessageBox::Ok);
    box.setInformativeText(QString::fromStdString(advice));
    box.exec();
}

void RunGuarded(ErrorPresenter& errors, const std::function<void()>& handler) noexcept {
    try {
        try {
            handler();
        } catch (const std::exception& e) {
            errors.ShowError(e.what());
        } catch (...) {
            errors.ShowError("Unknown exception");
        }
    } catch (...) {
        // Showing the box itself failed (no memory): nothing is left to tell the operator with.
    }
}
