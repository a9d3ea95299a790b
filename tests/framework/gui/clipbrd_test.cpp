// The clipboard is checked both through the layer and as another program sees it (Qt's clipboard
// stands in for the desktop here).
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstring>

#include "GuiTestSupport.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/StdCtrls.h"

namespace {

// Runs clipboard traffic in both directions: blocks and text put in through Clipboard() are read
// back there and from Qt's clipboard, and MIME data set through Qt is read back as Windows
// formats. The tests share one clipboard, so each ends by emptying it. Formats() lists what is
// held in order, and Block() builds the global memory that raw formats need.
class ClipboardTest : public GuiTest {
 protected:
  void TearDown() override {
    Clipboard()->Clear();
    GuiTest::TearDown();
  }
  // The extra byte carries the terminating NUL, which readers building a string from the locked
  // pointer rely on to find the end. The block becomes the clipboard's once it is accepted; until
  // then the caller must free it.
  static HGLOBAL Block(const std::string& Text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, Text.size() + 1);
    std::memcpy(GlobalLock(h), Text.c_str(), Text.size() + 1);
    GlobalUnlock(h);
    return h;
  }
  static std::vector<Word> Formats() {
    std::vector<Word> v;
    for (Integer i = 0; i < Clipboard()->FormatCount(); ++i) v.push_back(Clipboard()->Formats(i));
    return v;
  }
};

TEST_F(ClipboardTest, FormatsAddedInOneOpenStayTogetherInOrderAndReachTheDesktop) {
  const UINT html = RegisterClipboardFormat("HTML Format");
  // Registered formats lie in 0xC000 to 0xFFFF, so the casts to Word below lose nothing.
  EXPECT_GE(html, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("html format"), html);
  const std::string page = "Version:0.9\r\nStartHTML:0\r\nEndHTML:27\r\n<table><tr><td>Caf\xE9</td></tr></table>";

  Clipboard()->Open();
  Clipboard()->SetAsText("ID\tName\r\n1\tCaf\xE9");
  Clipboard()->SetAsHandle(CF_SYLK, Block("ID;PWXL;N;E\r\nC;Y1;X1;K\"Caf\xE9\"\r\nE"));
  Clipboard()->SetAsHandle(static_cast<Word>(html), Block(page));
  Clipboard()->Close();

  EXPECT_EQ(Formats(), (std::vector<Word>{CF_TEXT, CF_SYLK, static_cast<Word>(html)}));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_SYLK));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
  EXPECT_EQ(Clipboard()->AsText(), "ID\tName\r\n1\tCaf\xE9");
  HGLOBAL h = Clipboard()->GetAsHandle(static_cast<Word>(html));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(h))), page);
  GlobalUnlock(h);

  // Another program sees Unicode text, the HTML fragment without the header, and the SYLK bytes.
  const QMimeData* md = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(md, nullptr);
  // The single Windows-1252 byte E9 must arrive as é, which is C3 A9 in UTF-8.
  EXPECT_EQ(md->text(), QString::fromUtf8("ID\tName\r\n1\tCaf\xC3\xA9"));
  EXPECT_TRUE(md->html().startsWith("<table>"));
  EXPECT_EQ(md->data("application/x-sylk").left(9), QByteArray("ID;PWXL;N"));
}

TEST_F(ClipboardTest, AnAddOutsideAnOpenReplacesTheClipboardAndClearEmptiesIt) {
  Clipboard()->Open();
  Clipboard()->SetAsText("one");
  Clipboard()->SetAsHandle(CF_SYLK, Block("ID;P"));
  Clipboard()->Close();
  ASSERT_EQ(Clipboard()->FormatCount(), 2);

  // With no Open around it, this add drops both earlier formats, so the count goes from 2 to 1.
  Clipboard()->SetAsText("two");
  EXPECT_EQ(Formats(), (std::vector<Word>{CF_TEXT}));
  EXPECT_EQ(Clipboard()->AsText(), "two");

  Clipboard()->Clear();
  EXPECT_EQ(Clipboard()->FormatCount(), 0);
  EXPECT_EQ(Clipboard()->AsText(), "");

  // The raw calls refuse work without an open clipboard, and a refused block stays the caller's.
  HGLOBAL b = Block("x");
  EXPECT_EQ(SetClipboardData(CF_TEXT, b), nullptr);
  // GlobalFree returns null on success, which shows the block still belonged to the caller.
  EXPECT_EQ(GlobalFree(b), nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, size_t(1) << 40), nullptr);
}

TEST_F(ClipboardTest, ContentsOfOtherProgramsMapToTheLayersFormats) {
  auto* md = new QMimeData;
  md->setText(QString::fromUtf8("5 \xE2\x82\xAC"));  // the euro sign is 0x80 in Windows-1252
  md->setImageData(QImage(2, 2, QImage::Format_RGB32));
  md->setData("image/x-emf", QByteArray("EMF"));
  // Qt takes ownership of md here, so the test must not delete it.
  QGuiApplication::clipboard()->setMimeData(md);

  EXPECT_EQ(Clipboard()->AsText(), "5 \x80");
  EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_ENHMETAFILE));
  EXPECT_FALSE(Clipboard()->HasFormat(CF_METAFILEPICT));
  EXPECT_EQ(Formats().front(), CF_TEXT);
}

TEST_F(ClipboardTest, EditCutAndPasteGoThroughTheClipboard) {
  auto* f = new TForm(Application);
  auto* e = new TEdit(f);
  e->SetParent(f);
  e->SetText("abc\xE9");
  // Start 1 and length 2 select "bc", leaving "a" and the E9 byte.
  e->SetSelStart(1);
  e->SetSelLength(2);
  e->Perform(WM_CUT);
  EXPECT_EQ(e->Text(), "a\xE9");
  EXPECT_EQ(Clipboard()->AsText(), "bc");
  Clipboard()->SetAsText("\xE8");
  e->SetSelStart(0);
  e->SetSelLength(0);
  e->Perform(WM_PASTE);
  // The literal is split because a hex escape would otherwise swallow the "a" as another digit.
  EXPECT_EQ(e->Text(), "\xE8" "a\xE9");
}

}  // namespace
