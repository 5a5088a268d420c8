#include "console/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

void MessageBoxPresenter::ShowError(const std::string& text) {
    const QString title = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QMessageBox::critical(nullptr, title, QString::fromStdString(ErrorBoxText(text)));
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
