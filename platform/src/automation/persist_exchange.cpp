// Property exchange over a property bag and over a stream, and the whole
// property pass of a control.
#include "zembra/platform/persist.h"

namespace zembra::platform {

PropExchange::~PropExchange() = default;

// A 16-bit flag goes through the bool exchange: any nonzero value saves as true, and on load true
// is stored as -1, false as 0. A flag of 5 thus loads back as -1.
bool PropExchange::ExchangeBool(std::string_view name, std::int16_t& value, bool defaultValue) {
    bool b = value != 0;
    bool ok = Exchange(name, b, defaultValue);
    if (IsLoading()) value = b ? -1 : 0;
    return ok;
}

bool PropExchange::ExchangeBool(std::string_view name, std::int32_t& value, bool defaultValue) {
    bool b = value != 0;
    bool ok = Exchange(name, b, defaultValue);
    if (IsLoading()) value = b ? -1 : 0;
    return ok;
}

// ---- Bag ----

template <class T>
bool BagPropExchange::ExchangeValue(std::string_view name, T& value, T defaultValue) {
    // Saving always stores a plain value under the name, replacing an object entry if there was
    // one, and reports success.
    if (!m_loading) {
        m_bag.Write(name, Variant(value));
        return true;
    }
    std::optional<Variant> stored = m_bag.Read(name);
    // An absent name is not a failure: value takes the default and true is returned. A name that
    // holds an object also gives the default, but reports false.
    if (!stored) {
        value = std::move(defaultValue);
        // An object saved under this name is not a value of this type.
        return !m_bag.Contains(name);
    }
    // To<T> throws AutomationError when the stored value cannot become T. The throw is turned into
    // the default plus false.
    try {
        value = stored->To<T>();
        return true;
    } catch (const AutomationError&) {
        value = std::move(defaultValue);
        return false;
    }
}

// Stored as a signed 32-bit value, so 0xFFFFFFFF saves as -1 and comes back as 0xFFFFFFFF. A bag
// without a version entry loads as current.
bool BagPropExchange::ExchangeVersion(std::uint32_t& version, std::uint32_t current) {
    if (!m_loading) {
        m_bag.Write(kVersionName, Variant(static_cast<std::int32_t>(version)));
        return true;
    }
    std::int32_t v = 0;
    bool ok = ExchangeValue<std::int32_t>(kVersionName, v, static_cast<std::int32_t>(current));
    version = static_cast<std::uint32_t>(v);
    return ok;
}

bool BagPropExchange::Exchange(std::string_view name, std::int16_t& value, std::int16_t defaultValue) {
    return ExchangeValue(name, value, defaultValue);
}
bool BagPropExchange::Exchange(std::string_view name, std::int32_t& value, std::int32_t defaultValue) {
    return ExchangeValue(name, value, defaultValue);
}
bool BagPropExchange::Exchange(std::string_view name, float& value, float defaultValue) {
    return ExchangeValue(name, value, defaultValue);
}
bool BagPropExchange::Exchange(std::string_view name, double& value, double defaultValue) {
    return ExchangeValue(name, value, defaultValue);
}
bool BagPropExchange::Exchange(std::string_view name, bool& value, bool defaultValue) {
    return ExchangeValue(name, value, defaultValue);
}
bool BagPropExchange::Exchange(std::string_view name, std::string& value, std::string_view defaultValue) {
    // The default becomes an owned string so ExchangeValue can move it into value.
    return ExchangeValue(name, value, std::string(defaultValue));
}

bool BagPropExchange::ExchangeObject(std::string_view name, std::shared_ptr<PersistStream>& object,
                                     const ObjectFactory& factory) {
    if (!m_loading) {
        // A null object writes nothing and succeeds. Loading an absent name likewise yields null
        // and true, so the pair round-trips.
        if (!object) return true;
        SavedObject saved;
        if (!SaveObject(*object, saved)) return false;
        m_bag.WriteObject(name, std::move(saved));
        return true;
    }
    // Cleared first so every load failure leaves a null object.
    object = nullptr;
    const SavedObject* saved = m_bag.ReadObject(name);
    // Absent: null and true. Present but holding a plain value: null and false.
    if (!saved) return !m_bag.Contains(name);
    object = LoadObject(*saved, factory);
    return object != nullptr;
}

// ---- Stream ----

namespace {

// Loads one value; a value missing at the very end takes the default, a
// truncated one takes it too but reports the fault.
template <class T, class R>
bool LoadFromStream(Stream& s, T& value, T defaultValue, R read) {
    // A stream that ends exactly before this value gives the default and success. A stream written
    // with fewer properties therefore loads the rest as defaults.
    if (s.Remaining() == 0) {
        value = std::move(defaultValue);
        return true;
    }
    // Read into a temporary so a partial read never alters value.
    T v{};
    if (!read(v)) {
        value = std::move(defaultValue);
        return false;
    }
    value = std::move(v);
    return true;
}

} // namespace

bool StreamPropExchange::ExchangeVersion(std::uint32_t& version, std::uint32_t current) {
    // The write runs even after an earlier failure. Save failures accumulate in m_good, while load
    // failures show only in the return value.
    if (!m_loading) return m_good = m_stream.WriteU32(version) && m_good;
    return LoadFromStream(m_stream, version, current, [&](std::uint32_t& v) { return m_stream.ReadU32(v); });
}

// Names are ignored: values are stored by position. Loading must exchange the same properties, in
// the same order and with the same types, as saving did.
bool StreamPropExchange::Exchange(std::string_view, std::int16_t& value, std::int16_t defaultValue) {
    if (!m_loading) {
        bool ok = m_stream.WriteI16(value);
        m_good = m_good && ok;
        return ok;
    }
    return LoadFromStream(m_stream, value, defaultValue, [&](std::int16_t& v) { return m_stream.ReadI16(v); });
}

bool StreamPropExchange::Exchange(std::string_view, std::int32_t& value, std::int32_t defaultValue) {
    if (!m_loading) {
        bool ok = m_stream.WriteI32(value);
        m_good = m_good && ok;
        return ok;
    }
    return LoadFromStream(m_stream, value, defaultValue, [&](std::int32_t& v) { return m_stream.ReadI32(v); });
}

bool StreamPropExchange::Exchange(std::string_view, float& value, float defaultValue) {
    if (!m_loading) {
        bool ok = m_stream.WriteF32(value);
        m_good = m_good && ok;
        return ok;
    }
    return LoadFromStream(m_stream, value, defaultValue, [&](float& v) { return m_stream.ReadF32(v); });
}

bool StreamPropExchange::Exchange(std::string_view, double& value, double defaultValue) {
    if (!m_loading) {
        bool ok = m_stream.WriteF64(value);
        m_good = m_good && ok;
        return ok;
    }
    return LoadFromStream(m_stream, value, defaultValue, [&](double& v) { return m_stream.ReadF64(v); });
}

// Stored as one byte, 0 or 1; on load any nonzero byte is true.
bool StreamPropExchange::Exchange(std::string_view, bool& value, bool defaultValue) {
    if (!m_loading) {
        bool ok = m_stream.WriteU8(value ? 1 : 0);
        m_good = m_good && ok;
        return ok;
    }
    return LoadFromStream(m_stream, value, defaultValue, [&](bool& v) {
        std::uint8_t b = 0;
        if (!m_stream.ReadU8(b)) return false;
        v = b != 0;
        return true;
    });
}

bool StreamPropExchange::Exchange(std::string_view, std::string& value, std::string_view defaultValue) {
    if (!m_loading) {
        bool ok = m_stream.WriteString(value);
        m_good = m_good && ok;
        return ok;
    }
    return LoadFromStream(m_stream, value, std::string(defaultValue),
                          [&](std::string& v) { return m_stream.ReadString(v); });
}

bool StreamPropExchange::ExchangeObject(std::string_view, std::shared_ptr<PersistStream>& object,
                                        const ObjectFactory& factory) {
    // Record layout: a zero flag byte, the 16-byte class id, then the object's own Save output
    // with no length. A null object writes nothing.
    if (!m_loading) {
        if (!object) return true;
        bool ok =
            m_stream.WriteU8(0) && m_stream.WriteGuid(object->GetClassId()) && Succeeded(object->Save(m_stream, true));
        m_good = m_good && ok;
        return ok;
    }
    object = nullptr;
    // End of stream here means no object, which is success.
    if (m_stream.Remaining() == 0) return true;
    std::uint8_t flag = 0;
    Guid classId;
    // Any flag byte other than 0 fails the load.
    if (!m_stream.ReadU8(flag) || flag != 0 || !m_stream.ReadGuid(classId)) return false;
    if (!factory) return false;
    std::shared_ptr<PersistStream> made = factory(classId);
    // Load reads straight from the shared stream, so the next property starts wherever this
    // object's Load stopped.
    if (!made || Failed(made->Load(m_stream))) return false;
    object = std::move(made);
    return true;
}

// ---- Whole pass ----

void SaveProperties(Control& control, PropertyBag& bag) {
    // Entries under names the control does not exchange stay in the bag.
    BagPropExchange px(bag, false);
    control.DoPropExchange(px);
}

void LoadProperties(Control& control, const PropertyBag& bag) {
    // Loading only reads the bag.
    BagPropExchange px(const_cast<PropertyBag&>(bag), true);
    control.DoPropExchange(px);
}

// Returns the exchange's Good(), which reflects m_good; the save branches clear m_good on any
// failed write.
bool SaveProperties(Control& control, Stream& stream) {
    StreamPropExchange px(stream, false);
    control.DoPropExchange(px);
    return px.Good();
}

void LoadProperties(Control& control, Stream& stream) {
    // Nothing is returned: values that fail to load fall back to their defaults.
    StreamPropExchange px(stream, true);
    control.DoPropExchange(px);
}

} // namespace zembra::platform
