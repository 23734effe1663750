// The engine binding of one driver-product control: loads the engine library
// by name on first use, binds its entry points, opens at most one driver and
// holds at most one locked logical-device descriptor. Also the address
// helpers through which every record field that carries an address is filled
// (KvMapMemory) and every engine buffer or descriptor table is reached
// (KvResolveAddress, for the span touched only).
//
// Threads: UI thread only, except SelectCurrent, which is serialised by the
// binding's own lock. Two bindings share nothing but the loaded library file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "zembra/engine/kavonet32.h"
#include "zembra/platform/automation_error.h"
#include "zembra/platform/messages.h"

namespace zembra::kavonetctl {

namespace ke = zembra::engine;

// Where a binding finds the engine's entry points by name. The default one
// loads kEngineLibraryFile through the host layer's module loader; tests give
// one that drops or records entries.
class EngineResolver {
public:
    virtual ~EngineResolver() = default;
    // The entry's address, or null when the engine lacks it.
    virtual void* Symbol(std::string_view name) = 0;
};

// Makes a resolver when the binding first needs the engine; null when the
// library cannot be loaded.
using EngineLoader = std::function<std::unique_ptr<EngineResolver>()>;

// The loader of the real engine library (never from the current directory).
EngineLoader DefaultEngineLoader();

// The entry points; null = not resolved.
struct KvEntryPoints {
    std::int32_t (*GetModuleFileName16)(ke::KvHandle, char*, std::int32_t) = nullptr;
    std::uint32_t (*GetKavonetVersion)() = nullptr;
    std::int32_t (*ReturnMessageString)(ke::KvWindow, std::uint16_t, char*, std::uint16_t) = nullptr;
    ke::KvHandle (*GetLDD)(ke::KvWindow, std::int32_t) = nullptr;
    ke::KvLDD* (*LockLDD)(ke::KvHandle) = nullptr;
    void (*UnlockLDD)(ke::KvLDD*) = nullptr;
    void (*FreeLDD)(ke::KvHandle) = nullptr;
    ke::KvHandle (*OpenKavonet)(ke::KvWindow, char*) = nullptr;
    void (*CloseKavonet)(ke::KvHandle) = nullptr;
    std::uint16_t (*Kavonet)(ke::KvServiceRequest*) = nullptr;
    void (*BufFree)(ke::KvAddress) = nullptr;
    ke::KvAddress (*BufAlloc)(std::int32_t, std::int32_t) = nullptr;
    std::int16_t (*Gain2Code)(std::int32_t, std::int32_t, float) = nullptr;
    void (*Code2Gain)(std::int32_t, std::int32_t, std::int32_t, float*) = nullptr;
    void (*Tics2Sec)(std::int32_t, std::int32_t, std::int32_t, std::int32_t, float*) = nullptr;
    std::int32_t (*Sec2Tics)(std::int32_t, std::int32_t, std::int32_t, float) = nullptr;
    std::int32_t (*Samples2Bytes)(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = nullptr;
    std::int32_t (*Bytes2Samples)(std::int32_t, std::int32_t, std::int32_t, std::int32_t) = nullptr;
    std::int32_t (*Volts2Code)(std::int32_t, std::int32_t, float) = nullptr;
    void (*Code2Volts)(std::int32_t, std::int32_t, std::int32_t, float*) = nullptr;
    std::uint16_t (*KVMinPeriod)(ke::KvServiceRequest*) = nullptr;
    std::int32_t (*GetEvent)(ke::KvEventRecord*, ke::KvWindow, std::int32_t) = nullptr;
    std::int32_t (*SelectKavonet)(ke::KvHandle) = nullptr;
    // The engine's simulated I/O port space (optional).
    std::uint8_t (*KvPortIn)(std::uint16_t) = nullptr;
    void (*KvPortOut)(std::uint16_t, std::uint8_t) = nullptr;
    std::uint16_t (*KvPortInW)(std::uint16_t) = nullptr;
    void (*KvPortOutW)(std::uint16_t, std::uint16_t) = nullptr;
    // The address table of the engine.
    ke::KvAddress (*KvMapMemory)(void*, std::uint32_t) = nullptr;
    std::int32_t (*KvUnmapMemory)(ke::KvAddress) = nullptr;
    void* (*KvResolveAddress)(ke::KvAddress, std::uint32_t) = nullptr;
};

// The names Load needs, in the order it binds them (the optional
// GetModuleFileName16 comes last and is not among them).
inline constexpr const char* kRequiredEntryNames[] = {
    "SelectKavonet",   "OpenKavonet", "CloseKavonet", "Kavonet",  "GetKavonetVersion", "ReturnMessageString",
    "GetLDD",          "LockLDD",     "UnlockLDD",    "FreeLDD",  "BufFree",           "BufAlloc",
    "Gain2Code",       "Code2Gain",   "Tics2Sec",     "Sec2Tics", "Samples2Bytes",     "Bytes2Samples",
    "Volts2Code",      "Code2Volts",  "KVMinPeriod",  "GetEvent", "KvMapMemory",       "KvUnmapMemory",
    "KvResolveAddress"};
inline constexpr const char* kOptionalEntryName = "GetModuleFileName16";
// The port space, also optional: without it the port methods refuse.
inline constexpr const char* kPortEntryNames[] = {"KvPortIn", "KvPortOut", "KvPortInW", "KvPortOutW"};

// Texts of the binding's message boxes.
inline constexpr const char* kLoadFailedText =
    "Could not load kavonet32.dll, kvwin95.dll or kvwin16.dll\n Make sure kvwin95 and kvwin16 have the same "
    "version number!\n";
inline constexpr const char* kNoFileNameText =
    "This version of kavonet32.dll does not\nfully support kavonetvb.dll!\nAsk for new version from Brevik";

class CKvEngine {
public:
    using MessageBoxHandler = std::function<void(const std::string& text)>;

    explicit CKvEngine(EngineLoader loader = DefaultEngineLoader());
    ~CKvEngine();
    CKvEngine(const CKvEngine&) = delete;
    CKvEngine& operator=(const CKvEngine&) = delete;

    // OK-only message boxes of the binding reach the user through this.
    void SetMessageBoxHandler(MessageBoxHandler handler) { m_messageBox = std::move(handler); }

    // True when the library is (now) loaded with every required entry; on a
    // missing entry the library is let go and every entry stays null.
    bool Load();
    bool IsLoaded() const { return m_library != nullptr; }

    // Closes the open driver (descriptor first) and, unless the name is
    // empty, opens the named one. name: a writable buffer of `length` bytes
    // holding a terminated name; on return it holds the name in use (the
    // driver's file name, or empty when refused). kS_OK, or kE_Fail for an
    // unusable buffer or window, or an engine that cannot be loaded.
    platform::HResult OpenDriver(platform::WindowHandle window, char* name, std::size_t length);
    // Releases the held descriptor and locks the device's; kS_OK or kE_Fail.
    platform::HResult FetchDescriptor(platform::WindowHandle window, std::int32_t device);
    void ReleaseDescriptor();
    // Library loaded, a driver open and a descriptor locked.
    bool IsReady() const;
    // Makes this binding's driver current (under the binding's lock).
    void SelectCurrent();

    const KvEntryPoints& Entries() const { return m_entries; }
    ke::KvHandle Driver() const { return m_driver; }
    const ke::KvLDD* Descriptor() const { return m_descriptor; }

    // Address helpers; all answer 0 / null when the library is not loaded.
    ke::KvAddress Map(void* p, std::size_t length);
    void Unmap(ke::KvAddress address);
    // The caller pointer for [address, address + length), null unless the
    // engine resolves the whole span.
    void* Resolve(ke::KvAddress address, std::size_t length) const;

private:
    void ShowMessage(const std::string& text) const;
    void Unload();

    EngineLoader m_loader;
    std::unique_ptr<EngineResolver> m_library;
    KvEntryPoints m_entries;
    ke::KvHandle m_descriptorHandle = 0;
    ke::KvLDD* m_descriptor = nullptr;
    ke::KvHandle m_driver = 0;
    std::mutex m_lock;
    MessageBoxHandler m_messageBox;
};

// A span of caller memory mapped for the length of one engine call.
class MappedSpan {
public:
    MappedSpan() = default;
    MappedSpan(CKvEngine& engine, void* p, std::size_t length);
    ~MappedSpan();
    MappedSpan(const MappedSpan&) = delete;
    MappedSpan& operator=(const MappedSpan&) = delete;
    ke::KvAddress address() const { return m_address; }

private:
    CKvEngine* m_engine = nullptr;
    ke::KvAddress m_address = 0;
};

} // namespace zembra::kavonetctl
