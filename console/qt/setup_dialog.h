#pragma once
// The port's setup dialog: six lists to choose from, preselected from the settings it is
// given; OK gives the settings with the lists applied, Cancel leaves them as they were.
#include <QDialog>
#include <string>
#include <vector>

#include "port/port_list.h"
#include "port/port_settings.h"

class QComboBox;

class TComSetupFrm final : public QDialog {
    Q_OBJECT
public:
    // Each port's item is its name, the text that is stored; its description is the tool tip.
    TComSetupFrm(const PortSettings& settings, const std::vector<SerialPortInfo>& ports,
                 QWidget* parent = nullptr);

    // The settings given, with the six lists applied in the order port, baud rate, data bits,
    // stop bits, parity, flow control. A "Port" list with no selection gives an empty name.
    PortSettings ChosenSettings() const;

    // Named so that tests and the operator's tools can find them: "PortBox", "BaudRateBox",
    // "DataBitsBox", "StopBitsBox", "ParityBox", "FlowControlBox".
    QComboBox* PortBox;
    QComboBox* BaudRateBox;
    QComboBox* DataBitsBox;
    QComboBox* StopBitsBox;
    QComboBox* ParityBox;
    QComboBox* FlowControlBox;

private:
    PortSettings settings_;
};

// Shows the dialog modally; on OK the chosen settings replace `settings`.
void PortSetupDialog(PortSettings& settings, const std::vector<SerialPortInfo>& ports,
                     QWidget* parent);
