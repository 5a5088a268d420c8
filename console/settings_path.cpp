#include "console/settings_path.h"

#include <QStandardPaths>

std::string DefaultSettingsPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (folder + "/Pelvorinth/ComPort1.reg").toStdString();
}
