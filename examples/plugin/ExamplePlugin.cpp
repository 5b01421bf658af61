// An example plug-in: adds the script function Example.Greet(name), which returns a greeting and
// counts it, keeps the count and the last name greeted in its own cosave section so that they go
// with each save, and logs what it does.
//
// Drop ExamplePlugin.dll into <game>/<resource dir>/plugins.

#include <HXZAModLoader/HXZAModLoader.h>

#include <cstdint>
#include <string>

namespace {

const hxza::Logger logger("Example"); // lines start with "[Example] "

class Greeter {
public:
    // Example.Greet(name). Left out (Example.Greet()), it greets the last name again; null or ""
    // greets a stranger. A member function: registerNative binds it with its object.
    std::string greet(const hxza::Optional<std::string>& name) {
        if (!name.missing()) {
            lastName_ = name.value_or("");
        }
        ++greetings_;
        std::string greeting =
            hxza::formatText("Hello, {}! (greeting {})", lastName_.empty() ? "stranger" : lastName_, greetings_);
        logger.info("{}", greeting);
        return greeting;
    }

    // The cosave section's version 2: the count, then the last name. Version 1, the count alone,
    // is what the plug-in's first release saved; its reader stays for the saves made then.
    ByteVector save() const {
        hxza::ByteWriter out;
        out.write(greetings_).write(lastName_);
        return out.take();
    }

    void readVersion2(hxza::SectionBytes bytes) {
        hxza::ByteReader in(bytes);
        const auto greetings = in.read<std::uint32_t>(); // throws, and leaves the state alone, if cut short
        std::string lastName = in.read<std::string>();
        greetings_ = greetings;
        lastName_ = std::move(lastName);
    }

    void readVersion1(hxza::SectionBytes bytes) {
        greetings_ = hxza::ByteReader(bytes).read<std::uint32_t>();
        lastName_.clear();
    }

    // A new game, or a save from before the plug-in was installed.
    void reset() {
        greetings_ = 0;
        lastName_.clear();
    }

    std::uint32_t greetings() const { return greetings_; }

private:
    std::uint32_t greetings_ = 0;
    std::string lastName_;
};

class ExamplePlugin final : public HXZAPlugin {
public:
    explicit ExamplePlugin(HXZAModLoader& loader) : loader_(loader) {}

    void onLoad() override {
        hxza::registerNative(loader_, "Example", "Greet", &Greeter::greet, &greeter_);
        hxza::registerVersionedSection(loader_, {
            .name = "exampleGreetings",
            .version = 2,
            .write = [this] { return greeter_.save(); },
            .readers = {{1, [this](hxza::SectionBytes bytes) { greeter_.readVersion1(bytes); }},
                        {2, [this](hxza::SectionBytes bytes) { greeter_.readVersion2(bytes); }}},
            .nothingSaved = [this] { greeter_.reset(); },
        });
        hxza::onLoaded(&afterLoad, this);
        logger.info("ready: try Example.Greet(\"you\") in a script.");
    }

    PluginInfo getInfo() override {
        PluginInfo info;
        info.major = 1;
        info.minor = 1;
        info.patch = 0;
        info.name = "Example";
        return info;
    }

private:
    static void afterLoad(void* context) {
        logger.info("{} greetings so far in this game", static_cast<ExamplePlugin*>(context)->greeter_.greetings());
    }

    HXZAModLoader& loader_;
    Greeter greeter_;
};

} // namespace

HXZA_PLUGIN_ENTRY HXZAPlugin* getPlugin(HXZAModLoader* loader) {
    static ExamplePlugin plugin(*loader);
    return &plugin;
}
