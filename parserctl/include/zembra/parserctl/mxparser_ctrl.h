// The parser control: holds one grammar image, runs the parse engine on a
// worker thread (one per control, kept between parses) and fires every engine
// callback as an event on the thread that set Action; and the grammar
// persistence object that carries the image through a container's saved
// properties.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "zembra/parserctl/grammar_image.h"
#include "zembra/parserctl/hand_over.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/parserctl/parse_engine.h"
#include "zembra/platform/automation.h"
#include "zembra/platform/view_object.h"

#define MXPARSER_API __attribute__((visibility("default")))

namespace zembra::parserctl {

// The saved-properties block: version, extent (HIMETRIC), stock mask.
inline constexpr uint32_t kMxparserVersion = 0x00010000;
inline constexpr uint32_t kMxparserExtent = 741;
inline constexpr uint32_t kStockMaskEnabled = 0x40;
inline constexpr std::size_t kSavedBlockOverhead = 42; // block bytes beyond the image

MXPARSER_API const platform::TypeLibraryInfo& MxparserTypeLibrary();

// The design-time picture's size in pixels, border included: at design time
// the control draws it at its top-left corner and sizes itself to it.
inline constexpr int kDesignPictureWidth = 32;
inline constexpr int kDesignPictureHeight = 32;

// Carries an image through a stream: u32 length, then the image bytes.
// Loading refuses a length larger than the bytes left in the stream.
class MXPARSER_API CPersistGrammar : public platform::PersistStream {
public:
    CPersistGrammar();
    ~CPersistGrammar() override;

    platform::HResult SetGrammar(std::span<const uint8_t> image);
    // Writes each output that is not null; the image is moved out (the
    // caller takes it over) when take is true, else copied.
    platform::HResult GetGrammar(std::vector<uint8_t>* image, int32_t* size, bool take = false);

    platform::Guid GetClassId() const override { return kPersistGrammarClassId; }
    platform::HResult IsDirty() const override { return platform::kS_OK; }
    platform::HResult Load(platform::Stream& stream) override;
    platform::HResult Save(platform::Stream& stream, bool clearDirty) override;

private:
    std::vector<uint8_t> m_image;
};

class MXPARSER_API CMxparserCtrl : public platform::Control,
                                   public platform::ViewObject,
                                   public MxparserGrammar,
                                   public MxparserTokens {
public:
    CMxparserCtrl();
    ~CMxparserCtrl() override;
    CMxparserCtrl(const CMxparserCtrl&) = delete;
    CMxparserCtrl& operator=(const CMxparserCtrl&) = delete;

    // Chooses the grammar file for a design-time load (Grammar = 1); given
    // the dialog's filter and title, returns nullopt when the user cancels.
    using FileChooser =
        std::function<std::optional<std::filesystem::path>(const std::string& filter, const std::string& title)>;
    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // Shows the About box (the host's dialog service); given caption and line.
    using AboutHandler = std::function<void(const std::string& caption, const std::string& text)>;
    void SetAboutHandler(AboutHandler handler) { m_about = std::move(handler); }

    // Loads a grammar file as a design-time load does; false (grammar kept)
    // when the file yields no image.
    bool LoadGrammarFile(const std::filesystem::path& path, std::string* why = nullptr);
    // Takes an image in offset form (as the persistence object gives it);
    // a bad image leaves the control without a usable grammar.
    bool TakeImage(std::vector<uint8_t> image, std::string* why = nullptr) override;
    void ReleaseGrammar();
    bool HasUsableGrammar() const override { return m_image != nullptr; }
    const GrammarImage* Image() const { return m_image.get(); }

    // The saved-properties block in its byte layout (42 bytes plus the image).
    bool SaveStateBlock(platform::Stream& stream);
    // Loads such a block; false when it is not one (the control keeps its
    // defaults and has no grammar).
    bool LoadStateBlock(platform::Stream& stream);

    void DoPropExchange(platform::PropExchange& px) override;
    void OnResetState() override;

    // The view in a container (mxparser_design.cpp): at design time the
    // picture's size and the picture at the top-left corner (clipped to the
    // rectangle given); at run time 0 x 0 and nothing drawn.
    void Extent(int& width, int& height) const override;
    bool DrawDesign(platform::DesignCanvas& canvas, int width, int height) const override;

    // MxparserTokens.
    void SetToken(int16_t index, int16_t attribute, std::string_view text, int16_t charCount) override;
    int16_t SearchSymbol(std::string_view text, int16_t verb) override;
    void SetSymbolTableValue(std::string_view text) override;
    bool ParseTreeAttribute(int16_t index, int16_t* attribute) const override;

    // True while a parse waits after a pause in GetNextToken.
    bool ParseWaiting() const { return m_waiting; }

private:
    class WorkerHost;
    friend class WorkerHost;

    void BindMembers();
    void SetAction(int16_t value);
    void StartParse();
    void Pump();
    void EndParse();
    void WorkerLoop();
    bool PostRequest(int code, int value);
    bool Defer(int code, int value, ParseEngine& engine);
    void FireRequest(int code, int value);
    void FireGuarded(platform::DispId id, std::span<platform::Variant> args);
    void RequireRunTime(bool forRead) const;
    const GrammarImage& RequireGrammarIndex(platform::Variant index, int low, int high, int* value) const;
    void SymbolSearch(int kind);

    // Saved and plain properties.
    int16_t m_ctlVersion = 100;
    int16_t m_errBase = 30000;
    int16_t m_action = 0;
    int16_t m_symbolTableIndex = 0;
    std::optional<std::string> m_symbolTableValue;

    // Grammar and engine (the engine reads the image; both owned).
    std::unique_ptr<GrammarImage> m_image;
    std::unique_ptr<ParseEngine> m_engine;
    bool m_heldWithoutImage = false; // a saved object without a usable image was read

    // Hand-over with the worker: one turn word (HandOver). The worker writes
    // a request before it passes the turn to this thread (kTurnRequest) and
    // waits until this thread answers (kTurnReply); this thread reads the
    // request after it sees the turn. The worker is started by the first
    // parse and kept until destruction: between parses it waits on kTurnIdle
    // for kTurnStart or kTurnQuit. m_running is true from the start of a
    // parse until EndParse has seen the worker idle again.
    //
    // A request carries the deferred callbacks before it (start, actions;
    // ParseHost), each with the engine's mark: this thread fires them in
    // order, then the request's own event, and answers once. The worker
    // writes the batch before the request and empties it after the answer.
    //
    // What crosses at every hand-over stands with the turn word in one
    // cache line, which the turn brings to the other thread anyway: the
    // request, the abort flag, the token properties that a GetNextToken
    // handler writes and the worker then reads, and the first deferred
    // callbacks (the threads lie on different cores, often with a slow path
    // between them, and each further line costs a transfer or two). What
    // only this thread touches begins a line of its own.
    enum : uint32_t { kTurnIdle, kTurnStart, kTurnRequest, kTurnReply, kTurnQuit };
    static constexpr std::size_t kLine = 64;
    alignas(kLine) HandOver m_handOver;
    int16_t m_requestCode = 0;
    int16_t m_requestValue = 0;
    int16_t m_batchSize = 0;
    std::atomic<bool> m_abort{false};
    int16_t m_token = 0, m_tokenAttribute = 0, m_charCount = 0, m_lineCount = 0;
    // A deferred callback: request code, value, and the engine's mark.
    struct Deferred {
        int16_t code = 0;
        int16_t value = 0;
        int16_t current = 0;
        int16_t logged = 0;
    };
    static constexpr int kBatchCapacity = 64;
    std::array<Deferred, kBatchCapacity> m_batch{};
    std::string m_tokenText;
    // Where ParseTreeAttribute looks: at the mark of the deferred callback
    // being fired (or last fired, when its handler failed), else at the
    // engine's own current item.
    alignas(kLine) bool m_atMark = false;
    ParseMark m_mark;
    bool m_running = false;
    std::thread m_worker;
    bool m_inEvent = false;
    bool m_waiting = false;

    FileChooser m_chooser;
    AboutHandler m_about;
};

} // namespace zembra::parserctl
