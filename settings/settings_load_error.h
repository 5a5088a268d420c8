#pragma once
// A load of the stored settings that failed on one value. The window shows what() as every
// other failure of the port layer, "Failed to load settings"; the command line, which must not
// go on with a port nobody named, says where: the key, the value and what is wrong with it.
#include <string>
#include <utility>

#include "port/com_port_error.h"

class ESettingsLoad : public EComPort {
public:
    // `key` names the key as the operator finds it, `value` the value's name, `problem` what
    // is wrong with it ("is a REG_DWORD, not text").
    ESettingsLoad(std::string key, std::string value, std::string problem)
        : EComPort("Failed to load settings"),
          key_(std::move(key)),
          value_(std::move(value)),
          problem_(std::move(problem)) {}

    // The same failure in a key that lives somewhere the key's name does not say (a file).
    ESettingsLoad In(const std::string& where) const { return {where + " [" + key_ + "]", value_, problem_}; }
    // "<key>: the value "<name>" <problem>"
    std::string Detail() const { return key_ + ": the value \"" + value_ + "\" " + problem_; }

private:
    std::string key_;
    std::string value_;
    std::string problem_;
};
