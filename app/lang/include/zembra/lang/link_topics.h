// The text tables of the link topics Cursors, Measures, Readout and
// Statistics, the copy texts of the readout panes, the cursor values and the
// small text helpers they share, over a plain snapshot of what the main
// window shows. Nothing here touches a window: the program fills a
// LinkSnapshot from its controls and writes the returned text where it
// belongs (the topic windows' Results labels, the clipboard).
//
// Rows end with CR LF and cells are separated by TAB; a number cell is
// written by LinkNumber (the plain single-precision form: " .5", "-.25") or
// LinkVariant ("0.5", the user's decimal separator). Pure functions; any
// thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zembra::lang {

// The plain text of a single-precision number: a leading blank when it is
// not negative, at most 7 significant digits, a point, no zero before the
// point of a pure fraction, the exponent form below 1E-04 and from 1E+07.
std::string LinkNumber(float x);
// The same number as a variant's text: no leading blank, "0.5".
std::string LinkVariant(float x);
// The part of a caption before its first "("; the whole caption when it
// has none.
std::string CaptionHead(std::string_view caption);
// The text without the first occurrence of part (compared without regard to
// ASCII case) that ends at the end of the text or before a TAB, so that one
// TAB-led entry never takes a piece of a longer one; unchanged when there is
// none. An empty part changes nothing.
std::string RemoveText(std::string_view text, std::string_view part);
// A link reference as the clipboard's link format holds it:
// app "|" topic "!" item.
std::string LinkReference(std::string_view app, std::string_view topic, std::string_view item);

// The two time cursors' and the two voltage cursors' data values and their
// differences (T2 - T1, V2 - V1, single precision).
struct CursorValues {
    float t1 = 0, t2 = 0, dt = 0;
    float v1 = 0, v2 = 0, dv = 0;
};
CursorValues MakeCursorValues(float t1, float t2, float v1, float v2);

// What the tables and copy texts read. Captions are the labels' captions as
// they stand; numbers are the values behind them.
struct LinkSnapshot {
    // The time base (seconds); the zoom window counts only while dual is on.
    float mainWindowStart = 0, mainWindowEnd = 0;
    float zoomWindowStart = 0, zoomWindowEnd = 0;
    bool dualTimebase = false;
    // The last pointer readout (data units) and the volts per division last shown.
    float pointerReadoutX = 0, pointerReadoutY = 0;
    float shownVoltsPerDiv = 0;
    CursorValues cursors;
    // The four readouts' current value and statistics.
    struct Readout {
        float value = 0, max = 0, min = 0, mean = 0;
    };
    std::array<Readout, 4> readouts{};

    // The panes shown (statistics, cursors, measurements).
    bool statPictureVisible = false;
    bool cursorsPaneVisible = false; // ScopeDspDisp
    bool measPictureVisible = false;

    // Captions.
    std::string readoutStatus;
    std::string kbdReadout;
    std::string chnVdivText;
    std::array<std::string, 2> mouseDispText{};
    std::array<std::string, 4> lblTime{};
    std::array<std::string, 6> csrDispText{};
    std::array<std::string, 6> csrDscrText{};
    std::array<std::string, 4> measDispLabel{};
    std::array<std::string, 4> measDispText{};
    std::array<std::string, 4> measStatLabel{};
    std::array<std::string, 4> measDispMax{};
    std::array<std::string, 4> measDispMin{};
    std::array<std::string, 4> measDispAvg{};
    std::array<std::string, 4> measDispCrt{};
};

// The Results tables of the four topics.
std::string CursorsTable(const LinkSnapshot& s);
std::string MeasuresTable(const LinkSnapshot& s);
std::string ReadoutTable(const LinkSnapshot& s);
std::string StatisticsTable(const LinkSnapshot& s);

// The topic of the visible readout pane: "Statistics", "Cursors",
// "Measures", or "Readout" when none of them is shown (in that order).
std::string ReadoutPaneTopic(const LinkSnapshot& s);
// The copy text of the visible readout pane (same order): the panes'
// captions as displayed, with their units.
std::string ReadoutPaneText(const LinkSnapshot& s);

} // namespace zembra::lang
