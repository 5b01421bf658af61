// A plug-in whose saved data must survive its own absence and its reader's failure: a purse of
// money in its cosave section "econPurse" (the amount as 8 bytes, little-endian).
//   Econ.Deposit(n)        adds n to the purse, returns the new balance
//   Econ.Balance()         the balance
//   Econ.FailReading(yes)  while true, the section's reader throws (after setting the purse to 0,
//                          as a reader that fails half-way might)

#include <HXZAModLoader/HXZAModLoader.h>

#include <cstdint>
#include <stdexcept>

namespace {

HXZAModLoader* loader = nullptr;
std::int64_t purse = 0;
bool failReading = false;

std::int64_t deposit(std::int64_t amount) {
    return purse += amount;
}

std::int64_t balance() {
    return purse;
}

void setFailReading(bool fail) {
    failReading = fail;
}

ByteVector writePurse() {
    ByteVector bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(purse) >> (8 * i)));
    }
    return bytes;
}

void readPurse(ByteVector bytes) {
    purse = 0;
    if (failReading) {
        throw std::runtime_error("the purse cannot be read");
    }
    for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
        purse |= static_cast<std::int64_t>(bytes[i]) << (8 * i);
    }
}

class EconPlugin final : public HXZAPlugin {
public:
    void onLoad() override {
        loader->registerSection("econPurse", &readPurse, &writePurse);
        hxza::registerNative(*loader, "Econ", "Deposit", &deposit);
        hxza::registerNative(*loader, "Econ", "Balance", &balance);
        hxza::registerNative(*loader, "Econ", "FailReading", &setFailReading);
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.name = "Econ";
        return info;
    }
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* modLoader) {
    loader = modLoader;
    static EconPlugin plugin;
    return &plugin;
}
