#include "console/setup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "port/net_port_name.h"
#include "settings/setting_texts.h"

namespace {

QComboBox* AddList(QFormLayout* form, const char* label, const char* objectName,
                   const QStringList& items, const std::string& current) {
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    box->setEditable(false);
    box->addItems(items);
    // Found without regard to letter case; a setting that is not among the items selects nothing.
    box->setCurrentIndex(box->findText(QString::fromStdString(current), Qt::MatchFixedString));
    form->addRow(QString::fromLatin1(label), box);
    return box;
}

QStringList ToStringList(std::span<const char* const> texts) {
    QStringList list;
    for (const char* text : texts) list << QString::fromLatin1(text);
    return list;
}

std::string ListText(const QComboBox* box) { return box->currentText().toStdString(); }

}  // namespace

TComSetupFrm::TComSetupFrm(const PortSettings& settings, const std::vector<SerialPortInfo>& systemPorts,
                           QWidget* parent)
    : QDialog(parent), settings_(settings) {
    // A port on a serial server is in no list the system keeps: the stored one comes first,
    // selected, so OK keeps it.
    std::vector<SerialPortInfo> ports = systemPorts;
    if (IsNetPortName(settings.Port)) ports.insert(ports.begin(), {settings.Port, "network serial server"});
    setWindowTitle("Setup");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    QStringList portItems;
    for (const auto& port : ports) portItems << QString::fromStdString(port.name);

    auto* frame = new QGroupBox(" Settings ");
    auto* form = new QFormLayout(frame);
    PortBox = AddList(form, "Port", "PortBox", portItems, settings.Port);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (!ports[i].description.empty())
            PortBox->setItemData(static_cast<int>(i), QString::fromStdString(ports[i].description), Qt::ToolTipRole);
    }
    BaudRateBox = AddList(form, "Baud rate", "BaudRateBox", ToStringList(BaudRateTexts()),
                          BaudRateText(settings.BaudRate));
    DataBitsBox = AddList(form, "Data bits", "DataBitsBox", ToStringList(DataBitsTexts()),
                          DataBitsText(settings.DataBits));
    StopBitsBox = AddList(form, "Stop bits", "StopBitsBox", ToStringList(StopBitsTexts()),
                          StopBitsText(settings.StopBits));
    ParityBox = AddList(form, "Parity", "ParityBox", ToStringList(ParityTexts()),
                        ParityText(settings.Parity.Bits));
    FlowControlBox = AddList(form, "Flow control", "FlowControlBox", ToStringList(FlowControlTexts()),
                             FlowControlSummary(settings.FlowControl));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

PortSettings TComSetupFrm::ChosenSettings() const {
    PortSettings chosen = settings_;
    chosen.Port = PortBox->currentIndex() < 0 ? std::string() : ListText(PortBox);
    chosen.BaudRate = MatchBaudRate(ListText(BaudRateBox));
    chosen.DataBits = MatchDataBits(ListText(DataBitsBox));
    chosen.StopBits = MatchStopBits(ListText(StopBitsBox));
    chosen.Parity.Bits = MatchParity(ListText(ParityBox));
    ApplyFlowControlText(chosen.FlowControl, ListText(FlowControlBox));
    return chosen;
}

void PortSetupDialog(PortSettings& settings, const std::vector<SerialPortInfo>& ports,
                     QWidget* parent) {
    TComSetupFrm dialog(settings, ports, parent);
    // Centred on the screen rather than on the window.
    if (parent != nullptr && parent->screen() != nullptr) {
        dialog.adjustSize();
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(parent->screen()->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    if (dialog.exec() == QDialog::Accepted) settings = dialog.ChosenSettings();
}
