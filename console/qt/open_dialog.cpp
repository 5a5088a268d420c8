#include "console/qt/open_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <utility>

std::optional<std::string> TOpenDialog::ChooseImageFile() {
    // A new dialog each time, so no earlier choice is offered again.
    QFileDialog dialog(parent_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({"*.bin (*.bin)", "*.a90, *.hex (*.a90 *.hex)",
                           "*.elf, *.srec, *.s19, *.s28, *.s37, *.mot (*.elf *.srec *.s19 *.s28 *.s37 *.mot)"});
    dialog.selectNameFilter("*.bin (*.bin)");
    dialog.setOption(QFileDialog::HideNameFilterDetails);  // the entries read as their patterns
    dialog.setSizeGripEnabled(true);
    // The installed command starts the window in the converter's folder and names the folder
    // the operator gave the command in. That takes the place of the current folder: only the
    // first dialog opens there, later ones where the operator left the last one.
    if (std::exchange(firstShow_, false)) {
        if (const QString folder = qEnvironmentVariable(ImageDirVariable); !folder.isEmpty())
            dialog.setDirectory(folder);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toStdString();
}
