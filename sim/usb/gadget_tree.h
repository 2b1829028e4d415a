#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace virlok {

// What the host reads of a USB device before any driver binds: identifiers and strings.
struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
};

// A configfs USB gadget with one FunctionFS function, named `name` in configfs and mounted at
// /run/virlok-usb/<name>. Its user-space side (ep0) belongs to whoever opens ep0Path(); the
// gadget shows on the host only while it is bound to a device controller. Unbinds and removes
// everything it made when destroyed, which needs ep0 closed by then.
class GadgetTree {
public:
    // Throws VirlokError when configfs or FunctionFS cannot be had; nothing is left behind.
    GadgetTree(const std::string& name, const UsbIdentity& identity);
    ~GadgetTree();
    GadgetTree(const GadgetTree&) = delete;
    GadgetTree& operator=(const GadgetTree&) = delete;

    std::filesystem::path ep0Path() const;
    // `controller` is a device controller's name (dummy_udc.0); throws VirlokError when the
    // kernel refuses it. Unbinding is the soft disconnect: the host sees the device go.
    void bind(const std::string& controller);
    void unbind();

private:
    void makeDirectory(const std::filesystem::path& path);
    void remove();

    std::filesystem::path root_;
    std::filesystem::path mountPoint_;
    // Directories and links in the order they were made; removed the other way round.
    std::vector<std::filesystem::path> made_;
    bool mounted_ = false;
};

// The configfs folder of USB gadgets, where configfs is mounted in the usual place.
const std::filesystem::path& gadgetRoot();

}  // namespace virlok
