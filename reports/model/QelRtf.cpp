/*
 * Builds a Rich Text Format document from escaped text, font changes, tabs and paragraphs. The
 * body collects in memory because the font table stands in front of it and still grows while
 * SelectFont meets new faces. The constructor adds a first font, so a current font exists before
 * any text is written. Close ends the open groups, then WriteDocument puts font table, page setup
 * and body into the file; the page setup is read only at that point, so it may change until then.
 */
#include "reports/model/QelRtf.h"

#include <cmath>
#include <cstdio>

#include "reports/output/OlmUtil.h"

std::string RtfFileNameFor(const std::string& RtfFile) { return IsBlank(RtfFile) ? "OlmRtf.rtf" : RtfFile; }

std::string RtfEscape(const std::string& Text) {
  std::string Out;
  // Bytes are taken as unsigned so that those above 127 pass the test below; as a signed char they
  // would be negative. Byte 0xE9 becomes \'e9, and "a{b" becomes "a\{b".
  for (unsigned char C : Text) {
    if (C == '\\' || C == '{' || C == '}') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C > 127) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\'%02x", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

// ---- TQelRtfFont -----------------------------------------------------------------------------------------

TQelRtfFont::TQelRtfFont() : Font(std::make_unique<TFont>()) {}

void TQelRtfFont::SetFont(TFont* AFont) {
  Font->Assign(AFont);
  // The pitch, character set and face name are kept beside the font, since SameFace and the table
  // entry compare and write these copies.
  const TLogFont Lf = Font->LogFont();
  PitchAndFamily = Lf.lfPitchAndFamily;
  CharSet = Lf.lfCharSet;
  Name = LogFontFaceName(Lf);
}

// Size, style and colour are left out, because one font table entry serves every size and style of
// a face.
bool TQelRtfFont::SameFace(TFont* AFont) const {
  const TLogFont Lf = AFont->LogFont();
  return AFont->Pitch() == Font->Pitch() && AFont->Name() == Font->Name() && Lf.lfPitchAndFamily == PitchAndFamily &&
         Lf.lfCharSet == CharSet;
}

bool TQelRtfFont::SameFont(TFont* AFont) const {
  return SameFace(AFont) && AFont->Style() == Font->Style() && AFont->Size() == Font->Size() &&
         AFont->Color() == Font->Color();
}

std::string TQelRtfFont::FontWords() const {
  // RTF counts font sizes in half points: entry 2 at 10 points in bold gives "\f2\fs20\b ".
  std::string W = "\\f" + IntToText(Index) + "\\fs" + IntToText(2 * Font->Size());
  if (Font->Style().Contains(fsBold)) W += "\\b";
  if (Font->Style().Contains(fsItalic)) W += "\\i";
  if (Font->Style().Contains(fsUnderline)) W += "\\ul";
  return W + " ";
}

void TQelRtfFont::WriteTableEntry(TStream* Stream) const {
  // The high four bits hold the family and the low two the pitch. A value of 34 lies in 32 to 47,
  // so it is "swiss", and 34 & 3 is 2, which gives \fprq2.
  const Integer F = PitchAndFamily;
  const char* Family = F >= 16 && F <= 31   ? "roman"
                       : F >= 32 && F <= 47 ? "swiss"
                       : F >= 48 && F <= 63 ? "modern"
                       : F >= 64 && F <= 79 ? "script"
                       : F >= 80 && F <= 95 ? "decor"
                                            : "nil";
  const Integer Pitch = (F & 3) == 2 ? 2 : (F & 3) == 1 ? 1 : 0;
  const std::string S = "{\\f" + IntToText(Index) + "\\f" + Family + "\\fcharset0\\fprq" + IntToText(Pitch) + " " +
                        Name + ";}";
  Stream->WriteBuffer(S.data(), static_cast<Integer>(S.size()));
}

// ---- TQelRtfFile -----------------------------------------------------------------------------------------

TQelRtfFile::TQelRtfFile(const std::string& FileName)
    : PageSetup(std::make_unique<TQelPageSetup>()), FFont(std::make_unique<TFont>()) {
  auto First = std::make_unique<TQelRtfFont>();
  First->SetFont(FFont.get());
  AddFont(std::move(First));
  FFile = std::make_unique<TFileStream>(FileName, fmCreate);
  // AddFont has set FCurrent by now, which FontWords needs here.
  Put("\\pard\\plain " + FCurrent->FontWords());
}

TQelRtfFile::~TQelRtfFile() {
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor must not throw; the file stays as far as it was written.
  }
}

void TQelRtfFile::Close() {
  if (FClosed) return;
  // Set before writing, so that the destructor does not try again after a write that failed.
  FClosed = true;
  while (FOpenGroups > 0) CloseGroup();
  // This brace ends the group that WriteDocument opens with "{\rtf1", so it has to be the last
  // thing in the body.
  Put("}");
  WriteDocument();
  FFile.reset();
}

void TQelRtfFile::Put(const std::string& S) {
  if (!S.empty()) FBody.WriteBuffer(S.data(), static_cast<Integer>(S.size()));
}

void TQelRtfFile::AddFont(std::unique_ptr<TQelRtfFont> Entry) {
  FFonts.push_back(std::move(Entry));
  // Taken after the push, so the first font gets index 1. The entries are held by pointer, so
  // FCurrent stays valid when the vector grows.
  FFonts.back()->Index = static_cast<Integer>(FFonts.size());
  FCurrent = FFonts.back().get();
}

void TQelRtfFile::SelectFont(TFont* AFont) {
  if (FCurrent && FCurrent->SameFont(AFont)) return;
  TQelRtfFont* Found = nullptr;
  for (auto& E : FFonts)
    if (E->SameFace(AFont)) {
      Found = E.get();
      break;
    }
  if (Found) {
    FCurrent = Found;
  } else {
    AddFont(std::make_unique<TQelRtfFont>());
  }
  FFont->Assign(AFont);
  // A known face keeps its index and takes over the new size, style and colour; a new entry gets
  // its face here.
  FCurrent->SetFont(AFont);
  // The former font's group ends before the next one opens, so font groups follow each other
  // instead of nesting. With no group open, CloseGroup writes nothing.
  CloseGroup();
  OpenGroup();
  Put(FCurrent->FontWords());
}

void TQelRtfFile::OpenGroup() {
  ++FOpenGroups;
  Put("{");
}

void TQelRtfFile::CloseGroup() {
  if (FOpenGroups <= 0) return;
  --FOpenGroups;
  Put("}");
}

void TQelRtfFile::StartParagraph() {
  CloseGroup();
  Put("\\pard");
  // The flag is read but not cleared, so each paragraph started while it is set asks for a new
  // page.
  if (PageBreakPending) Put(" \\page");
  if (BorderOn) Put(UnderlineBorder ? "\\brdrb\\brdrs " : "\\box\\brdrs ");
  FCurrent = FFonts.front().get();
  Put(FCurrent->FontWords());
}

void TQelRtfFile::EndBorder() {
  // Cleared first, so that the paragraph started below is written without a border.
  BorderOn = false;
  if (!UnderlineBorder) {
    StartParagraph();
    Put("\\par ");
  }
}

void TQelRtfFile::WriteText(const std::string& Text) { Put(RtfEscape(Text)); }

void TQelRtfFile::WriteStream(TStream* Stream) {
  if (!Stream) return;
  // The stream is copied from its start without escaping, so it must already hold valid RTF.
  Stream->SetPosition(0);
  FBody.CopyFrom(Stream, Stream->Size());
}

void TQelRtfFile::AddTab(Integer Twips, Integer Kind) {
  // The alignment word has to precede the position it applies to: kind 2 at 1440 gives
  // "\tqr\tx1440 ". Other kinds make a left tab.
  if (Kind == 1) Put("\\tqc");
  else if (Kind == 2) Put("\\tqr");
  Put("\\tx" + IntToText(Twips) + " ");
}

// A length of the page setup in twips; 0 is written as "0" so no control word goes without its
// number.
std::string TQelRtfFile::Twips(double Length, bool) const {
  // An inch has 1440 twips, so a margin of 0.5 inch becomes 720, whatever unit the page setup
  // uses.
  return IntToText(static_cast<Integer>(std::nearbyint(PageSetup->UnitMaster.ToInches(PageSetup->Units(), Length) * 1440)));
}

void TQelRtfFile::WriteDocument() {
  std::string H = "{\\rtf1\\ansi {\\fonttbl";
  FFile->WriteBuffer(H.data(), static_cast<Integer>(H.size()));
  for (const auto& E : FFonts) E->WriteTableEntry(FFile.get());
  // Closes the font table group; the page words that follow belong to the document itself.
  H = "}";
  const TQelPageSetup& P = *PageSetup;
  const std::string Paper = IntToText(PageSetup->PrinterSetup().PaperSize());
  if (P.Size() == psCustom)
    H += "\\paperw" + Twips(P.Width(), true) + "\\paperh" + Twips(P.Height(), true) + "\\psz" + Paper;
  else if (P.Size() != psUseCurrent)
    H += "\\paperh" + Twips(P.Height(), false) + "\\paperw" + Twips(P.Width(), false) + "\\psz" + Paper;
  H += "\\margl" + Twips(P.LeftMargin(), false) + "\\margr" + Twips(P.RightMargin(), false) + "\\margt" +
       Twips(P.TopMargin(), false) + "\\margb" + Twips(P.BottomMargin(), false);
  if (P.Orientation() == TQelPaperOrientation::poLandscape) H += "\\landscape";
  H += " ";
  FFile->WriteBuffer(H.data(), static_cast<Integer>(H.size()));
  if (FBody.Size() > 0) FFile->WriteBuffer(FBody.Memory(), static_cast<Integer>(FBody.Size()));
}
