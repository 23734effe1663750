// The parser control: holds one grammar image, runs the parse engine on the
// thread that sets Action and fires every engine callback there as its event;
// and the grammar persistence object that carries the image through a
// container's saved properties.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zembra/parserctl/grammar_image.h"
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
    class EventHost;
    friend class EventHost;

    void BindMembers();
    void SetAction(int16_t value);
    // Runs (or, resume, goes on with) the parse below Action until it ends
    // or pauses; a handler's error reaches the caller of Action once the
    // parse has unwound.
    void RunParse(bool resume);
    // The token properties into the engine: the answer to its token request.
    void HandTokenTo(ParseEngine& engine) const;
    // Fires an event of the running parse; false when the parse is to end
    // at once (the handler failed, or ended the parse).
    bool FireInParse(platform::DispId id, std::span<platform::Variant> args);
    void EndParse();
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
    int16_t m_token = 0, m_tokenAttribute = 0, m_charCount = 0, m_lineCount = 0;
    std::string m_tokenText;

    // Grammar and engine (the engine reads the image; both owned).
    std::unique_ptr<GrammarImage> m_image;
    std::unique_ptr<ParseEngine> m_engine;
    bool m_heldWithoutImage = false; // a saved object without a usable image was read

    // A grammar that a handler released (a new image, saved properties
    // loaded) while its parse runs below the handler: kept until that parse
    // has unwound.
    struct Retired {
        std::unique_ptr<GrammarImage> image;
        std::unique_ptr<ParseEngine> engine;
    };
    std::vector<Retired> m_retired;

    // m_running: a parse of this control runs on this thread now (below
    // Action); m_abort: a handler ended it, so it stops after that handler;
    // m_failure: the error of the handler that failed, for the caller of
    // Action; m_waiting: a parse is paused in the engine until Action = 1
    // or the next parse.
    bool m_running = false;
    bool m_abort = false;
    std::exception_ptr m_failure;
    bool m_inEvent = false;
    bool m_waiting = false;

    FileChooser m_chooser;
    AboutHandler m_about;
};

} // namespace zembra::parserctl
