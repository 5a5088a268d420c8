#include "console/open_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

std::optional<std::string> TOpenDialog::ChooseImageFile() {
    // A new dialog each time, so no earlier choice is offered again.
    QFileDialog dialog(parent_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({"*.bin (*.bin)", "*.a90, *.hex (*.a90 *.hex)"});
    dialog.selectNameFilter("*.bin (*.bin)");
    dialog.setOption(QFileDialog::HideNameFilterDetails);  // the entries read "*.bin" and "*.a90, *.hex"
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toStdString();
}
