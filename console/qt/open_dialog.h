#pragma once
// The window's file-open dialog for the image: "*.bin" first, then "*.a90, *.hex", then
// "*.elf, *.srec, *.s19, *.s28, *.s37, *.mot"; a typed name of a file that does not exist
// is returned as well; the result is a full path. It first opens in the folder named by
// M256PROG_IMAGE_DIR when that is set, else in the current one, and later where the
// operator left the previous dialog.
#include <QWidget>

#include "image/image_file_dialog.h"

inline constexpr const char* ImageDirVariable = "M256PROG_IMAGE_DIR";

class TOpenDialog final : public ImageFileDialog {
public:
    explicit TOpenDialog(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> ChooseImageFile() override;

private:
    QWidget* parent_;
    bool firstShow_ = true;
};
