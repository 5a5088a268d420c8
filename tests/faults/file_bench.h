#pragma once
// The real window on the fake port (a device that writes every block), with StartDir in a
// scratch folder so that a test can put its own program there as the converter.
#include <sys/syscall.h>
#include <linux/capability.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/console/window_bench.h"

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A window whose StartDir is the bench's folder; the settings name the fake port.
struct FileBench : WindowBench {
    QString savedCurrent = QDir::currentPath();

    FileBench() {
        WriteTextFile(SettingsPath(), "[HKEY_LOCAL_MACHINE\\Software\\Pelvorinth\\ComPort1]\n\"Port\"=\"ttyFAKE0\"\n");
        QDir::setCurrent(folder.path());
    }
    ~FileBench() { QDir::setCurrent(savedCurrent); }

    std::string Path(const char* name) const { return folder.filePath(name).toStdString(); }
    // A shell script as StartDir's hex2bin.exe: $1 is the source, $2 the target.
    void PutConverter(const std::string& body) const {
        const std::string path = Path("hex2bin.exe");
        std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body << "\n";
        QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Connects and gives one Program command; the dialog answers `chosen`.
    void Program(const std::string& chosen) {
        dialog.answers.push_back(chosen);
        Click(window->Button1);
        Click(window->Button3);
    }
};

// Takes the file-permission override from this thread while it lives, so that root meets
// file permissions as any user does (a user without root meets them anyway).
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};
