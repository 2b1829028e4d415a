#include "sim/usb/gadget_tree.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/error.h"

namespace virlok {

namespace {

std::string hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// configfs takes an attribute in one write; its error only shows when the file is closed.
void writeAttribute(const std::filesystem::path& path, const std::string& value) {
    std::ofstream file(path);
    file << value << '\n';
    file.close();
    if (!file) {
        throw VirlokError(path.string() + ": " + std::strerror(errno));
    }
}

}  // namespace

const std::filesystem::path& gadgetRoot() {
    static const std::filesystem::path root = "/sys/kernel/config/usb_gadget";
    return root;
}

GadgetTree::GadgetTree(const std::string& name, const UsbIdentity& identity)
    : root_(gadgetRoot() / name), mountPoint_(std::filesystem::path("/run/virlok-usb") / name) {
    if (!std::filesystem::is_directory(gadgetRoot())) {
        throw VirlokError(gadgetRoot().string() + " is missing: no configfs or libcomposite");
    }
    try {
        makeDirectory(root_);
        writeAttribute(root_ / "idVendor", hex(identity.vendorId));
        writeAttribute(root_ / "idProduct", hex(identity.productId));
        writeAttribute(root_ / "bcdDevice", "0x0100");
        writeAttribute(root_ / "bcdUSB", "0x0200");
        const auto strings = root_ / "strings" / "0x409";
        makeDirectory(strings);
        writeAttribute(strings / "manufacturer", identity.manufacturer);
        writeAttribute(strings / "product", identity.product);
        writeAttribute(strings / "serialnumber", identity.serial);
        const auto config = root_ / "configs" / "c.1";
        makeDirectory(config);
        writeAttribute(config / "MaxPower", "100");
        const auto function = root_ / "functions" / ("ffs." + name);
        makeDirectory(function);
        std::filesystem::create_directory_symlink(function, config / function.filename());
        made_.push_back(config / function.filename());

        std::filesystem::create_directories(mountPoint_);
        if (::mount(name.c_str(), mountPoint_.c_str(), "functionfs", 0, nullptr) != 0) {
            throw VirlokError("mount functionfs " + name + ": " + std::strerror(errno));
        }
        mounted_ = true;
    } catch (const std::exception&) {
        remove();
        throw;
    }
}

GadgetTree::~GadgetTree() {
    remove();
}

std::filesystem::path GadgetTree::ep0Path() const {
    return mountPoint_ / "ep0";
}

void GadgetTree::bind(const std::string& controller) {
    writeAttribute(root_ / "UDC", controller);
}

void GadgetTree::unbind() {
    // An unbound gadget refuses the empty name; that is no failure here.
    std::ofstream(root_ / "UDC") << '\n';
}

void GadgetTree::makeDirectory(const std::filesystem::path& path) {
    // configfs makes the folders of a new group by itself; only those it did not are ours.
    if (std::filesystem::is_directory(path)) {
        return;
    }
    makeDirectory(path.parent_path());
    if (!std::filesystem::create_directory(path)) {
        throw VirlokError(path.string() + ": cannot be made");
    }
    made_.push_back(path);
}

void GadgetTree::remove() {
    if (!made_.empty()) {
        unbind();
    }
    if (mounted_) {
        ::umount(mountPoint_.c_str());
        mounted_ = false;
    }
    std::error_code ignored;
    std::filesystem::remove(mountPoint_, ignored);
    // configfs removes a group's attributes with it, never through unlink.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        std::filesystem::remove(*made, ignored);
    }
    made_.clear();
}

}  // namespace virlok
