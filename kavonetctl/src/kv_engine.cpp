// The engine binding of a driver-product control: loading, entry points,
// driver and descriptor, address helpers.
#include "kv_engine.h"

#include <cstring>

#include "zembra/platform/dynlib.h"

namespace zembra::kavonetctl {

namespace {

// Owns the loaded library, so every address its Symbol returns stays valid while the binding keeps
// this resolver in m_library.
class LibraryResolver final : public EngineResolver {
public:
    explicit LibraryResolver(std::unique_ptr<platform::DynamicLibrary> library) : m_library(std::move(library)) {}
    void* Symbol(std::string_view name) override { return m_library->Symbol(name); }

private:
    std::unique_ptr<platform::DynamicLibrary> m_library;
};

// Casts the resolved address to the slot's function-pointer type and reports whether it was found,
// which lets Load chain the binds with && and stop at the first missing entry.
template <class Fn>
bool Bind(EngineResolver& resolver, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(resolver.Symbol(name));
    return slot != nullptr;
}

} // namespace

// Nothing is loaded until the returned loader is called; a library that fails to load yields null,
// which Load treats as failure.
EngineLoader DefaultEngineLoader() {
    return []() -> std::unique_ptr<EngineResolver> {
        auto library = platform::DynamicLibrary::Load(ke::kEngineLibraryFile);
        if (!library) return nullptr;
        return std::make_unique<LibraryResolver>(std::move(library));
    };
}

CKvEngine::CKvEngine(EngineLoader loader) : m_loader(std::move(loader)) {}

// Order matters: the descriptor is unlocked and freed, and the driver closed, while the entries
// still point into the library; only then are they cleared and the library released.
CKvEngine::~CKvEngine() {
    if (m_descriptorHandle != 0 || m_descriptor != nullptr) ReleaseDescriptor();
    if (m_driver != 0 && m_entries.CloseKavonet) m_entries.CloseKavonet(m_driver);
    m_driver = 0;
    Unload();
}

// Entries are cleared before the library goes, so no slot is left pointing into a released module.
void CKvEngine::Unload() {
    m_entries = KvEntryPoints{};
    m_library.reset();
}

// Calling it again once loaded does nothing and returns true.
bool CKvEngine::Load() {
    if (m_library) return true;
    if (!m_loader) return false;
    auto library = m_loader();
    if (!library) return false;
    KvEntryPoints e;
    auto& r = *library;
    // Binding into the local e means a partial set of entries never reaches m_entries; with the
    // short-circuit, entries after a missing one are not even looked up.
    const bool all =
        Bind(r, "SelectKavonet", e.SelectKavonet) && Bind(r, "OpenKavonet", e.OpenKavonet) &&
        Bind(r, "CloseKavonet", e.CloseKavonet) && Bind(r, "Kavonet", e.Kavonet) &&
        Bind(r, "GetKavonetVersion", e.GetKavonetVersion) && Bind(r, "ReturnMessageString", e.ReturnMessageString) &&
        Bind(r, "GetLDD", e.GetLDD) && Bind(r, "LockLDD", e.LockLDD) && Bind(r, "UnlockLDD", e.UnlockLDD) &&
        Bind(r, "FreeLDD", e.FreeLDD) && Bind(r, "BufFree", e.BufFree) && Bind(r, "BufAlloc", e.BufAlloc) &&
        Bind(r, "Gain2Code", e.Gain2Code) && Bind(r, "Code2Gain", e.Code2Gain) && Bind(r, "Tics2Sec", e.Tics2Sec) &&
        Bind(r, "Sec2Tics", e.Sec2Tics) && Bind(r, "Samples2Bytes", e.Samples2Bytes) &&
        Bind(r, "Bytes2Samples", e.Bytes2Samples) && Bind(r, "Volts2Code", e.Volts2Code) &&
        Bind(r, "Code2Volts", e.Code2Volts) && Bind(r, "KVMinPeriod", e.KVMinPeriod) &&
        Bind(r, "GetEvent", e.GetEvent) && Bind(r, "KvMapMemory", e.KvMapMemory) &&
        Bind(r, "KvUnmapMemory", e.KvUnmapMemory) && Bind(r, "KvResolveAddress", e.KvResolveAddress);
    if (!all) return false; // the library goes with `library`; no entry was kept
    // Optional entries may stay null; their users test them, as OpenDriver does for
    // GetModuleFileName16 before copying the file name.
    Bind(r, kOptionalEntryName, e.GetModuleFileName16);
    Bind(r, "KvPortIn", e.KvPortIn);
    Bind(r, "KvPortOut", e.KvPortOut);
    Bind(r, "KvPortInW", e.KvPortInW);
    Bind(r, "KvPortOutW", e.KvPortOutW);
    m_entries = e;
    m_library = std::move(library);
    return true;
}

void CKvEngine::ShowMessage(const std::string& text) const {
    if (m_messageBox) m_messageBox(text);
}

// The name must hold a terminator within length bytes, or the call fails before anything is loaded
// or closed.
platform::HResult CKvEngine::OpenDriver(platform::WindowHandle window, char* name, std::size_t length) {
    if (name == nullptr || length == 0 || std::memchr(name, '\0', length) == nullptr || !platform::IsWindow(window))
        return platform::kE_Fail;
    if (!m_library && !Load()) {
        ShowMessage(kLoadFailedText);
        return platform::kE_Fail;
    }
    // The previous driver is made current, its descriptor released, and then it is closed, even
    // when the new name is empty or is refused.
    if (m_driver != 0) {
        SelectCurrent();
        ReleaseDescriptor();
        m_entries.CloseKavonet(m_driver);
        m_driver = 0;
    }
    // An empty name only closes the previous driver.
    if (name[0] == '\0') return platform::kS_OK;
    if (!m_entries.OpenKavonet) return platform::kE_Fail;
    const ke::KvHandle h = m_entries.OpenKavonet(window, name);
    // Only the low 16 bits decide success: a handle of 0x00010000 counts as refused, and the name
    // comes back empty while the call still returns kS_OK.
    if ((h & 0xFFFFu) != 0) {
        if (m_entries.GetModuleFileName16) {
            // Zeroing the buffer and forcing the last byte to zero keeps the copied file name
            // terminated even when it is cut to length.
            std::memset(name, 0, length);
            m_entries.GetModuleFileName16(h, name, static_cast<std::int32_t>(length));
            name[length - 1] = '\0';
        } else {
            ShowMessage(kNoFileNameText);
        }
        m_driver = h;
    } else {
        m_driver = 0;
        name[0] = '\0';
    }
    return platform::kS_OK;
}

// Any held descriptor is released first, so on failure the binding holds none.
platform::HResult CKvEngine::FetchDescriptor(platform::WindowHandle window, std::int32_t device) {
    if (!m_entries.GetLDD || !m_entries.LockLDD || !m_library || m_driver == 0) return platform::kE_Fail;
    ReleaseDescriptor();
    const ke::KvHandle h = m_entries.GetLDD(window, device);
    if (h != 0) {
        ke::KvLDD* p = m_entries.LockLDD(h);
        if (p != nullptr) {
            m_descriptorHandle = h;
            m_descriptor = p;
            return platform::kS_OK;
        }
        // A handle that cannot be locked is not kept, and not leaked either.
        if (m_entries.FreeLDD) m_entries.FreeLDD(h);
    }
    m_descriptorHandle = 0;
    m_descriptor = nullptr;
    return platform::kE_Fail;
}

// Acts only when both entries exist and a locked descriptor is held; otherwise both members stay
// as they were.
void CKvEngine::ReleaseDescriptor() {
    if (m_entries.UnlockLDD && m_entries.FreeLDD && m_descriptor != nullptr) {
        m_entries.UnlockLDD(m_descriptor);
        m_entries.FreeLDD(m_descriptorHandle);
        m_descriptor = nullptr;
        m_descriptorHandle = 0;
    }
}

bool CKvEngine::IsReady() const { return m_library && m_driver != 0 && m_descriptor != nullptr; }

void CKvEngine::SelectCurrent() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_entries.SelectKavonet && m_driver != 0) m_entries.SelectKavonet(m_driver);
}

ke::KvAddress CKvEngine::Map(void* p, std::size_t length) {
    // Lengths must fit in 32 bits; 0x100000000 bytes yields 0.
    if (!m_entries.KvMapMemory || p == nullptr || length == 0 || length > 0xFFFFFFFFu) return 0;
    return m_entries.KvMapMemory(p, static_cast<std::uint32_t>(length));
}

void CKvEngine::Unmap(ke::KvAddress address) {
    if (m_entries.KvUnmapMemory && address != 0) m_entries.KvUnmapMemory(address);
}

void* CKvEngine::Resolve(ke::KvAddress address, std::size_t length) const {
    // Addresses 0 and 0xFFFF are both refused.
    if (!m_entries.KvResolveAddress || address == 0 || address == 0xFFFF || length > 0xFFFFFFFFu) return nullptr;
    // The span must end at or below 2^32: address 0xFFFFFFF0 with length 0x20 ends at 0x100000010
    // and yields null.
    if (static_cast<std::uint64_t>(address) + length > 0x100000000ull) return nullptr;
    return m_entries.KvResolveAddress(address, static_cast<std::uint32_t>(length));
}

// Maps at construction (address 0 when refused) and unmaps on destruction, where Unmap skips 0;
// the engine must outlive the span.
MappedSpan::MappedSpan(CKvEngine& engine, void* p, std::size_t length)
    : m_engine(&engine), m_address(engine.Map(p, length)) {}

MappedSpan::~MappedSpan() {
    if (m_engine) m_engine->Unmap(m_address);
}

} // namespace zembra::kavonetctl
