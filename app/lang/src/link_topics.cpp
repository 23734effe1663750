// The link topics' text tables and the readout panes' copy texts (see
// link_topics.h).
#include "zembra/lang/link_topics.h"

#include <cstddef>

#include "zembra/platform/runtime.h"

namespace zembra::lang {

namespace {

constexpr std::string_view kTab = "\t";
constexpr std::string_view kEnd = "\r\n";
// Cells end with a tab and rows end with CRLF, so a blank cell is one space followed by a tab.
constexpr std::string_view kBlankCell = " \t"; // SP TAB

// Only A to Z are folded; every other byte, including non-ASCII, is compared as is.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameBlind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Builds one table row by row.
class Rows {
public:
    Rows& Text(std::string_view text) {
        m_out.append(text);
        return *this;
    }
    Rows& Tab() { return Text(kTab); }
    // Blanks(2) appends " \t \t", which is two empty cells.
    Rows& Blanks(int n) {
        for (int i = 0; i < n; ++i) m_out.append(kBlankCell);
        return *this;
    }
    Rows& End() { return Text(kEnd); }
    // Moves the text out, so each builder is meant to be taken once.
    std::string Take() { return std::move(m_out); }

private:
    std::string m_out;
};

// Z1 and Z2: the zoom window's ends while the dual time base is on.
std::string ZoomStart(const LinkSnapshot& s) { return s.dualTimebase ? LinkVariant(s.zoomWindowStart) : " "; }
// When the dual time base is off, each zoom end is a single space.
std::string ZoomEnd(const LinkSnapshot& s) { return s.dualTimebase ? LinkVariant(s.zoomWindowEnd) : " "; }
// E: the calculator's entry, or an empty cell.
std::string Entry(const LinkSnapshot& s) { return s.kbdReadout.empty() ? std::string(kBlankCell) : s.kbdReadout; }

} // namespace

// Most cells use LinkNumber; the cursor t2, dt, v2 and dv cells and the zoom ends use LinkVariant.
std::string LinkNumber(float x) { return platform::runtime::StrSingle(x); }

std::string LinkVariant(float x) { return platform::runtime::CStrSingle(x); }

// Keeps the text before the first '(', trailing space included, so "Time (ms)" gives "Time ". Text
// with no '(' is returned whole.
std::string CaptionHead(std::string_view caption) {
    const std::size_t open = caption.find('(');
    return std::string(open == std::string_view::npos ? caption : caption.substr(0, open));
}

// Removes only the first case-blind match that ends the text or is followed by a tab; the tab
// itself stays. ("Abc\tDEF", "def") gives "Abc\t", and ("abcd", "abc") is unchanged. The match may
// start mid-cell, so ("xABC", "abc") gives "x". An empty or longer part returns the text
// unchanged.
std::string RemoveText(std::string_view text, std::string_view part) {
    if (part.empty() || part.size() > text.size()) return std::string(text);
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        const std::size_t end = at + part.size();
        if (!SameBlind(text.substr(at, part.size()), part)) continue;
        if (end != text.size() && text[end] != '\t') continue;
        std::string out(text.substr(0, at));
        out.append(text.substr(end));
        return out;
    }
    return std::string(text);
}

// Builds "app|topic!item", so ("Zembra", "Cursors", "T1") gives "Zembra|Cursors!T1".
std::string LinkReference(std::string_view app, std::string_view topic, std::string_view item) {
    std::string out(app);
    out.append("|").append(topic).append("!").append(item);
    return out;
}

// The differences are second minus first, so t1 = 1 and t2 = 3.5 give dt = 2.5.
CursorValues MakeCursorValues(float t1, float t2, float v1, float v2) {
    CursorValues c;
    c.t1 = t1;
    c.t2 = t2;
    c.dt = t2 - t1;
    c.v1 = v1;
    c.v2 = v2;
    c.dv = v2 - v1;
    return c;
}

std::string CursorsTable(const LinkSnapshot& s) {
    const CursorValues& c = s.cursors;
    Rows r;
    // The title row is padded with five blank cells to the table's width.
    r.Text("Zembra Cursors").Tab().Blanks(5).End();
    r.Text(" ").Text(LinkNumber(s.mainWindowStart)).Tab().Blanks(1);
    r.Text(LinkNumber(s.pointerReadoutX)).Tab().Text(LinkNumber(s.pointerReadoutY)).Tab().Blanks(1);
    r.Text(LinkNumber(s.mainWindowEnd)).End();
    r.Text(ZoomStart(s)).Tab().Blanks(1).Text(LinkNumber(s.shownVoltsPerDiv)).Tab().Text("V/div").Tab().Blanks(1);
    r.Text(ZoomEnd(s)).End();
    // The time row pairs values with descriptions 0, 1 and 4, and the voltage row uses 2, 3 and 5.
    r.Text(LinkNumber(c.t1)).Tab().Text(s.csrDscrText[0]).Tab().Text(LinkVariant(c.t2)).Tab();
    r.Text(s.csrDscrText[1]).Tab().Text(LinkVariant(c.dt)).Tab().Text(s.csrDscrText[4]).End();
    r.Text(LinkNumber(c.v1)).Tab().Text(s.csrDscrText[2]).Tab().Text(LinkVariant(c.v2)).Tab();
    r.Text(s.csrDscrText[3]).Tab().Text(LinkVariant(c.dv)).Tab().Text(s.csrDscrText[5]).End();
    r.Text(s.readoutStatus).Tab().Blanks(4).Text(Entry(s)).End();
    return r.Take();
}

// The two readout rows, holding readouts 0 and 1 and then 2 and 3, appear only while the
// measurement picture is visible.
std::string MeasuresTable(const LinkSnapshot& s) {
    Rows r;
    r.Text("Zembra Measurements").Tab().Blanks(3).End();
    r.Text(LinkNumber(s.mainWindowStart)).Tab().Text(LinkNumber(s.pointerReadoutX)).Tab();
    r.Text(LinkNumber(s.pointerReadoutY)).Tab().Text(LinkNumber(s.mainWindowEnd)).End();
    r.Text(ZoomStart(s)).Tab().Text(LinkNumber(s.shownVoltsPerDiv)).Tab().Text("V/div").Tab().Text(ZoomEnd(s)).End();
    if (s.measPictureVisible) {
        for (std::size_t i = 0; i < 4; i += 2) {
            r.Text(LinkNumber(s.readouts[i].value)).Tab().Text(s.measDispLabel[i]).Tab();
            r.Text(LinkNumber(s.readouts[i + 1].value)).Tab().Text(s.measDispLabel[i + 1]).End();
        }
    }
    r.Text(s.readoutStatus).Tab().Blanks(2).Text(Entry(s)).End();
    return r.Take();
}

std::string ReadoutTable(const LinkSnapshot& s) {
    Rows r;
    r.Text("Zembra Readout").Tab().Blanks(4).End();
    r.Text(LinkNumber(s.mainWindowStart)).Tab().Text(CaptionHead(s.mouseDispText[0])).Tab();
    r.Text(LinkNumber(s.pointerReadoutX)).Tab().Text(LinkNumber(s.pointerReadoutY)).Tab();
    r.Text(LinkNumber(s.mainWindowEnd)).End();
    r.Text(ZoomStart(s)).Tab().Text(CaptionHead(s.chnVdivText)).Tab().Text(LinkNumber(s.shownVoltsPerDiv)).Tab();
    r.Text("V/div").Tab().Text(ZoomEnd(s)).End();
    r.Text(s.readoutStatus).Tab().Blanks(3).Text(Entry(s)).End();
    return r.Take();
}

std::string StatisticsTable(const LinkSnapshot& s) {
    Rows r;
    r.Text("Zembra Statistics").Tab().Blanks(4).End();
    // The label row starts with one blank cell and has no tab after the last label.
    r.Blanks(1);
    for (std::size_t i = 0; i < 4; ++i) {
        r.Text(s.measStatLabel[i]);
        if (i < 3) r.Tab();
    }
    r.End();
    struct Line {
        std::string_view name;
        float LinkSnapshot::Readout::*field;
    };
    // Each line selects one Readout field through a member pointer and writes it for every readout
    // in order.
    for (const Line line : {Line{"Max", &LinkSnapshot::Readout::max}, Line{"min", &LinkSnapshot::Readout::min},
                            Line{"Avg", &LinkSnapshot::Readout::mean}, Line{"Cur", &LinkSnapshot::Readout::value}}) {
        r.Text(line.name);
        for (const LinkSnapshot::Readout& readout : s.readouts) r.Tab().Text(LinkNumber(readout.*line.field));
        r.End();
    }
    // Unlike the other tables, this row uses kbdReadout directly, so an empty entry leaves no
    // blank cell.
    r.Text(s.readoutStatus).Tab().Blanks(3).Text(s.kbdReadout).End();
    return r.Take();
}

std::string ReadoutPaneTopic(const LinkSnapshot& s) {
    // Statistics wins over cursors, cursors over measures, and Readout is the fallback;
    // ReadoutPaneText uses the same order.
    if (s.statPictureVisible) return "Statistics";
    if (s.cursorsPaneVisible) return "Cursors";
    if (s.measPictureVisible) return "Measures";
    return "Readout";
}

namespace {

// Rows 2 and 3 of the measurement and readout copy texts.
void TimeRows(Rows& r, const LinkSnapshot& s) {
    r.Text(s.lblTime[0]).Tab().Text(s.mouseDispText[0]).Tab().Text(s.mouseDispText[1]).Tab().Text(s.lblTime[1]).End();
    r.Text(s.lblTime[2]).Tab().Text(s.chnVdivText).Tab().Text(s.lblTime[3]).End();
}

// The copy texts use the panes' displayed strings rather than reformatted numbers, and their title
// rows have no padding.
std::string StatisticsCopy(const LinkSnapshot& s) {
    Rows r;
    r.Text("Zembra Statistics").End();
    // Every label is preceded by a tab, so the first cell of this row is empty.
    for (const std::string& label : s.measStatLabel) r.Tab().Text(label);
    r.End();
    struct Line {
        std::string_view name;
        const std::array<std::string, 4>* cells;
    };
    for (const Line line : {Line{"Max", &s.measDispMax}, Line{"min", &s.measDispMin}, Line{"Avg", &s.measDispAvg},
                            Line{"Cur", &s.measDispCrt}}) {
        r.Text(line.name);
        for (const std::string& cell : *line.cells) r.Tab().Text(cell);
        r.End();
    }
    r.Text(s.readoutStatus).Tab().Text(s.kbdReadout).End();
    return r.Take();
}

std::string CursorsCopy(const LinkSnapshot& s) {
    Rows r;
    r.Text("Zembra Cursors").End();
    r.Text(s.lblTime[0]).Tab().Blanks(1).Text(s.mouseDispText[0]).Tab().Text(s.mouseDispText[1]).Tab().Blanks(1);
    r.Text(s.lblTime[1]).End();
    r.Text(s.lblTime[2]).Tab().Blanks(1).Text(s.chnVdivText).Tab().Blanks(1).Text(s.lblTime[3]).End();
    // Each row lists three display texts, each followed by its description: indices 0, 1 and 4,
    // then 2, 3 and 5.
    for (const std::array<std::size_t, 3> row :
         {std::array<std::size_t, 3>{0, 1, 4}, std::array<std::size_t, 3>{2, 3, 5}}) {
        for (std::size_t k = 0; k < 3; ++k) {
            r.Text(s.csrDispText[row[k]]).Tab().Text(s.csrDscrText[row[k]]);
            if (k < 2) r.Tab();
        }
        r.End();
    }
    r.Text(s.readoutStatus).Tab().Blanks(4).Text(s.kbdReadout).End();
    return r.Take();
}

std::string MeasuresCopy(const LinkSnapshot& s) {
    Rows r;
    r.Text("Zembra Measurements").End();
    TimeRows(r, s);
    for (std::size_t i = 0; i < 4; i += 2) {
        r.Text(s.measDispText[i]).Tab().Text(s.measDispLabel[i]).Tab();
        r.Text(s.measDispText[i + 1]).Tab().Text(s.measDispLabel[i + 1]).End();
    }
    r.Text(s.readoutStatus).Tab().Text(s.kbdReadout).End();
    return r.Take();
}

std::string ReadoutCopy(const LinkSnapshot& s) {
    Rows r;
    r.Text("Zembra Readout").End();
    TimeRows(r, s);
    r.Text(s.readoutStatus).Tab().Text(s.kbdReadout).End();
    return r.Take();
}

} // namespace

// The copy text follows the same pane priority as ReadoutPaneTopic, so topic and text always name
// the same pane.
std::string ReadoutPaneText(const LinkSnapshot& s) {
    if (s.statPictureVisible) return StatisticsCopy(s);
    if (s.cursorsPaneVisible) return CursorsCopy(s);
    if (s.measPictureVisible) return MeasuresCopy(s);
    return ReadoutCopy(s);
}

} // namespace zembra::lang
