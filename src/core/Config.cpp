#include "core/Config.h"

namespace hxza::config {

toml::table parseFile(std::string_view path) {
    try {
        return toml::parse_file(path);
    } catch (const toml::parse_error&) {
        // toml++ reports a missing or unopenable file as a parse error too. No log exists yet
        // at this point of start-up, and defaults are a working configuration.
        return {};
    }
}

const toml::node* find(const toml::table& config, std::string_view table, std::string_view key) {
    const toml::table* section = config.get_as<toml::table>(table);
    return section ? section->get(key) : nullptr;
}

bool steamDeckFix(const toml::table& config, std::string_view userName) {
    return read(config, Setting<bool>{steamDeckFixTable, steamDeckFixKey, userName == "steamuser"});
}

const toml::array* readArray(const toml::table& config, std::string_view table, std::string_view key) {
    const toml::node* node = find(config, table, key);
    return node ? node->as_array() : nullptr;
}

} // namespace hxza::config
