/*
 * Writes the records of a grid as plain text, HTML or SYLK, to a file or to the clipboard.
 * ExportGrid starts a TRun, whose Execute gathers the columns, writes the head, lets Walk move the
 * data set and call the row writer of the chosen format, closes the document and puts the data set
 * back. Output goes through Emit, straight to the file or into one string when it must be
 * completed afterwards. Walk handles window messages between records, so the grid can vanish
 * during a run; FGridGone reports that and decides who frees the options.
 */
#include "controls/grid/xqexport.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbgrid.h"
#include "controls/common/Xqstr.h"
#include "framework/db/DB.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/Forms.h"
#include "framework/os/System.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The value itself has no use: initialising it runs the registration during static initialisation.
// ExportType and Options travel as an ordinal and as raw bits, so reordering their enumeration
// members changes the meaning of values already stored.
const bool kExportPublished = [] {
  TPublisher<TxqExportOptions>()
      .Prop("ExportType", tkEnumeration, [](TxqExportOptions& o) { return Variant(static_cast<Integer>(o.ExportType)); },
            [](TxqExportOptions& o, const Variant& v) { o.ExportType = static_cast<TxqGridExportType>(v.AsInteger()); })
      .Prop("Delimiter", tkLString, [](TxqExportOptions& o) { return Variant(o.Delimiter()); },
            [](TxqExportOptions& o, const Variant& v) { o.SetDelimiter(v.AsString()); },
            [](TxqExportOptions& o) { return o.Delimiter() != ","; })
      .Prop("FileName", tkLString, [](TxqExportOptions& o) { return Variant(o.FileName()); },
            [](TxqExportOptions& o, const Variant& v) { o.SetFileName(v.AsString()); })
      .Prop("Options", tkSet, [](TxqExportOptions& o) { return Variant(static_cast<Integer>(o.Options.Bits)); },
            [](TxqExportOptions& o, const Variant& v) { o.Options.Bits = static_cast<unsigned>(v.AsInteger()); })
      .Field("TitleName", &TxqExportOptions::TitleName)
      .Field("OutputWidthinTwips", &TxqExportOptions::OutputWidthinTwips)
      .Field("HTMLBorderWidth", &TxqExportOptions::HTMLBorderWidth);
  return true;
}();

// What tells the current record from the one a bookmark lands on after another program deleted it
// (bookmarks are record numbers: the number then holds the next record): the fields of the data
// set's primary or unique index, else its first field that is not a blob.
std::vector<TField*> IdentityFields(TDataSet* DS) {
  std::vector<TField*> fields;
  // The index definitions are reached as a published property because not every data set class has
  // them. Without them the search goes straight to the first field that is not a blob.
  auto* defs = IsPublishedProp(DS, "IndexDefs") ? dynamic_cast<TIndexDefs*>(GetObjectProp(DS, "IndexDefs")) : nullptr;
  if (defs) {
    defs->Update();
    // Stops at the first suitable index whose fields were all found. Expression indexes are passed
    // over, since their definition does not come down to a list of field names.
    for (Integer i = 0; i < defs->Count() && fields.empty(); ++i) {
      TIndexDef* def = defs->Items(i);
      if (def->Options.Contains(ixExpression) ||
          !(def->Options.Contains(ixPrimary) || def->Options.Contains(ixUnique)))
        continue;
      Integer pos = 1;
      // GetToken moves pos on past the name it returns, and a pos that is no longer positive ends
      // the list. One unknown name discards the whole index, because part of a key does not
      // identify a record.
      while (pos > 0) {
        TField* f = DS->FindField(Trim(GetToken(def->Fields, ";", pos)));
        if (!f) {
          fields.clear();
          break;
        }
        fields.push_back(f);
      }
    }
  }
  for (Integer i = 0; fields.empty() && i < DS->Fields()->Count(); ++i)
    if (!DS->Fields()->Fields(i)->IsBlob()) fields.push_back(DS->Fields()->Fields(i));
  return fields;
}

// Taken once before the walk and again after the return to the bookmark. Both lists come from the
// same fields in the same order, so comparing the vectors compares the records field by field.
std::vector<std::string> FieldValues(const std::vector<TField*>& Fields) {
  std::vector<std::string> values;
  for (TField* f : Fields) values.push_back(f->AsString());
  return values;
}

}  // namespace

TxqExportOptions::TxqExportOptions(TxqDBGrid* AGrid) : FGrid(AGrid) {}

void TxqExportOptions::SetDelimiter(const std::string& Value) { FDelimiter = Value; }
void TxqExportOptions::SetFileName(const std::string& Value) { FFileName = Value; }

// A name that was set wins. At design time an unset name stays empty, so the default computed for
// the running program does not appear there; otherwise the default is the program's own name with
// .txt.
std::string TxqExportOptions::FileName() const {
  if (!FFileName.empty()) return FFileName;
  if (FGrid && FGrid->ComponentState().Contains(csDesigning)) return "";
  // Never the working folder, which is the folder the programs share their tables in.
  std::string home = GetEnvironmentVariable("HOME");
  if (!home.empty() && home.back() != '/') home += '/';
  return home + GetFileNameNoExt(Application->ExeName()) + ".txt";
}

// ==== the export run ================================================================================

namespace {

// Being a plain pointer, it cannot be added to a string literal. That is why many Emit calls wrap
// their first piece in std::string.
const char* const CRLF = "\r\n";

// Makes text fit for element content and for attributes in double quotes; the single quote passes
// unchanged, so attributes must not be enclosed in those. A CR LF pair counts as one break: a<b,
// CR, LF, c becomes a&lt;b<BR>c.
std::string HtmlEscape(const std::string& V) {
  std::string out;
  out.reserve(V.size());
  for (size_t i = 0; i < V.size(); ++i) {
    const char c = V[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r':
        out += "<BR>";
        if (i + 1 < V.size() && V[i + 1] == '\n') ++i;
        break;
      case '\n': out += "<BR>"; break;
      default: out += c;
    }
  }
  return out;
}

// A COLORREF keeps red in its lowest byte, while HTML wants red first, so the bytes are printed
// from low to high: 0x0000FF, pure red, gives ff0000. The buffer holds the six digits and the
// closing zero.
std::string HtmlColor(TColor C) {
  const COLORREF rgb = ColorToRGB(C);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2.2x%2.2x%2.2x", static_cast<unsigned>(rgb & 0xFF),
                static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>((rgb >> 16) & 0xFF));
  return buf;
}

std::string BgColor(TColor C) { return "BGCOLOR=#" + HtmlColor(C); }

std::string Style(TFont* F) {
  return "STYLE=\"font-family: " + HtmlEscape(F->Name()) + ";font-size: " + IntToStr(F->Size()) + " pt;color:#" +
         HtmlColor(F->Color()) + ";\"";
}

const char* const CheckedInput = "<input align=\"middle\" type=\"checkbox\" checked >";
const char* const UncheckedInput = "<INPUT ALIGN=\"middle\" TYPE=\"checkbox\" >";

// The form control standing for a cell edited by Control (a radio group named by a "CustomEdit"
// line, a check box or a combo box) with the cell text Raw on row R; False for any other control.
bool HtmlFormControl(TWinControl* Control, const std::string& Type, const std::string& Raw, Integer R,
                     std::string& Out) {
  // False makes the caller fall back to the cell's text, so a control name that leads to nothing
  // does no harm to the row.
  if (!Control) return false;
  auto* items = IsPublishedProp(Control, "Items") ? dynamic_cast<TStrings*>(GetObjectProp(Control, "Items")) : nullptr;
  if (SameText(Type, "CustomEdit") && dynamic_cast<IxqRadioItems*>(Control)) {
    Out.clear();
    for (Integer k = 0; items && k < items->Count(); ++k) {
      const std::string value = GetRadioItemValue(Control, k);
      // Raw is what the cell displays, not what the field stores, so the item's value is turned
      // into its display text before comparing. The value attribute still receives the stored
      // form.
      const bool checked = SameText(Raw, GetRadioDisplayText(Control, value));
      Out += "<input align=\"middle\" type=\"radio\" value=\"" + HtmlEscape(value) + "\" name=\"radio" + IntToStr(R) +
             "\"" + (checked ? " checked" : "") + ">" + HtmlEscape(items->Get(k)) + "<BR>" + CRLF;
    }
    return true;
  }
  if (Control->InheritsFrom("TxqCheckBox") && IsPublishedProp(Control, "ValueChecked")) {
    Out = SameText(Raw, GetStrProp(Control, "ValueChecked")) ? CheckedInput : UncheckedInput;
    return true;
  }
  if (Control->InheritsFrom("TxqDBComboBox")) {
    const bool mapped = IsPublishedProp(Control, "MapList") && GetPropValue(Control, "MapList").AsBoolean();
    Out = "<Select Name=\"xqCombo" + IntToStr(R) + "\">" + CRLF;
    for (Integer k = 0; items && k < items->Count(); ++k) {
      const std::string item = items->Get(k);
      // In a mapped list an item is the display text, a tab and the stored value: "Open", tab, "O"
      // shows Open and submits O. Without a tab the position is npos, and the whole item serves as
      // both.
      const size_t tab = mapped ? item.find('\t') : std::string::npos;
      const std::string display = item.substr(0, tab);
      const std::string stored = tab == std::string::npos ? item : item.substr(tab + 1);
      Out += "<Option Value=\"" + HtmlEscape(stored) + "\"" + (SameText(Raw, display) ? " selected" : "") + ">" +
             HtmlEscape(display) + CRLF;
    }
    Out += std::string("</Select>") + CRLF;
    return true;
  }
  return false;
}

// T must already be HTML, since nothing is escaped here. Italic is wrapped first and ends up
// innermost: bold italic x becomes <B><I>x</I></B>.
std::string FontTags(TFont* F, std::string T) {
  const TFontStyles s = F->Style();
  if (s.Contains(fsItalic)) T = "<I>" + T + "</I>";
  if (s.Contains(fsBold)) T = "<B>" + T + "</B>";
  if (s.Contains(fsUnderline)) T = "<U>" + T + "</U>";
  if (s.Contains(fsStrikeOut)) T = "<STRIKE>" + T + "</STRIKE>";
  return T;
}

const char* AlignWord(TAlignment A) { return A == taRightJustify ? "right" : A == taCenter ? "center" : "left"; }
const char* AlignLetter(TAlignment A) { return A == taRightJustify ? "R" : A == taCenter ? "C" : "L"; }

TAlignment FieldAlign(TField* F) { return static_cast<TAlignment>(F->Alignment()); }

// The font style is left out on purpose of this test: Style writes name, size and colour only, and
// bold, italic and the like are expressed by FontTags.
bool FontsDiffer(TFont* A, TFont* B) {
  return A->Name() != B->Name() || A->Size() != B->Size() || A->Color() != B->Color();
}

// The first style present opens the ;S field and later ones add their letter: bold italic gives
// ;SBI, italic alone ;SI. The size is in twentieths of a point, so 10 points become M200. Colour
// is not part of the record, so fonts differing only in colour share one.
std::string SylkFontRecord(TFont* F) {
  const TFontStyles s = F->Style();
  std::string style;
  if (s.Contains(fsBold)) style = ";SB";
  if (s.Contains(fsItalic)) style += style.empty() ? ";SI" : "I";
  if (s.Contains(fsUnderline)) style += style.empty() ? ";SU" : "U";
  if (s.Contains(fsStrikeOut)) style += style.empty() ? ";SS" : "S";
  return "P;F" + F->Name() + ";M" + IntToStr(F->Size() * 20) + style;
}

// Only these targets become links; anything else (script, data, file targets) is shown as text.
bool SafeLink(const std::string& Link) {
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. Lower-casing lets the MailTo: that HtmlRow puts in front of an address pass.
  const std::string l = LowerCase(Link);
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0 || l.rfind("mailto:", 0) == 0;
}

std::string TrimRightBlanks(std::string S) {
  while (!S.empty() && S.back() == ' ') S.pop_back();
  return S;
}

// Pads but never cuts: a longer value comes back whole and pushes the rest of its line to the
// right. Width counts bytes. Padded("7", 3, true) gives two blanks and the 7.
std::string Padded(const std::string& S, Integer Width, bool Right) {
  const Integer n = static_cast<Integer>(S.size());
  if (n >= Width) return S;
  return Right ? std::string(static_cast<size_t>(Width - n), ' ') + S : S + std::string(static_cast<size_t>(Width - n), ' ');
}

bool IsIntegerField(TField* F) {
  switch (F->DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint: return true;
    default: return false;
  }
}

}  // namespace

// With a delimiter, text holding a quote, a line break or the delimiter itself is quoted even
// without esoDblQuoteFields, and inner quotes are doubled: a"b becomes "a""b". An empty value
// stays empty there. Without a delimiter the option alone decides, and an empty value gets its two
// quotes too, as the fixed column widths allow for them.
std::string TxqExportOptions::QuoteField(const std::string& Value) {
  const bool text = ExportType == xqgetTxt;
  if (text && !FDelimiter.empty()) {
    const bool mustQuote = Value.find_first_of("\"\r\n") != std::string::npos || Value.find(FDelimiter) != std::string::npos;
    if (!Options.Contains(esoDblQuoteFields) && !mustQuote) return Value;
    if (Value.empty()) return Value;
    return "\"" + StringReplace(Value, "\"", "\"\"", rfReplaceAll) + "\"";
  }
  if (!Options.Contains(esoDblQuoteFields)) return Value;
  if (!Value.empty() || (FDelimiter.empty() && text)) return "\"" + Value + "\"";
  return Value;
}

// One export: the columns, the output (file or accumulated text), the walk and the restore.
class TxqExportOptions::TRun {
 public:
  // Set is a copy of the options at the start, so a change made while messages are handled cannot,
  // say, leave out the end mark for a start mark already written. QuoteField does not use this
  // copy but reads the options object.
  explicit TRun(TxqExportOptions* O) : Opt(O), Grid(O->FGrid), Set(O->Options) {}

  void Execute();

 private:
  struct TCol {
    Integer Index;  // data column
    TField* Field;
    // False when the grid's export hook refused the column. The entry stays in Cols all the same,
    // since title groups are runs of neighbouring columns, exported or not.
    bool Exported;
  };
  void Emit(const std::string& S);
  void TextHead();
  void TextRow(Integer R);
  void HtmlHead();
  void HtmlRow(Integer R);
  void SylkHead();
  void SylkRow(Integer R);
  Integer FontIndex(TFont* F);
  // Font, brush and alignment of a column title, through the grid's title hook with esoDynamicColors.
  void TitleAttributes(const TCol& C, TFont& Font, TBrush& Brush, TAlignment& Align);
  // Font and brush of a data cell (the alternating colour when asked), through the grid's colour
  // hook with esoDynamicColors.
  void CellAttributes(const TCol& C, bool Alternate, TFont& Font, TBrush& Brush);
  std::string Title(const TCol& C) const;
  std::string Group(const TCol& C) const;
  // The exported columns of the run of adjacent columns sharing C's group; Last is the run's last
  // data column.
  Integer ExportedInGroup(const TCol& C, size_t& Last) const;
  void Walk();
  void PlaceOnClipboard();

  TxqExportOptions* Opt;
  TxqDBGrid* Grid;
  TxqExportSaveOptions Set;
  std::unique_ptr<TFileStream> File;
  bool Accumulate = false;
  std::string Out;
  std::vector<TCol> Cols;
  // Screen pixels of the exported columns plus 5 for each; HtmlRow scales cell widths against it.
  Integer TotalWidth = 0;
  // 1 when a record number column comes first, else 0. It is added to column counts and shifts the
  // SYLK column positions.
  Integer RC = 0;
  // The position of a record in this list is the number that cells refer to, so entries are
  // appended and not moved or removed.
  std::vector<std::string> Fonts;
  Integer Records = 0;
};

// Without a file the text is collected whatever Accumulate says. SYLK for a file is collected as
// well, because Execute still has to insert into its beginning.
void TxqExportOptions::TRun::Emit(const std::string& S) {
  if (Accumulate || !File)
    Out += S;
  else if (!S.empty())
    File->WriteBuffer(S.data(), static_cast<Integer>(S.size()));
}

std::string TxqExportOptions::TRun::Title(const TCol& C) const {
  TxqColumn* col = Grid->ColumnByIndex(C.Index);
  return col ? col->GetDisplayLabel() : C.Field->DisplayLabel();
}

std::string TxqExportOptions::TRun::Group(const TCol& C) const {
  TxqColumn* col = Grid->ColumnByIndex(C.Index);
  return col ? col->GetGroupName() : "";
}

Integer TxqExportOptions::TRun::ExportedInGroup(const TCol& C, size_t& Last) const {
  const std::string g = Group(C);
  size_t first = static_cast<size_t>(C.Index);
  // Last is set even when the count comes out as 0: callers jump to it to skip the whole run. For
  // groups A, A, B with the second column refused, the first column yields a count of 1 and Last
  // 1.
  Last = first;
  while (first > 0 && Group(Cols[first - 1]) == g) --first;
  while (Last + 1 < Cols.size() && Group(Cols[Last + 1]) == g) ++Last;
  Integer n = 0;
  for (size_t k = first; k <= Last; ++k) n += Cols[k].Exported ? 1 : 0;
  return n;
}

void TxqExportOptions::TRun::TitleAttributes(const TCol& C, TFont& Font, TBrush& Brush, TAlignment& Align) {
  // The grid's own settings go in first, so a hook that changes nothing, or only one of them,
  // leaves the rest valid.
  Font.Assign(Grid->TitleFont());
  Brush.SetColor(Grid->TitleColor());
  Align = Grid->TitleAlignment();
  if (Set.Contains(esoDynamicColors)) Grid->DoCalcTitleAttributes(C.Field->FieldName(), &Font, &Brush, Align);
}

void TxqExportOptions::TRun::CellAttributes(const TCol& C, bool Alternate, TFont& Font, TBrush& Brush) {
  Font.Assign(Grid->Font());
  Brush.SetColor(Alternate ? Grid->PaintOptions()->AlternatingRowColor() : Grid->Color());
  if (Set.Contains(esoDynamicColors)) Grid->DoCalcCellColors(C.Field, TGridDrawState{}, false, &Font, &Brush);
}

// Equal fonts share a number. SylkHead asks for the title font first, which fixes it as 0, and
// then for the grid font, which gets 1 unless its record is the same.
Integer TxqExportOptions::TRun::FontIndex(TFont* F) {
  const std::string rec = SylkFontRecord(F);
  for (size_t i = 0; i < Fonts.size(); ++i)
    if (Fonts[i] == rec) return static_cast<Integer>(i);
  Fonts.push_back(rec);
  return static_cast<Integer>(Fonts.size() - 1);
}

void TxqExportOptions::TRun::TextHead() {
  const std::string& d = Opt->FDelimiter;
  const bool q = Set.Contains(esoDblQuoteFields);
  std::string line;
  if (Set.Contains(esoShowRecordNo)) line += d.empty() ? Padded("#", 8, true) + " " : Opt->QuoteField("#") + d;
  for (const TCol& c : Cols) {
    if (!c.Exported) continue;
    // A tilde in a title marks a line break; a text line has no room for one, so it becomes a
    // blank.
    const std::string title = Opt->QuoteField(StringReplace(Title(c), "~", " ", rfReplaceAll));
    const bool last = c.Index == static_cast<Integer>(Cols.size()) - 1;
    if (d.empty()) {
      TxqColumn* col = Grid->ColumnByIndex(c.Index);
      // Two more places when values are quoted. A title longer than this is not cut, and TextRow
      // widens its column to match.
      const Integer width = (col ? col->GetDisplayWidth() : c.Field->DisplayWidth()) + (q ? 2 : 0);
      line += Padded(title, width, FieldAlign(c.Field) != taLeftJustify);
      if (!last) line += " ";
    } else {
      line += title;
      if (!last) line += d;
    }
  }
  Emit(line + CRLF);
}

// Reads the cells from the record the data set stands on, so Walk must have moved there first. R
// is the running number of the export, not a record number of the table.
void TxqExportOptions::TRun::TextRow(Integer R) {
  const std::string& d = Opt->FDelimiter;
  const Integer q = Set.Contains(esoDblQuoteFields) ? 2 : 0;
  std::string line;
  if (Set.Contains(esoShowRecordNo))
    line += d.empty() ? Padded(Opt->QuoteField(IntToStr(R)), 8, true) + " " : Opt->QuoteField(IntToStr(R)) + d;
  for (const TCol& c : Cols) {
    if (!c.Exported) continue;
    std::string text;
    Grid->GetCellDisplayText(c.Index, text);
    const bool last = c.Index == static_cast<Integer>(Cols.size()) - 1;
    if (d.empty()) {
      // A line break would end the record in the middle of its row.
      for (char& ch : text)
        if (ch == '\r' || ch == '\n') ch = ' ';
      TxqColumn* col = Grid->ColumnByIndex(c.Index);
      const Integer display = col ? col->GetDisplayWidth() : c.Field->DisplayWidth();
      // Keeps the values under their titles: with the title Customer (8), a display width of 5 and
      // no quotes, the header takes 8 places, and so must each value.
      const Integer width = std::max(static_cast<Integer>(Title(c).size()) + q, display + q);
      line += Padded(Opt->QuoteField(text), width, FieldAlign(c.Field) != taLeftJustify);
      if (!last) line += " ";
    } else {
      // Line breaks are kept in this form, as QuoteField encloses a value containing them in
      // quotes.
      line += Opt->QuoteField(text);
      if (!last) line += d;
    }
  }
  Emit(line + CRLF);
}

void TxqExportOptions::TRun::HtmlHead() {
  TFont* titleFont = Grid->TitleFont();
  // A clipboard export has no file to be named after, so the page takes the title instead.
  const std::string title = Set.Contains(esoClipboard) ? Opt->TitleName : Opt->FileName();
  Emit(std::string("<HTML>") + CRLF + "<HEAD>" + CRLF + "<TITLE>" + HtmlEscape(title) + "</TITLE>" + CRLF + "</HEAD>" +
       CRLF + "<BODY>" + CRLF);
  // PlaceOnClipboard searches for this mark and for the end mark written by Execute to compute its
  // offsets, so the spelling must be the same in all places.
  if (Set.Contains(esoClipboard)) Emit("<!--StartFragment-->");
  Emit("<TABLE ALIGN=Center BORDER=\"" + IntToStr(Opt->HTMLBorderWidth) +
       "\" CELLPADDING=\"1\" CELLSPACING=\"0\" dir=\"" + (Grid->BiDiMode() != bdLeftToRight ? "RTL" : "LTR") + "\"" +
       (Set.Contains(esoTransparentGrid) ? ">" : " " + BgColor(Grid->Color()) + ">") + CRLF + "<THEAD>" + CRLF);
  if (!Set.Contains(esoShowHeader)) {
    Emit(std::string("</THEAD>") + CRLF);
  } else {
    if (Set.Contains(esoShowTitle))
      Emit("<TR " + Style(titleFont) + " " + BgColor(Grid->TitleColor()) + ">" + CRLF + "<TH colspan=\"" +
           IntToStr(static_cast<Integer>(Cols.size()) + RC) + "\" scope=\"colgroup\">" + HtmlEscape(Opt->TitleName) +
           "</TH>" + CRLF + "</TR>" + CRLF);
    // A second title row exists only when some group has an exported column.
    bool twoRows = false;
    for (const TCol& c : Cols) twoRows = twoRows || (c.Exported && !Group(c).empty());
    const std::string span = twoRows ? " RowSpan=\"2\">" : ">";
    // The first pass writes group names and the titles of ungrouped columns, which span both rows;
    // the second writes the titles under the groups. For a column A and a group G over B and C,
    // row one holds A and G, G with a ColSpan of 2, and row two holds B and C.
    for (Integer pass = 1; pass <= (twoRows ? 2 : 1); ++pass) {
      Emit("<TR " + Style(titleFont) + " ALIGN=" + AlignWord(Grid->TitleAlignment()) + ">" + CRLF);
      if (pass == 1 && Set.Contains(esoShowRecordNo))
        Emit("<TD ALIGN=\"CENTER\" " + Style(titleFont) + " SCOPE=\"col\" bgcolor=#" + HtmlColor(Grid->TitleColor()) +
             span + FontTags(titleFont, "#") + "</TD>" + CRLF);
      for (size_t i = 0; i < Cols.size(); ++i) {
        const TCol& c = Cols[i];
        TFont font;
        TBrush brush;
        TAlignment align;
        TitleAttributes(c, font, brush, align);
        const std::string S = FontsDiffer(&font, titleFont) ? " " + Style(&font) : "";
        const std::string group = Group(c);
        if (pass == 1 && !group.empty()) {
          size_t last;
          const Integer J = ExportedInGroup(c, last);
          if (J > 0)
            Emit("<TD" + S + " SCOPE=\"col\" bgcolor=#" + HtmlColor(brush.Color()) + " ALIGN=CENTER ColSpan=\"" +
                 IntToStr(J) + "\">" + FontTags(&font, HtmlEscape(group)) + "</TD>" + CRLF);
          // Jumps to the end of the run, and the loop's own step then moves past it; otherwise the
          // group would be written again for each of its columns.
          i = last;
          continue;
        }
        if (!c.Exported) continue;
        // Escaping comes before the tilde is replaced, or the inserted <BR> would itself be
        // escaped and shown as text.
        const std::string titleText = StringReplace(HtmlEscape(Title(c)), "~", "<BR>", rfReplaceAll);
        if (pass == 1)
          Emit("<TD" + S + " ALIGN=\"" + AlignWord(align) + "\" SCOPE=\"col\" bgcolor=#" + HtmlColor(brush.Color()) +
               span + FontTags(&font, titleText) + "</TD>" + CRLF);
        else if (!group.empty())
          Emit("<TD" + S + " ALIGN=\"" + AlignWord(align) + "\" SCOPE=\"col\" bgcolor=#" + HtmlColor(brush.Color()) +
               " >" + FontTags(&font, titleText) + "</TD>" + CRLF);
      }
      Emit(std::string("</TR>") + CRLF);
    }
    Emit(std::string("</THEAD>") + CRLF);
  }
  if (Set.Contains(esoShowFooter) && Grid->Options().Contains(dgShowFooter)) {
    Emit("<TFOOT " + Style(titleFont) + " " + BgColor(Grid->FooterColor()) + ">" + CRLF + "<TR>" + CRLF);
    for (const TCol& c : Cols) {
      TxqColumn* col = Grid->ColumnByIndex(c.Index);
      const std::string value = col ? col->FooterValue() : "";
      if (value.empty())
        Emit(std::string("<TD>&nbsp;</TD>") + CRLF);
      else
        Emit(std::string("<TD ALIGN=") + AlignWord(FieldAlign(c.Field)) + " " + Style(Grid->Font()) + " " +
             BgColor(Grid->FooterCellColor()) + ">" + HtmlEscape(value) + "</TD>" + CRLF);
    }
    Emit(std::string("</TR>") + CRLF + "</TFOOT>" + CRLF);
  }
  Emit(std::string("<TBODY>") + CRLF);
}

void TxqExportOptions::TRun::HtmlRow(Integer R) {
  TFont* gridFont = Grid->Font();
  Emit("<TR VALIGN=\"TOP\" " + Style(gridFont) + ">" + CRLF);
  if (Set.Contains(esoShowRecordNo))
    Emit("<TD WIDTH=\"0*\" NOWRAP ALIGN=\"right\" scope=\"row\" " + Style(Grid->TitleFont()) + " " +
         BgColor(Grid->TitleColor()) + ">" + IntToStr(R) + "</TD>" + CRLF);
  // The ratio of the wanted width to the grid's width, both in twips, 1440 to the inch. At 96
  // pixels per inch, 480 pixels are 5 inches or 7200 twips; a wanted 14400 gives 2.0, and a
  // 100-pixel column is written as 200. No wanted width, or no exported width to divide by, leaves
  // 1.0.
  const double factor =
      Opt->OutputWidthinTwips != 0 && TotalWidth > 0
          ? Opt->OutputWidthinTwips / (static_cast<double>(TotalWidth) / Screen->PixelsPerInch() * 1440.0)
          : 1.0;
  for (const TCol& c : Cols) {
    if (!c.Exported) continue;
    std::string raw;
    Grid->GetCellDisplayText(c.Index, raw);
    // A cell of blanks alone counts as empty from here on and gets the &nbsp; below.
    raw = TrimRightBlanks(raw);
    std::string type, params;
    Grid->GetControlInfo(c.Field->FieldName(), type, params);
    std::string V = HtmlEscape(raw);
    std::string control;
    if (Set.Contains(esoAddControls) && SameText(type, "CheckBox")) {
      // The part before the first semicolon is the checked value: with parameters "Y;N" a cell
      // showing Y is ticked. This comparison respects case.
      const std::string checked = params.substr(0, params.find(';'));
      V = raw == checked ? CheckedInput : UncheckedInput;
    } else if (Set.Contains(esoAddControls) && IsCustomControlType(type) &&
               HtmlFormControl(Grid->FindEditControl(params.substr(0, params.find(';'))), type, raw, R, control)) {
      V = control;
    } else if (raw.empty()) {
      V = "&nbsp;";
    }
    if (Set.Contains(esoEmbedURL) && SameText(type, "URL-Link")) {
      std::string display, link;
      Grid->SplitURLLink(c.Field->AsString(), display, link);
      const size_t at = link.find('@'), dot = link.find('.');
      // A link that is displayed as itself and has text before an @ with the first dot after it is
      // taken for a mail address. It needs the prefix, since SafeLink would refuse the bare
      // address.
      if (SameText(display, link) && at != std::string::npos && at > 0 && dot != std::string::npos && at < dot &&
          UpperCase(link).find("MAILTO:") == std::string::npos)
        link = "MailTo:" + link;
      // V is already HTML and may hold a form control, so only the link is escaped here. A refused
      // link leaves the plain cell content.
      if (SafeLink(link)) V = "<A href=\"" + HtmlEscape(link) + "\">" + V + "</A>";
    }
    std::string cell = "<TD NOWRAP";
    if (!SameText(type, "CheckBox")) cell += std::string(" ALIGN=\"") + AlignWord(FieldAlign(c.Field)) + "\"";
    TFont font;
    TBrush brush;
    // Even export numbers get the alternating colour: records 2, 4, 6. What the cell shares with
    // the row or the table is not repeated in its tag, which keeps large exports smaller.
    CellAttributes(c, Set.Contains(esoShowAlternating) && R % 2 == 0, font, brush);
    if (FontsDiffer(&font, gridFont)) cell += " " + Style(&font);
    if (brush.Color() != Grid->Color() && brush.Color() != clNone) cell += " " + BgColor(brush.Color());
    // Grid columns include the indicator column where there is one, so the data column number is
    // shifted to reach the right width.
    const Integer width = Grid->ColWidths(c.Index + Grid->IndicatorOffset());
    if (!Set.Contains(esoBestColFit))
      cell += " WIDTH=\"" + IntToStr(static_cast<Integer>(std::lround(width * factor))) + "\" SCOPE=\"row\">";
    else if (SameText(type, "RichEdit") ||
             (c.Field->DataType() == ftMemo && Grid->MemoAttributes().Contains(mGridShow)))
      cell += " WIDTH=\"" + IntToStr(width) + "\" SCOPE=\"row\">";
    else
      cell += " WIDTH=\"0*\" SCOPE=\"row\">";
    Emit(cell + FontTags(&font, V) + "</TD>" + CRLF);
  }
  Emit(std::string("</TR>") + CRLF);
}

void TxqExportOptions::TRun::SylkHead() {
  TFont* titleFont = Grid->TitleFont();
  // The order of these two calls matters: fixed records below and in SylkRow name fonts 0 and 1
  // directly.
  FontIndex(titleFont);
  FontIndex(Grid->Font());
  Emit(std::string("ID;PQVR 3000;N;E") + CRLF);
  // The number of rows is not known yet. Execute looks for this very beginning, B;Y;X, and inserts
  // the count after the Y, so both places must change together.
  Emit("B;Y;X" + IntToStr(static_cast<Integer>(Cols.size()) + RC) + CRLF);
  Emit(std::string("F;G;M255") + CRLF);
  if (RC) Emit(std::string("F;W1 1 10") + CRLF);
  Integer K = RC + 1;
  for (const TCol& c : Cols) {
    if (!c.Exported) continue;
    TxqColumn* col = Grid->ColumnByIndex(c.Index);
    const Integer width = Set.Contains(esoBestColFit) || !col ? c.Field->DisplayWidth() : col->GetDisplayWidth();
    Emit("F;W" + IntToStr(K) + " " + IntToStr(K) + " " + IntToStr(width) + CRLF);
    ++K;
  }
  if (Set.Contains(esoShowHeader)) {
    const auto sylkText = [](const std::string& T) {
      // A semicolon separates the fields of a SYLK record, so one inside a text is doubled.
      return StringReplace(StringReplace(T, ";", ";;", rfReplaceAll), "~", " ", rfReplaceAll);
    };
    bool grouped = false;
    // The limit is worked out again after the first pass, which sets grouped when it meets a group
    // with an exported column. Without one there is a single title row.
    for (Integer pass = 1; pass <= (grouped ? 2 : 1) || (pass == 2 && grouped); ++pass) {
      if (pass == 2 && !grouped) break;
      if (RC) Emit(pass == 1 ? std::string("F;SLRTM0;FG0C;Y1;X1") + CRLF + "C;K\"#\"" + CRLF
                             : std::string("F;SLRBM0;FG0C;Y2;X1") + CRLF);
      for (size_t p = 0; p < Cols.size(); ++p) {
        const TCol& c = Cols[p];
        const std::string x = IntToStr(static_cast<Integer>(p) + 1 + RC);
        const std::string group = Group(c);
        if (pass == 1 && !group.empty()) {
          size_t last;
          const Integer J = ExportedInGroup(c, last);
          if (J > 0) {
            grouped = true;
            Emit("F;SLTBM0;FG0C;Y1;X" + x + CRLF + "C;K\"" + sylkText(group) + "\"" + CRLF);
            // The group name stands in its first cell only; the remaining exported cells get top
            // and bottom borders, so that the run looks like one box.
            for (size_t k = p + 1; k <= last; ++k)
              if (Cols[k].Exported) Emit("F;STBM0;FG0C;X" + IntToStr(static_cast<Integer>(k) + 1 + RC) + CRLF);
          }
          p = last;
          continue;
        }
        if (!c.Exported) continue;
        TFont font;
        TBrush brush;
        TAlignment align;
        TitleAttributes(c, font, brush, align);
        const std::string P = IntToStr(FontIndex(&font));
        const std::string title = "C;K\"" + sylkText(Title(c)) + "\"" + CRLF;
        // In the second row a grouped column gets its title, while an ungrouped one, titled in the
        // first row, gets just the lower part of its border.
        if (pass == 2 && !group.empty())
          Emit("F;SLTBRM" + P + ";FG0" + AlignLetter(align) + ";Y2;X" + x + CRLF + title);
        else if (pass == 2)
          Emit("F;SLRBM" + P + ";FG0" + AlignLetter(align) + ";Y2;X" + x + CRLF);
        else
          Emit("F;SLRTM" + P + ";FG0" + AlignLetter(align) + ";Y1;X" + x + CRLF + title);
      }
    }
  }
  Emit(CRLF);
}

void TxqExportOptions::TRun::SylkRow(Integer R) {
  // Two rows are set aside for titles whenever the header is shown, even if no group fills the
  // second: record 1 goes to row 3. Execute adds the same 2 to the row count.
  const std::string Y = IntToStr(Set.Contains(esoShowHeader) ? R + 2 : R);
  TFont* gridFont = Grid->Font();
  TFont* titleFont = Grid->TitleFont();
  if (RC) {
    // Compares what SylkFontRecord puts into a record. If all three agree, both fonts share number
    // 0 and the grid font has no number 1 of its own.
    const bool same = titleFont->Name() == gridFont->Name() && titleFont->Size() == gridFont->Size() &&
                      titleFont->Style() == gridFont->Style();
    Emit(std::string(same ? "F;SLRTBM0;FG0L;Y" : "F;SLRTBM1;FG0L;Y") + Y + ";X1" + CRLF + "C;K" + IntToStr(R) + CRLF);
  }
  for (size_t p = 0; p < Cols.size(); ++p) {
    const TCol& c = Cols[p];
    if (!c.Exported) continue;
    TFont font;
    TBrush brush;
    CellAttributes(c, false, font, brush);
    Emit("F;SLTRBM" + IntToStr(FontIndex(&font)) + ";FG0" + AlignLetter(FieldAlign(c.Field)) + ";Y" + Y + ";X" +
         IntToStr(static_cast<Integer>(p) + RC + 1) + CRLF);
    std::string text;
    Grid->GetCellDisplayText(c.Index, text);
    // Integers are written without quotes, which makes them numbers rather than text to the
    // program reading the file.
    if (IsIntegerField(c.Field)) {
      Emit("C;K" + StringReplace(text, ";", ";;", rfReplaceAll) + CRLF);
      continue;
    }
    // A control character would end or corrupt the record; the cut comes before ";" is doubled so
    // that a doubled pair is never split.
    for (char& ch : text)
      if (static_cast<unsigned char>(ch) < 32) ch = ' ';
    if (text.size() > 255) text.resize(255);
    text = StringReplace(text, ";", ";;", rfReplaceAll);
    Emit("C;K\"" + text + "\"" + CRLF);
  }
}

void TxqExportOptions::TRun::Walk() {
  TDataSet* ds = Grid->DataLink()->DataSet();
  const TxqGridExportType type = Opt->ExportType;
  // Writes one record and then lets the application handle its messages, which keeps windows alive
  // but can also destroy the grid. False means just that, and the caller must return at once
  // without touching grid or data set again.
  const auto row = [&](Integer R) {
    if (type == xqgetTxt) TextRow(R);
    else if (type == xqgetHTML) HtmlRow(R);
    else SylkRow(R);
    Records = R;
    Application->ProcessMessages();
    return !Opt->FGridGone;
  };
  if (Set.Contains(esoSaveSelectedOnly)) {
    Grid->DropInvalidBookmarks();
    Grid->SortSelectedBookmarks();
    // The list is copied, so a selection changed while messages are handled does not disturb the
    // loop.
    const std::vector<TBookmark> marks = Grid->SelectedBookmarks();
    if (marks.empty() && type == xqgetHTML)
      Emit("<TR " + BgColor(Grid->TitleColor()) + "><TH colspan=" + IntToStr(static_cast<Integer>(Cols.size()) + RC) +
           " scope=colgroup>No Records Selected</TH></TR>" + CRLF);
    Integer R = 0;
    for (const TBookmark& b : marks) {
      // Checked again although invalid bookmarks were dropped above, because a record can
      // disappear during the run. R advances only for records written, so the numbers have no
      // gaps.
      if (!ds->BookmarkValid(b)) continue;
      ds->GotoBookmark(b);
      if (!row(++R)) return;
    }
    return;
  }
  ds->First();
  Integer R = 0;
  while (!ds->Eof()) {
    if (!row(++R)) return;
    if (Opt->FGridGone) return;
    ds->Next();
  }
}

void TxqExportOptions::TRun::PlaceOnClipboard() {
  TClipboard* clip = Clipboard();
  clip->Open();
  // Closes the clipboard on every way out, an exception included; left open, it would stay blocked
  // for other programs.
  struct CloseIt {
    TClipboard* C;
    ~CloseIt() { C->Close(); }
  } closeIt{clip};
  clip->Clear();
  const TxqGridExportType type = Opt->ExportType;
  if (type == xqgetTxt) {
    clip->SetAsText(Out);
  } else if (type == xqgetSYLK) {
    // Offered as text too, for programs that do not know SYLK. The size of the second form
    // includes the closing zero.
    clip->SetAsText(Out);
    clip->SetBuffer(CF_SYLK, Out.c_str(), Out.size() + 1);
  } else if (type == xqgetHTML) {
    // The header's offsets count bytes from its own start; each is written in 10 digits so that the
    // header's length does not depend on them.
    const auto num = [](size_t N) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%010zu", N);
      return std::string(buf);
    };
    const auto header = [&](size_t StartHTML, size_t EndHTML, size_t StartFrag, size_t EndFrag) {
      return "Version:0.9\r\nStartHTML:" + num(StartHTML) + "\r\nEndHTML:" + num(EndHTML) + "\r\nStartFragment:" +
             num(StartFrag) + "\r\nEndFragment:" + num(EndFrag) + "\r\nStartSelection:" + num(StartFrag) +
             "\r\nEndSelection:" + num(EndFrag) + "\r\n";
    };
    // Measured with zeros, which works because the digits are fixed: the header is 157 bytes long,
    // so StartHTML reads 0000000157. A start mark at offset 60 of Out, itself 20 bytes long, gives
    // a StartFragment of 157 + 80 = 237.
    const size_t headerLength = header(0, 0, 0, 0).size();
    const std::string startMark = "<!--StartFragment-->", endMark = "<!--EndFragment-->";
    const size_t fragStart = Out.find(startMark) + startMark.size();
    const size_t fragEnd = Out.find(endMark);
    const std::string all =
        header(headerLength, headerLength + Out.size(), headerLength + fragStart, headerLength + fragEnd) + Out;
    clip->SetAsText(all);
    // Registering a name again returns the same number, so asking on each export is harmless;
    // registered numbers fit into 16 bits.
    const UINT html = RegisterClipboardFormat("HTML Format");
    clip->SetBuffer(static_cast<Word>(html), all.c_str(), all.size() + 1);
  }
}

void TxqExportOptions::TRun::Execute() {
  const bool clipboard = Set.Contains(esoClipboard);
  // Opened before cursor and data set are touched, so a failure here leaves nothing to restore. An
  // existing file is emptied.
  if (!clipboard) File = std::make_unique<TFileStream>(Opt->FileName(), fmCreate);
  TxqGridDataLink* link = Grid->DataLink();
  TDataSet* ds = link->DataSet();
  if (!ds) return;
  const TxqGridExportType type = Opt->ExportType;
  Accumulate = clipboard || type == xqgetSYLK;
  const TCursor oldCursor = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  // Keeps attached controls from following each step of the walk. Calls are counted, so restore
  // must run once for this one.
  ds->DisableControls();
  // An empty data set has no record to mark; the empty bookmark then sends restore to the first
  // record.
  const TBookmark bookmark = ds->IsEmpty() ? TBookmark() : ds->GetBookmark();
  const std::vector<TField*> identity = bookmark.empty() ? std::vector<TField*>() : IdentityFields(ds);
  const std::vector<std::string> startValues = FieldValues(identity);
  const Integer dataRow = Grid->GetCurrentDataRow();
  TxqExportOptions* opt = Opt;
  const auto restore = [&] {
    Screen->SetCursor(oldCursor);
    if (!opt->FGridGone) {
      // A record another program deleted meanwhile leaves the data set on its first record.
      bool back = !bookmark.empty() && ds->BookmarkValid(bookmark);
      if (back) {
        // Landing on the bookmark is not proof enough, since its number may now belong to another
        // record; the identity values have to agree as well.
        ds->GotoBookmark(bookmark);
        back = FieldValues(identity) == startValues;
      }
      if (!back) ds->First();
    }
    ds->EnableControls();
    // Follows EnableControls, so that the grid is attached again when the current record is put
    // back on its former row.
    if (!opt->FGridGone) Grid->ShowCurrentOnDataRow(dataRow);
  };
  try {
    if (link->Active() && type != xqgetXML) {
      RC = Set.Contains(esoShowRecordNo) ? 1 : 0;
      for (Integer i = 0; i < link->FieldCount(); ++i) {
        TField* f = Grid->GetColumnField(i);
        if (!f) continue;
        bool accept = true;
        // The hook can refuse a field by clearing accept; such a column adds nothing to the total
        // width.
        Grid->DoExportField(f, accept);
        Cols.push_back({i, f, accept});
        if (accept) TotalWidth += Grid->ColWidths(i + Grid->IndicatorOffset()) + 5;
      }
      if (type == xqgetHTML) HtmlHead();
      else if (type == xqgetSYLK) SylkHead();
      else if (Set.Contains(esoShowHeader)) TextHead();
      Walk();
      // If the grid vanished, the document is left unfinished: collected output is dropped, the
      // clipboard keeps its content, and a file written directly ends where the walk stopped.
      if (!opt->FGridGone) {
        if (type == xqgetHTML) {
          Emit(std::string("</TBODY>") + CRLF + "</TABLE>");
          if (clipboard) Emit("<!--EndFragment-->");
          Emit(std::string(CRLF) + "</BODY>" + CRLF + "</HTML>" + CRLF);
        } else if (type == xqgetSYLK) {
          Emit(std::string("E") + CRLF);
          // The row count goes in before the fonts, because text inserted at the earlier position
          // would shift the later one. Ten records under a header turn B;Y;X5 into B;Y12;X5, and
          // the font records, complete only now, land in front of it.
          const size_t at = Out.find("B;Y;X");
          const Integer lastRow = Set.Contains(esoShowHeader) ? Records + 2 : Records;
          Out.insert(at + 3, IntToStr(lastRow));
          std::string fonts;
          for (const std::string& f : Fonts) fonts += f + CRLF;
          Out.insert(at, fonts);
        }
        if (clipboard)
          PlaceOnClipboard();
        else if (Accumulate && !Out.empty())
          File->WriteBuffer(Out.data(), static_cast<Integer>(Out.size()));
      }
    } else if (clipboard) {
      Clipboard()->Clear();
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TxqExportOptions::ExportGrid() {
  // Messages handled during the walk can bring a second request for the same export; it is ignored
  // while the first is running.
  if (FRunning) return;
  FRunning = true;
  try {
    // The temporary run ends with this statement and closes its file, so it no longer refers to
    // the options when they are deleted below.
    TRun(this).Execute();
  } catch (...) {
    FRunning = false;
    // The object must not be used after this; the bare throw that follows needs nothing from it.
    if (FGridGone) delete this;
    throw;
  }
  FRunning = false;
  // The grid went away during the run and left these options to it.
  if (FGridGone) delete this;
}
