// The full-window rich-text editor a rich edit opens on a copy of its text (ExecuteEditor): a menu,
// a tool bar, a format bar with font name and size boxes, a ruler, a status bar with the Caps and
// Num lock indicators, a colour menu, file load and save, printing, page setup, find and replace,
// and the paragraph and tab dialogs. The calling control's EditorOptions decide what shows; a
// read-only caller gets neither bars, ruler and status bar nor load and save.
//
// The window registers itself with the rich edit unit (RichEditorHooks) so that ExecuteEditor can
// create it, build its ruler and give it its inner edit "RichEdit1".
#pragma once

#include <memory>
#include <string>

#include "controls/richtext/xqTrackIcon.h"
#include "controls/richtext/xqrichtb.h"
#include "controls/richtext/xqriched.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/ComCtrls.h"
#include "framework/gui/CommonDialogs.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/ImgList.h"
#include "framework/gui/Menus.h"

class TxqDBComboBox;

// Makes the editor window known to ExecuteEditor; each program calls it at start-up (calling it
// again changes nothing).
void RegisterRichEditForm();

class TxqRichEditForm : public TForm, public IxqRulerHost {
  FW_CLASS(TxqRichEditForm, TForm)
 public:
  explicit TxqRichEditForm(TComponent* AOwner);
  ~TxqRichEditForm() override;

  // The calling control (not owned) and the inner edit (owned by the window).
  TxqCustomRichEdit* SourceEdit = nullptr;
  TxqCustomRichEdit* RichEdit1 = nullptr;
  TxqRulerPanel* Ruler = nullptr;
  // The Down state of a style button when it was pressed.
  bool WasDown = false;

  // Tool bar.
  TPanel* Toolbar;
  TSpeedButton *NewButton, *PrintButton, *FindButton, *SpellButton, *CutButton, *CopyButton, *PasteButton,
      *UndoButton, *RedoButton, *LoadButton1, *SaveAsButton;
  TBevel *Bevel1, *ToolbarBevel1, *Bevel2, *UserButtonBevel;
  // Format bar.
  TPanel* FormatBar;
  TxqDBComboBox *FontNameCombo, *FontSizeCombo;
  TSpeedButton *BoldButton, *ItalicButton, *UnderlineButton, *ColorButton, *LeftButton, *CenterButton, *RightButton,
      *JustifyButton, *BulletButton, *HighlightButton;
  TBevel *Bevel3, *Bevel4;
  TBevel *ToolBarBevel, *FormatBarBevel, *RulerBevel;
  TStatusBar* StatusBar;
  // Menus.
  TMainMenu* MainMenu1;
  TMenuItem *File1, *Load1, *SaveAs1, *SaveExit1, *FileSep1, *Print1, *PageSetup1, *FileSep2, *Exit1;
  TMenuItem *Edit1, *Undo1, *Redo1, *EditSep1, *Cut1, *Copy1, *Paste1, *Clear1, *SelectAll1, *EditSep2, *Find1,
      *FindNext1, *Replace1;
  TMenuItem *View1, *Toolbar1, *FormatBar1, *StatusBar1, *Ruler1, *OptionsSep, *Options1;
  TMenuItem *Insert1, *DateandTime1, *InsertObject1;
  TMenuItem *Format1, *Font1, *BulletStyle1, *Paragraph1, *Tabs1;
  TMenuItem *Help1, *Tools1, *Spelling1;
  // The colour menu: each item's Tag holds its colour; its images are colour swatches.
  TPopupMenu* PopupMenu1;
  TCustomImageList* ColorImages;
  TPrintDialog* PrintDialog1;
  TOpenDialog* OpenDialog1;
  TSaveDialog* SaveDialog1;
  TCustomImageList* ImageList1;

  // Brings every button, box and item into line with the selection and the edit's state.
  void UpdateControls();
  // Panel 1 shows the Caps Lock caption and panel 2 the Num Lock caption while the key is toggled.
  void UpdateLockIndicators();
  void FormResize(TObject* Sender);

  // Builds the ruler for the calling control (answers its height), and takes the inner edit.
  Integer BuildRuler(TxqCustomRichEdit* Control);
  void SetInnerEdit(TxqCustomRichEdit* Inner);

  IxqRulerEdit* RulerEdit() override;
  // The inner edit as the page setup sees it.
  IxqPageSetupEdit* PageSetupEdit();

  // Handlers, as the menu items, buttons and boxes call them.
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormKeyPress(TObject* Sender, char& Key);
  void FormKeyUp(TObject* Sender, Word& Key, TShiftState Shift);
  void RichEdit1SelectionChange(TObject* Sender);
  void BoldButtonClick(TObject* Sender);
  void ItalicButtonClick(TObject* Sender);
  void UnderlineButtonClick(TObject* Sender);
  void BulletButtonClick(TObject* Sender);
  void BulletStyle1Click(TObject* Sender);
  void LeftButtonClick(TObject* Sender);
  void CenterButtonClick(TObject* Sender);
  void RightButtonClick(TObject* Sender);
  void JustifyButtonClick(TObject* Sender);
  void HighlightButtonClick(TObject* Sender);
  void ColorButtonClick(TObject* Sender);
  void ColorItemClick(TObject* Sender);
  void FontNameComboDropDown(TObject* Sender);
  void FontNameComboCloseUp(TxqDBComboBox* Sender, bool Select);
  void FontSizeComboCloseUp(TxqDBComboBox* Sender, bool Select);
  void Font1Click(TObject* Sender);
  void Paragraph1Click(TObject* Sender);
  void Tabs1Click(TObject* Sender);
  void Undo1Click(TObject* Sender);
  void Redo1Click(TObject* Sender);
  void NewButtonClick(TObject* Sender);
  void Load1Click(TObject* Sender);
  void SaveAs1Click(TObject* Sender);
  void SaveExit1Click(TObject* Sender);
  void Exit1Click(TObject* Sender);
  void Print1Click(TObject* Sender);
  void PageSetup1Click(TObject* Sender);
  void Toolbar1Click(TObject* Sender);
  void FormatBar1Click(TObject* Sender);
  void StatusBar1Click(TObject* Sender);
  void Ruler1Click(TObject* Sender);

  void Dispatch(TMessage& Message) override;

 private:
  struct TEditAdapter;
  void BuildToolbar();
  void BuildFormatBar();
  void BuildMenus();
  void BuildColorMenu();
  void ApplyOptions();
  void ApplyTexts();
  void LayOutBars();
  void TakeUserButtons();
  void FillFontNames();
  void SetBarVisible(TPanel* Bar, TBevel* Bevel, TMenuItem* Item, bool Show);
  void ApplyEffect(Integer Effect, TSpeedButton* Button);
  void ShowHintText(TObject* Sender);
  bool Writable();
  std::unique_ptr<TEditAdapter> FAdapter;
  TNotifyEvent FSavedOnHint;
  TWinControl* FUserParent1 = nullptr;
  TWinControl* FUserParent2 = nullptr;
};
