#pragma once
// The port's setup dialog, TComSetupFrm: the core's six lists as drop-down lists to choose
// from, each showing the item the core preselected. It gives back which item each list shows
// when OK is pressed; what that means for the settings is the core's.
#include <QDialog>
#include <array>
#include <optional>

#include "console/console_face.h"

class QComboBox;

class TComSetupFrm final : public QDialog {
    Q_OBJECT
public:
    // A list's tips, where given, are its items' tool tips (the ports' descriptions).
    explicit TComSetupFrm(const SetupLists& lists, QWidget* parent = nullptr);

    // The item each list shows; -1 where a list shows none.
    SetupChoice Choice() const;

    // The lists, named so that tests and the operator's tools can find them: "PortBox",
    // "BaudRateBox", "DataBitsBox", "StopBitsBox", "ParityBox", "FlowControlBox".
    std::array<QComboBox*, SetupListCount> Boxes{};
};

// Shows the dialog modally, centred on the screen; the choice on OK, nothing on Cancel or close.
std::optional<SetupChoice> PortSetupDialog(const SetupLists& lists, QWidget* parent);
