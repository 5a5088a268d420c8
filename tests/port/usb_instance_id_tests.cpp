/*
 * Checks ParseUsbInstanceId against instance IDs in the plain USB form and the FTDIBUS form, and
 * against IDs it must reject. Accepted IDs give a lowercase "vendor:product" pair and a serial.
 * The serial is empty where that part contains '&'. In the FTDIBUS form it is the text after the
 * second '+' minus its last character, so A50285BIA becomes A50285BI.
 */
#include <gtest/gtest.h>

#include "port/usb_instance_id.h"

TEST(UsbInstanceId, ReadsTheUsbAndFtdiFormsOnly) {
    const struct {
        const char* id;
        bool usb;
        const char* vendorProduct;
        const char* serial;
    } cases[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", true, "0403:6001", "A50285BI"},
        {"usb\\vid_10C4&pid_EA60\\0001", true, "10c4:ea60", "0001"},
        // No serial number in the device: the last part is Windows' own.
        {"USB\\VID_1A86&PID_7523\\5&2F3C1B9A&0&2", true, "1a86:7523", ""},
        {"USB\\VID_2341&PID_8036&MI_00\\6&2A3B&0&0000", true, "2341:8036", ""},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", true, "0403:6001", "A50285BI"},
        {"FTDIBUS\\VID_0403+PID_6010+FT4ZX9B1B\\0000", true, "0403:6010", "FT4ZX9B1"},
        {"FTDIBUS\\VID_0403+PID_6001+7&1D5C&0&2\\0000", true, "0403:6001", ""},
        // Not a USB adapter, or not an instance ID at all.
        {"ACPI\\PNP0501\\1", false, "", ""},
        {"USB\\ROOT_HUB30\\4&1B2C3D&0&0", false, "", ""},
        {"USB\\VID_0403&PID_60\\A50285BI", false, "", ""},
        {"USB\\VID_04G3&PID_6001\\A50285BI", false, "", ""},
        {"USB\\VID_0403&PID_6001", false, "", ""},
        {"USB\\VID_0403&PID_6001\\A\\B", false, "", ""},
        {"FTDIBUS\\VID_0403+PID_6001+A+B\\0000", false, "", ""},
        {"", false, "", ""},
        {"COM5", false, "", ""},
    };
    // Rejections cover a three-digit product, a non-hex digit, a missing or extra backslash part
    // and an extra '+'. The first wrong acceptance ends the test.
    for (const auto& c : cases) {
        const std::optional<UsbInstance> usb = ParseUsbInstanceId(c.id);
        ASSERT_EQ(usb.has_value(), c.usb) << c.id;
        if (!usb) continue;
        EXPECT_EQ(usb->vendorProduct, c.vendorProduct) << c.id;
        EXPECT_EQ(usb->serial, c.serial) << c.id;
    }
}
