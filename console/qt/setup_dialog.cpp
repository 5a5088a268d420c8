/*
 * Builds the modal port-setup dialog from the core's lists, one read-only drop-down per list
 * inside a "Settings" frame, and reports the index each one shows on OK. PortSetupDialog
 * constructs it, centres it on the parent's screen, runs it and reads Choice only when the dialog
 * was accepted.
 */
#include "console/qt/setup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// One object name per list, in the lists' order: Boxes[i] and BoxNames[i] both belong to lists[i].
constexpr std::array<const char*, SetupListCount> BoxNames = {"PortBox",     "BaudRateBox", "DataBitsBox",
                                                              "StopBitsBox", "ParityBox",   "FlowControlBox",
                                                              "ResetBox"};

QComboBox* AddList(QFormLayout* form, const char* objectName, const SetupList& list) {
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    box->setEditable(false);
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        box->addItem(QString::fromStdString(list.items[i]));
        // There may be fewer tips than items, and a tip may be empty; such items simply get no
        // tool tip.
        if (i < list.tips.size() && !list.tips[i].empty())
            box->setItemData(static_cast<int>(i), QString::fromStdString(list.tips[i]), Qt::ToolTipRole);
    }
    // A selected value of -1 leaves the box with no current item, which Choice then reports as -1.
    box->setCurrentIndex(list.selected);
    form->addRow(QString::fromStdString(list.label), box);
    return box;
}

}  // namespace

TComSetupFrm::TComSetupFrm(const SetupLists& lists, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Setup");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* frame = new QGroupBox(" Settings ");
    auto* form = new QFormLayout(frame);
    for (std::size_t i = 0; i < SetupListCount; ++i) Boxes[i] = AddList(form, BoxNames[i], lists[i]);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(buttons);
    // The dialog takes its layout's size hint and cannot be resized by the operator.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

SetupChoice TComSetupFrm::Choice() const {
    SetupChoice choice{};
    for (std::size_t i = 0; i < SetupListCount; ++i) choice[i] = Boxes[i]->currentIndex();
    return choice;
}

std::optional<SetupChoice> PortSetupDialog(const SetupLists& lists, QWidget* parent) {
    TComSetupFrm dialog(lists, parent);
    // Centred on the screen rather than on the window.
    if (parent != nullptr && parent->screen() != nullptr) {
        // Before exec the dialog has not been laid out yet, so adjustSize gives frameGeometry its
        // real size for the centring.
        dialog.adjustSize();
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(parent->screen()->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    // Cancel and the close box both end in rejection.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Choice();
}
