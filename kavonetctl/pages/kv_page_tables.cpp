// The fields of the logical-device display pages, in the order each page
// shows them: group, label, property, kind, format and entry count.
#include <memory>
#include <string>
#include <vector>

#include "kv_pages.h"

namespace zembra::kavonetctl::pages {
namespace {

using K = FieldKind;
using F = Format;

// The texts behind the specs must live as long as the program: one store per
// table, built once.
const char* Intern(const std::string& text) {
    // The store is one static vector shared by every call. Each string is held by a unique_ptr, so
    // its c_str() stays put when the vector grows. The linear search returns the existing copy, so
    // building a table again adds nothing.
    static std::vector<std::unique_ptr<std::string>> store;
    for (const auto& s : store)
        if (*s == text) return s->c_str();
    store.push_back(std::make_unique<std::string>(text));
    return store.back()->c_str();
}

// Each entry gives only its leading members, and the rest take FieldSpec's defaults. These names
// are string literals that already live for the whole program, so no Intern is needed.
std::vector<FieldSpec> DeviceFields() {
    return {
        {"Vendor", "Code", "Dev_VendorCode"},
        {"Vendor", "Name", "Dev_Vendor", K::Text},
        {"Model", "Code", "Dev_ModelCode"},
        {"Model", "Name", "Dev_Model", K::Text},
        {"Version", "Driver", "Driver_Version"},
        {"Version", "Interface", "Interface_Version"},
        {"", "OEM Extension Used", "Dev_OEMext", K::Check},
    };
}

// DevOpMap is the one list here: it names no second property, puts a 4 in the count place and is
// shown in hex.
std::vector<FieldSpec> DeviceExtFields() {
    return {
        {"Address", "IO Addr", "Dev_IOaddr"},
        {"Address", "Memory", "Dev_MemAddr"},
        {"Address", "NumAddr", "Dev_N_Addr"},
        {"Address", "Is IO Mapped", "Dev_is_IO_mapped", K::Check},
        {"", "Bus Width", "Dev_Bus_Width"},
        {"", "DevFlags", "Dev_Flags"},
        {"", "Max Device", "Max_Devices"},
        {"", "Feature Bitmap", "Dev_FeatureMap"},
        {"", "DevOpMap", "Dev_OpMap", K::List, F::Hex, nullptr, 4},
        {"", "Device Initialized", "Dev_Init", K::Check},
    };
}

std::vector<FieldSpec> AnalogFields(const std::string& p) {
    // n joins the prefix, an underscore and the rest, then interns the result, because the spec
    // keeps only a const char* that would dangle once the temporary string died.
    // AnalogFields("AI") gives "AI_Code", and the label SoftZero reads "AI_Soft0".
    auto n = [&p](const char* rest) { return Intern(p + "_" + rest); };
    return {
        {"", "Code", n("Code")},
        {"", "nChan", n("nChan")},
        {"", "Converters", n("nConverters")},
        {"", "MaxPacing", n("MaxPacing")},
        {"", "Mask", n("Mask"), K::Number, F::Hex},
        {"", "Bits", n("Bits")},
        {"", "Bytes", n("Bytes")},
        {"", "DefaultCT", n("DefaultCT")},
        {"", "DMA0", n("DMA0")},
        {"", "DMA1", n("DMA1")},
        {"", "Interrupt", n("IRQ")},
        {"", "MaxBuffers", n("MaxBuf")},
        {"", "Flags", n("Flags"), K::Number, F::Hex},
        {"", "MaxCG", n("MaxCG")},
        {"", "SoftZero", n("Soft0")},
        {"", "HardZero", n("Hard0")},
        {"", "Initialized", n("Init"), K::Check},
    };
}

std::vector<FieldSpec> AnalogExtFields(const std::string& p, bool input) {
    auto n = [&p](const char* rest) { return Intern(p + "_" + rest); };
    // The GainMult lists name AO_GM_n or AI_GM_n in their sixth place, and the MinMaxRange lists
    // name AO_nConverters or AI_nConverters. Interning would return the same pointer on each call
    // anyway.
    const char* gains = n("GM_n");
    const char* converters = n("nConverters");
    // The event lists show hex on the input page and decimal on the output page.
    const F events = input ? F::Hex : F::Decimal;
    return {
        {"GainMult", "Code", n("GM_code"), K::List, F::Decimal, gains},
        {"GainMult", "Mult", n("GM_mul"), K::List, F::Fixed3_1, gains},
        {"GainMult", "Min", n("GM_min"), K::List, F::Fixed3_1, gains},
        {"GainMult", "Max", n("GM_max"), K::List, F::Fixed3_1, gains},
        {"MinMaxRange", "Min", n("MM_min"), K::List, F::Rounded16, converters},
        {"MinMaxRange", "Max", n("MM_max"), K::List, F::Rounded16, converters},
        {"MinMaxRange", "MinCod", n("MM_minCode"), K::List, F::Decimal, converters},
        {"MinMaxRange", "MaxCod", n("MM_maxCode"), K::List, F::Decimal, converters},
        {"Events", "Start", n("Str_Evt"), K::List, events, nullptr, 4},
        {"Events", "Stop", n("Stp_Evt"), K::List, events, nullptr, 4},
        {"Events", "Timing", n("Tim_Evt"), K::List, events, nullptr, 4},
        {"Map", "OpMap", n("OpMap"), K::List, F::Hex, nullptr, 4},
        {"Map", "EvtMap", n("EventMap"), K::List, F::Hex, nullptr, 4},
    };
}

std::vector<FieldSpec> DigitalFields(const std::string& p, bool input) {
    auto n = [&p](const char* rest) { return Intern(p + "_" + rest); };
    // The nChan property is shown as a field of its own and is also named by the Bytes, Mask, Type
    // and Config lists. Only Mask sets the eighth member, and Config is decimal for input and hex
    // for output.
    const char* channels = n("nChan");
    return {
        {"", "Flags", n("Flags"), K::Number, F::Hex},
        {"", "MaxBuf", n("MaxBuf")},
        {"", "DefaultCT", n("DefaultCT")},
        {"", "DMA0", n("DMA0")},
        {"", "DMA1", n("DMA1")},
        {"", "IRQ", n("IRQ")},
        {"", "nChan", channels},
        {"", "Bytes", n("Bytes"), K::List, F::Decimal, channels},
        {"", "Mask", n("Mask"), K::List, F::Hex, channels, 0, true},
        {"", "Type", n("Type"), K::List, F::Decimal, channels},
        {"", "Config", n("Config"), K::List, input ? F::Decimal : F::Hex, channels},
        {"Event", "Timing", n("Tim_Evt"), K::List, F::Hex, nullptr, 4},
        {"Event", "Start", n("Str_Evt"), K::List, F::Hex, nullptr, 4},
        {"Event", "Stop", n("Stp_Evt"), K::List, F::Hex, nullptr, 4},
        {"Map", "OpMap", n("OpMap"), K::List, F::Hex, nullptr, 4},
        {"Map", "EvtMap", n("EventMap"), K::List, F::Hex, nullptr, 4},
        {"", "Initialized", n("Init"), K::Check},
    };
}

std::vector<FieldSpec> CounterFields() {
    // The counter names take no prefix parameter, so they are literals. CT_nChan, shown as a field
    // further down, is named by the six capability lists, and the Operation Map row has an empty
    // label.
    return {
        {"CTCapabilities", "MinTics", "CT_MinTics", K::List, F::Decimal, "CT_nChan"},
        {"CTCapabilities", "Modes", "CT_Modes", K::List, F::Hex, "CT_nChan"},
        {"CTCapabilities", "Clocks", "CT_Clocks", K::List, F::Hex, "CT_nChan"},
        {"CTCapabilities", "Gates", "CT_Gates", K::List, F::Decimal, "CT_nChan"},
        {"CTCapabilities", "Types", "CT_Types", K::List, F::Decimal, "CT_nChan"},
        {"CTCapabilities", "TicPeriod", "CT_TicPeriod", K::List, F::Fixed6_1, "CT_nChan"},
        {"Event", "Timing", "CT_Tim_Evt", K::List, F::Hex, nullptr, 4},
        {"Event", "Start", "CT_Str_Evt", K::List, F::Hex, nullptr, 4},
        {"Event", "Stop", "CT_Stp_Evt", K::List, F::Hex, nullptr, 4},
        {"Operation Map", "", "CT_OpMap", K::List, F::Hex, nullptr, 4},
        {"", "nChan", "CT_nChan"},
        {"", "Flags", "CT_Flags", K::Number, F::Hex},
        {"", "DefaultCT", "CT_DefaultCT"},
        {"", "IRQ", "CT_IRQ"},
        {"", "Initialized", "CT_Init", K::Check},
    };
}

} // namespace

// The class name must match exactly, case included, and any other name gives an empty table. Input
// and output pages share a builder with a prefix: "CKvlddAI1PropPage" calls AnalogExtFields("AI",
// true), whose Start list reads AI_Str_Evt in hex.
std::vector<FieldSpec> DisplayFields(const std::string& className) {
    if (className == "CKvlddDevPropPage") return DeviceFields();
    if (className == "CKvlddDe1PropPage") return DeviceExtFields();
    if (className == "CKvlddAOPropPage") return AnalogFields("AO");
    if (className == "CKvlddAIPropPage") return AnalogFields("AI");
    if (className == "CKvlddAO1PropPage") return AnalogExtFields("AO", false);
    if (className == "CKvlddAI1PropPage") return AnalogExtFields("AI", true);
    if (className == "CKvlddDIPropPage") return DigitalFields("DI", true);
    if (className == "CKvlddDOPropPage") return DigitalFields("DO", false);
    if (className == "CKvlddCTPropPage") return CounterFields();
    return {};
}

} // namespace zembra::kavonetctl::pages
