#pragma once
// The window's file-open dialog for the image: "*.bin" first, then "*.a90, *.hex"; a typed
// name of a file that does not exist is returned as well; the result is a full path.
#include <QWidget>

#include "image/image_file_dialog.h"

class TOpenDialog final : public ImageFileDialog {
public:
    explicit TOpenDialog(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> ChooseImageFile() override;

private:
    QWidget* parent_;
};
