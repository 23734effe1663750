// "Kavonet.ConfigLocator": the engine's configuration locator, which tells a
// configuration window which drivers are installed, which devices each has
// and what each device reports (model, analogue inputs, address, interrupt
// and DMA channel). It answers from the simulated catalogue as the engine
// sees it now (built in, or engine.ini), and lists "FindDrv", the name under
// which OpenKavonet opens the default driver, beside the catalogue's drivers.
//
// Members, called late-bound by name (case-blind); the first argument of
// each is the product key "Brevik\Kavonet", and any other key gives no
// object:
//   DriverGroupInfo(product)                 collection of {Key, value}:
//                                            driver key and display name
//   DriverInfo(product, driver)              {Key, Count, Item(i)}: the key the
//                                            driver opens under and its devices
//                                            {Key "Device<n>"}; no object for a
//                                            driver not installed
//   ParmInfo(product, driver, device, name)  {value} for "Model",
//                                            "AI.Channels", "Address",
//                                            "AI.IRQ.1", "AI.DMA.1"; no
//                                            object otherwise
// Collections answer Count and Item(1..Count); Item outside that range is
// error 9 (subscript out of range). This file also holds the module's
// registration and object factory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/module_entry.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/variant.h"

namespace zembra::engine {
namespace {

namespace zp = platform;

constexpr zp::Guid kLocatorClassId = zp::Guid::FromString("{6B3C0A10-2F41-4C57-9E0D-5A1E4B7C0D01}");
constexpr const char* kLocatorProgId = "Kavonet.ConfigLocator";
constexpr std::string_view kProductKey = "Brevik\\Kavonet";
constexpr std::string_view kDevicePrefix = "Device";

constexpr zp::DispId kIdKey = 1;
constexpr zp::DispId kIdValue = 2;
constexpr zp::DispId kIdCount = 3;
constexpr zp::DispId kIdItem = 0; // the default member
constexpr zp::DispId kIdDriverGroupInfo = 10;
constexpr zp::DispId kIdDriverInfo = 11;
constexpr zp::DispId kIdParmInfo = 12;

struct Member {
    std::string_view name;
    zp::DispId id;
};

// An object of the locator: a few named members, found case-blind.
class LocatorObject : public zp::DispatchObject {
public:
    std::optional<zp::DispId> GetIdOfName(std::string_view name) const override {
        for (const Member& m : m_members)
            if (zp::ascii::EqualNoCase(m.name, name)) return m.id;
        return std::nullopt;
    }

protected:
    void Name(std::string_view name, zp::DispId id) { m_members.push_back({name, id}); }

    // An argument as text (ByRef followed); 13 for one that is no text.
    static std::string TextArg(zp::DispatchObject::Args args, std::size_t i) {
        if (i >= args.size()) throw zp::AutomationError::FromNumber(450); // wrong number of arguments
        return args[i].ToString();
    }

private:
    std::vector<Member> m_members;
};

// {Key, value}: one installed driver, one device (value empty), or one
// parameter (Key empty).
class LocatorEntry final : public LocatorObject {
public:
    LocatorEntry(std::string key, zp::Variant value) : m_key(std::move(key)), m_value(std::move(value)) {
        Name("Key", kIdKey);
        Name("value", kIdValue);
        BindProperty(
            kIdKey, [this] { return m_key; }, nullptr);
        BindProperty(
            kIdValue, [this] { return m_value; }, nullptr);
    }

private:
    std::string m_key;
    zp::Variant m_value;
};

// A collection with an optional Key of its own.
class Collection final : public LocatorObject {
public:
    Collection(std::string key, std::vector<std::shared_ptr<zp::Dispatch>> items)
        : m_key(std::move(key)), m_items(std::move(items)) {
        Name("Key", kIdKey);
        Name("Count", kIdCount);
        Name("Item", kIdItem);
        BindProperty(
            kIdKey, [this] { return m_key; }, nullptr);
        BindProperty(
            kIdCount, [this] { return static_cast<std::int32_t>(m_items.size()); }, nullptr);
        auto item = [this](zp::DispatchObject::Args args) -> zp::Variant {
            if (args.size() != 1) throw zp::AutomationError::FromNumber(450);
            const std::int32_t i = args[0].To<std::int32_t>();
            if (i < 1 || static_cast<std::size_t>(i) > m_items.size())
                throw zp::AutomationError::FromNumber(9); // subscript out of range
            return zp::Variant(m_items[static_cast<std::size_t>(i - 1)]);
        };
        BindGet(kIdItem, item);
        BindMethod(kIdItem, item);
    }

private:
    std::string m_key;
    std::vector<std::shared_ptr<zp::Dispatch>> m_items;
};

// The driver of the catalogue a key names (its name or file, case-blind;
// "FindDrv" the default driver), or null.
const DriverSpec* FindDriver(const Catalogue& catalogue, std::string_view key) {
    if (catalogue.drivers.empty()) return nullptr;
    if (zp::ascii::EqualNoCase(key, kFindDriverName)) return &catalogue.drivers.front();
    for (const DriverSpec& d : catalogue.drivers)
        if (zp::ascii::EqualNoCase(d.name, key) || zp::ascii::EqualNoCase(d.file, key)) return &d;
    return nullptr;
}

// The device a key "Device<n>" names (n in decimal, no sign), or null.
const DeviceSpec* FindDevice(const DriverSpec& driver, std::string_view key) {
    if (key.size() <= kDevicePrefix.size() || key.size() > kDevicePrefix.size() + 4 ||
        !zp::ascii::EqualNoCase(key.substr(0, kDevicePrefix.size()), kDevicePrefix))
        return nullptr;
    std::size_t n = 0;
    for (char c : key.substr(kDevicePrefix.size())) {
        if (c < '0' || c > '9') return nullptr;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n < driver.devices.size() ? &driver.devices[n] : nullptr;
}

zp::Variant NoObject() { return zp::Variant(std::shared_ptr<zp::Dispatch>{}); }

class ConfigLocator final : public LocatorObject {
public:
    ConfigLocator() {
        Name("DriverGroupInfo", kIdDriverGroupInfo);
        Name("DriverInfo", kIdDriverInfo);
        Name("ParmInfo", kIdParmInfo);
        // Callers may call these as methods or read them as indexed properties.
        for (auto [id, f] : {std::pair{kIdDriverGroupInfo, &DriverGroupInfo}, std::pair{kIdDriverInfo, &DriverInfo},
                             std::pair{kIdParmInfo, &ParmInfo}}) {
            BindMethod(id, f);
            BindGet(id, f);
        }
    }

private:
    static bool ProductMatches(Args args) { return zp::ascii::EqualNoCase(TextArg(args, 0), kProductKey); }

    static zp::Variant DriverGroupInfo(Args args) {
        if (!ProductMatches(args)) return NoObject();
        const Catalogue catalogue = LoadCatalogue();
        std::vector<std::shared_ptr<zp::Dispatch>> items;
        for (const DriverSpec& d : catalogue.drivers) {
            const std::string model = d.devices.empty() ? std::string() : d.devices.front().model;
            items.push_back(
                std::make_shared<LocatorEntry>(d.name, zp::Variant(model.empty() ? d.name : d.name + " " + model)));
        }
        if (!catalogue.drivers.empty())
            items.push_back(std::make_shared<LocatorEntry>(kFindDriverName, zp::Variant("Default driver")));
        return zp::Variant(
            std::shared_ptr<zp::Dispatch>(std::make_shared<Collection>(std::string(), std::move(items))));
    }

    static zp::Variant DriverInfo(Args args) {
        if (!ProductMatches(args)) return NoObject();
        const std::string key = TextArg(args, 1);
        const Catalogue catalogue = LoadCatalogue();
        const DriverSpec* driver = FindDriver(catalogue, key);
        if (!driver) return NoObject();
        std::vector<std::shared_ptr<zp::Dispatch>> devices;
        for (std::size_t n = 0; n < driver->devices.size(); ++n)
            devices.push_back(
                std::make_shared<LocatorEntry>(std::string(kDevicePrefix) + std::to_string(n), zp::Variant()));
        // "FindDrv" opens under its own name; the others under the driver's.
        const std::string opensAs =
            zp::ascii::EqualNoCase(key, kFindDriverName) ? std::string(kFindDriverName) : driver->name;
        return zp::Variant(std::shared_ptr<zp::Dispatch>(std::make_shared<Collection>(opensAs, std::move(devices))));
    }

    static zp::Variant ParmInfo(Args args) {
        if (!ProductMatches(args)) return NoObject();
        const std::string driverKey = TextArg(args, 1);
        const std::string deviceKey = TextArg(args, 2);
        const std::string parameter = TextArg(args, 3);
        const Catalogue catalogue = LoadCatalogue();
        const DriverSpec* driver = FindDriver(catalogue, driverKey);
        const DeviceSpec* device = driver ? FindDevice(*driver, deviceKey) : nullptr;
        if (!device) return NoObject();
        zp::Variant value;
        if (zp::ascii::EqualNoCase(parameter, "Model")) {
            value = zp::Variant(device->model);
        } else if (zp::ascii::EqualNoCase(parameter, "AI.Channels")) {
            value = zp::Variant(device->channels);
        } else if (zp::ascii::EqualNoCase(parameter, "Address")) {
            const std::int64_t address =
                device->address >= 0 ? device->address : (device->bus == 3 ? 0xFE000000LL : 0x300LL);
            value = zp::Variant(static_cast<double>(address));
        } else if (zp::ascii::EqualNoCase(parameter, "AI.IRQ.1")) {
            value = zp::Variant(std::int32_t{device->interrupt ? 5 : 0});
        } else if (zp::ascii::EqualNoCase(parameter, "AI.DMA.1")) {
            value = zp::Variant(std::int32_t{device->dma ? 1 : 0});
        } else {
            return NoObject();
        }
        return zp::Variant(
            std::shared_ptr<zp::Dispatch>(std::make_shared<LocatorEntry>(std::string(), std::move(value))));
    }
};

const zp::ModuleRegistrar& Registrar() {
    static const zp::ModuleRegistrar registrar = [] {
        static const int anchor = 0;
        zp::ModuleRegistrar r(&anchor);
        r.Class({.classId = kLocatorClassId,
                 .kind = zp::ClassKind::Object,
                 .name = "Kavonet Configuration Locator",
                 .progId = kLocatorProgId});
        return r;
    }();
    return registrar;
}

const zp::ModuleClass kModuleClasses[] = {{kLocatorClassId, zp::MakeComponent<ConfigLocator>}};

} // namespace

} // namespace zembra::engine

namespace ze = zembra::engine;

ZEMBRA_MODULE_REGISTRATION(ze::Registrar())
ZEMBRA_MODULE_FACTORY(ze::kModuleClasses)
