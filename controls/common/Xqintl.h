// The control library's texts and library-wide switches. Exactly one TxqIntl is global
// (LibraryIntl()); every control reads its texts and switches from that instance only. A TxqIntl
// placed on a form changes nothing until its Connected is set, when it copies its content into the
// global one.
#pragma once

#include <functional>
#include <string>

#include "framework/gui/Graphics.h"
#include "framework/rtl/Components.h"

// Declared by name because this header uses these types just through pointers; code that touches
// their members has to include their own headers.
class TField;
class TButton;
class TWinControl;

// The published property carries this as its integer value, from cbStyleAuto = 0 to
// cbStyleCheckmarkFlat = 3. Inserting or reordering names would change the meaning of values
// already stored, so new styles belong at the end. cbStyleAuto is also the default that the
// publication code compares against.
enum TxqCheckBoxInGridStyle { cbStyleAuto, cbStyleCheckmark, cbStyleXmark, cbStyleCheckmarkFlat };

// Lets the application change the invalid-input message or suppress the error (DoDefault False).
using TxqPictureValidationError =
    std::function<void(TObject* Sender, TField* Field, std::string& Msg, bool& DoDefault)>;

// Each text group is a list of (property, default) pairs; the one list gives the members, their
// defaults and their published names.
#define XQ_USER_MESSAGES_TEXTS(X)                                                                   \
  X(xqDBGridDiscardChanges, "Discard changes to this record?")                                      \
  X(PictureValidateError, "Invalid characters. Field : ")                                           \
  X(LocateNoMatches, "No matches found")                                                            \
  X(LocateNoMoreMatches, "No more matches found")                                                   \
  X(MemoChangesWarning, "Changes have been made!  Are you sure you wish to cancel?")                \
  X(RichEditExitWarning, "Changes have been made!  Do you wish to save your changes?")              \
  X(RichEditClearWarning, "Clear entire text?")                                                     \
  X(RichEditSpellCheckComplete, "The spell check is complete.")                                     \
  X(RichEditMSWordNotFound, "Unable to start Microsoft Word's Spell Checker.")                      \
  X(FilterDlgNoCriteria, "You have not selected any search criteria")                               \
  X(RecordViewExitWarning, "Changes have been made!  Do you wish to save your changes?")

// PriorPageHint and NextPageHint hold a %d for the number of records, so a replacement text should
// keep exactly one such placeholder. The other hints are plain text. An entry's name is also its
// published name, so renaming one breaks the link with forms that stored a text under the old
// name.
#define XQ_NAVIGATOR_HINTS_TEXTS(X)                                                                 \
  X(FirstHint, "Move to first record")                                                              \
  X(PriorHint, "Move to prior record")                                                              \
  X(NextHint, "Move to next record")                                                                \
  X(LastHint, "Move to last record")                                                                \
  X(InsertHint, "Insert new record")                                                                \
  X(DeleteHint, "Delete current record")                                                            \
  X(EditHint, "Edit current record")                                                                \
  X(PostHint, "Post changes of current record")                                                     \
  X(CancelHint, "Cancel changes made to current record")                                            \
  X(RefreshHint, "Refresh the contents of the dataset")                                             \
  X(PriorPageHint, "Move backward %d records")                                                      \
  X(NextPageHint, "Move forward %d records")                                                        \
  X(SaveBookmarkHint, "Bookmark current record")                                                    \
  X(RestoreBookmarkHint, "Go back to saved bookmark")                                               \
  X(RecordViewDialogHint, "View current record")                                                    \
  X(LocateDialogHint, "Locate a specific record")                                                   \
  X(FilterDialogHint, "Filter the dataset")                                                         \
  X(SearchDialogHint, "Search the dataset")

// An ampersand marks the letter that works as the keyboard shortcut: "Search &By" answers to
// Alt+B. The long and the short form of the character label share the S, so a translation that
// changes one should look at the other. StatusRecLabel and StatusOfLabel are fragments, not whole
// sentences.
#define XQ_SEARCH_DIALOG_TEXTS(X)                                                                   \
  X(SearchCharLabel, "&Search Characters")                                                          \
  X(SearchCharShortLabel, "&Search Char")                                                           \
  X(SearchByLabel, "Search &By")                                                                    \
  X(StatusRecLabel, "Rec #")                                                                        \
  X(StatusOfLabel, "of")                                                                            \
  X(SearchCharHint, "Enter characters for incremental search")                                      \
  X(SearchByHint, "Incremental searching and sorting order")

// Neither text has a shortcut letter. Adding a pair here is enough to declare, publish and copy a
// new text, because all three steps work from this list or from the whole group.
#define XQ_MONTH_CALENDAR_TEXTS(X)                                                                  \
  X(PopupYearLabel, "Edit Year")                                                                    \
  X(EnterYearPrompt, "Enter Valid Year")

// The shortcut letters differ from each other within this list, which is why BtnFirst is "Fi&rst":
// the F is taken by "&Fields" and the S by "&Search Type". Keep them distinct when a label
// changes, or one key would stand for two controls. BtnCancel and BtnClose have no letter of their
// own.
#define XQ_LOCATE_DIALOG_TEXTS(X)                                                                   \
  X(FieldValueLabel, "Field &Value")                                                                \
  X(SearchTypeLabel, "&Search Type")                                                                \
  X(CaseSensitiveLabel, "&Case-sensitive")                                                          \
  X(MatchExactLabel, "&Exact Match")                                                                \
  X(MatchStartLabel, "&Partial Match at Beginning")                                                 \
  X(MatchAnyLabel, "Partial Match &Anywhere")                                                       \
  X(FieldsLabel, "&Fields")                                                                         \
  X(BtnFirst, "Fi&rst")                                                                             \
  X(BtnNext, "&Next")                                                                               \
  X(BtnCancel, "Cancel")                                                                            \
  X(BtnClose, "Close")                                                                              \
  X(FieldValueHint, "Enter field's search value")                                                   \
  X(CaseSensitiveHint, "Searching is case-sensitive")                                               \
  X(MatchExactHint, "Match occurs only if there is an exact match")                                 \
  X(MatchStartHint, "Match occurs if the start of the field's value matches")                       \
  X(MatchAnyHint, "Match occurs if any part of the field matches")                                  \
  X(BtnFirstHint, "Find first match")                                                               \
  X(BtnNextHint, "Find next match from current record")                                             \
  X(FieldNameHint, "Select the field to search on")

// Several names, such as FieldValueLabel and MatchAnyLabel, also occur in the locate dialog's
// list, but they become members of a different class and are set separately. The texts may differ
// as well: the match-anywhere label has its shortcut on the w here, as "&All" already uses the A,
// while the locate dialog puts it on the A. Changing a text in one list leaves the other dialog as
// it was.
#define XQ_FILTER_DIALOG_TEXTS(X)                                                                   \
  X(BtnViewSummary, "View Su&mmary")                                                                \
  X(BtnViewSummaryHint, "View summary of current search criteria")                                  \
  X(ViewSummaryNotText, "NOT")                                                                      \
  X(BtnNewSearch, "&New Search")                                                                    \
  X(BtnNewSearchHint, "Start a new search")                                                         \
  X(FieldOrderLabel, "Field Order")                                                                 \
  X(FieldOrderHint, "Sort field list alphabetically or in their natural logical order")             \
  X(AlphabeticLabel, "Alpha&betic")                                                                 \
  X(LogicalLabel, "&Logical")                                                                       \
  X(AllFieldsLabel, "&All")                                                                         \
  X(SearchedFieldsLabel, "&Searched")                                                               \
  X(StartingRangeLabel, "&Starting Range")                                                          \
  X(EndingRangeLabel, "En&ding Range")                                                              \
  X(StartingRangeHint, "Enter starting range for field")                                            \
  X(EndingRangeHint, "Enter ending range for field")                                                \
  X(BtnClearMin, "&Clear")                                                                          \
  X(BtnClearMax, "Cl&ear")                                                                          \
  X(BtnClearFilterValue, "&Clear")                                                                  \
  X(BtnClearMinHint, "Clear starting range for field")                                              \
  X(BtnClearMaxHint, "Clear ending range for field")                                                \
  X(BtnClearFilterValueHint, "Clear the current field's search value")                              \
  X(ByValueLabel, "By &Value")                                                                      \
  X(ByRangeLabel, "By &Range")                                                                      \
  X(FieldValueLabel, "Field &Value")                                                                \
  X(FieldValueHint, "Enter field's search value")                                                   \
  X(SearchTypeLabel, "Search Type")                                                                 \
  X(SearchTypeHint, "Specify how the Field Value should be compared")                               \
  X(MatchExactLabel, "&Exact Match")                                                                \
  X(MatchStartLabel, "&Partial Match at Beginning")                                                 \
  X(MatchAnyLabel, "Partial Match Any&where")                                                       \
  X(CaseSensitiveLabel, "Case Sensi&tive")                                                          \
  X(CaseSensitiveHint, "Searching is case-sensitive")                                               \
  X(NonMatchingLabel, "N&on-matching records")                                                      \
  X(NonMatchingHint, "Show records that do not match the field value criteria")                     \
  X(SummaryFieldLabel, "Field")                                                                     \
  X(SummarySearchLabel, "Search Type")                                                              \
  X(SummaryValueLabel, "Value")                                                                     \
  X(SummaryCaption, "")                                                                             \
  X(FieldsLabel, "&Fields")                                                                         \
  X(ValueRangeTabHint, "Search fields by value or by range")                                        \
  X(AllSearchedTabHint, "Show all fields or only currently searched fields")

// The entries from FontNameComboHint to PageSetupHint have two parts around a bar, a short title
// and a longer description, as in "Cut | Cuts the selection and puts it on the Clipboard". The
// entries from ExitHint on are a single text without a bar. A translation should keep the bar
// where there is one, since it separates the two parts.
#define XQ_RICH_EDIT_HINTS_TEXTS(X)                                                                 \
  X(FontNameComboHint, "Font | Changes the font of the selection")                                  \
  X(FontSizeComboHint, "Font Size | Changes the font size of the selection")                        \
  X(NewButtonHint, "New | Creates a new document")                                                  \
  X(LoadButtonHint, "Load | Load from file")                                                        \
  X(SaveAsButtonHint, "Save As | Save to file")                                                     \
  X(PrintButtonHint, "Print | Prints the active document")                                          \
  X(FindButtonHint, "Find | Finds the specified text")                                              \
  X(CutButtonHint, "Cut | Cuts the selection and puts it on the Clipboard")                         \
  X(CopyButtonHint, "Copy | Copies the selection and puts it on the Clipboard")                     \
  X(UndoButtonHint, "Undo | Reverses the last action")                                              \
  X(RedoButtonHint, "Redo | Reverses the last undo action")                                         \
  X(PasteButtonHint, "Paste | Inserts Clipboard contents")                                          \
  X(BoldButtonHint, "Bold | Makes the selection bold (toggle)")                                     \
  X(ColorButtonHint, "Color | Formats the selection with a color")                                  \
  X(UnderlineButtonHint, "Underline | Formats the selection with a continuous underline (toggle)")   \
  X(ItalicButtonHint, "Italic | Makes the selection italic (toggle)")                               \
  X(LeftButtonHint, "Align Left | Left-justifies paragraph (toggle)")                               \
  X(CenterButtonHint, "Center | Center-justifies paragraph (toggle)")                               \
  X(RightButtonHint, "Align Right | Right-justifies paragraph (toggle)")                            \
  X(JustifyButtonHint, "Justify | Full Justification for paragraph (toggle)")                       \
  X(BulletButtonHint, "Bullets | Inserts a bullet on this line (toggle)")                           \
  X(HighlightButtonHint, "Highlight Text | Makes the selection highlighted")                        \
  X(SaveExitHint, "Save And Exit | Saves changes and exits editor")                                 \
  X(PageSetupHint, "Page Setup | Changes page layout settings")                                     \
  X(ExitHint, "Exit")                                                                               \
  X(ClearHint, "Erases the Selection")                                                              \
  X(SelectAllHint, "Selects all of the text")                                                       \
  X(FindNextHint, "Repeats the last find")                                                          \
  X(ReplaceHint, "Replaces specific text with different text")                                      \
  X(InsertObjectHint, "Inserts new embedded object")                                                \
  X(SpellCheckHint, "Check spelling")                                                               \
  X(ToolbarHint, "Shows or hides the toolbar")                                                      \
  X(FormatBarHint, "Shows or hides the format bar")                                                 \
  X(ViewStatusBarHint, "Shows or hides the status bar")                                             \
  X(OptionsHint, "Sets options")                                                                    \
  X(FontHint, "Selects font for current selection")                                                 \
  X(ParagraphHint, "Formats current or selected paragraph(s)")                                      \
  X(TabsHint, "Sets tabs")

// Kept apart from the hints so that these members can follow the nested label and dialog groups,
// both in the class and in the publication chain. Joining the two lists would move them ahead of
// those groups.
#define XQ_RICH_EDIT_LOCK_TEXTS(X)                                                                  \
  X(CAPLockCaption, "CAP")                                                                          \
  X(NUMLockCaption, "NUM")

// Captions of top-level menus and of their items stand in one list, so a shortcut letter may occur
// more than once: "&File", "&Find" and "&Font" all use the F. What matters is that letters differ
// among items shown in the same menu. SelectallCaption is published with exactly this spelling,
// lower-case a included, so correcting its case would change the name that stored forms refer to.
#define XQ_RICH_EDIT_MENU_TEXTS(X)                                                                  \
  X(FileCaption, "&File")                                                                           \
  X(LoadCaption, "&Load")                                                                           \
  X(SaveAsCaption, "Save &As")                                                                      \
  X(SaveExitCaption, "&Save and Exit")                                                              \
  X(PrintCaption, "&Print")                                                                         \
  X(PageSetupCaption, "Page Set&up")                                                                \
  X(ExitCaption, "E&xit")                                                                           \
  X(EditCaption, "&Edit")                                                                           \
  X(UndoCaption, "&Undo")                                                                           \
  X(CutCaption, "Cu&t")                                                                             \
  X(CopyCaption, "&Copy")                                                                           \
  X(PasteCaption, "&Paste")                                                                         \
  X(ClearCaption, "Cle&ar")                                                                         \
  X(SelectallCaption, "Select A&ll")                                                                \
  X(FindCaption, "&Find")                                                                           \
  X(FindNextCaption, "Find &Next")                                                                  \
  X(ReplaceCaption, "R&eplace")                                                                     \
  X(InsertObjectCaption, "&Object...")                                                              \
  X(SpellCheckCaption, "Check &Spelling")                                                           \
  X(InsertCaption, "&Insert")                                                                       \
  X(RulerCaption, "&Ruler")                                                                         \
  X(RedoCaption, "")                                                                                \
  X(ViewCaption, "&View")                                                                           \
  X(ToolbarCaption, "&Toolbar")                                                                     \
  X(FormatBarCaption, "&Format Bar")                                                                \
  X(ViewStatusBarCaption, "&Status Bar")                                                            \
  X(OptionsCaption, "&Options")                                                                     \
  X(FormatCaption, "F&ormat")                                                                       \
  X(ToolCaption, "&Tools")                                                                          \
  X(FontCaption, "&Font")                                                                           \
  X(BulletStyleCaption, "&Bullet Style")                                                            \
  X(ParagraphCaption, "&Paragraph")                                                                 \
  X(TabsCaption, "&Tabs")                                                                           \
  X(HelpCaption, "Help")

// Shares many names with the menu list but feeds its own class, so the popup can word and mark its
// items differently. FindCaption is "Fin&d" here and "&Find" in the menu, and InsertObjectCaption
// reads "Insert &Object..." here because no Insert menu stands above it. A change to a caption
// that both have must be made twice to show in both.
#define XQ_RICH_EDIT_POPUP_TEXTS(X)                                                                 \
  X(EditCaption, "&Edit")                                                                           \
  X(ViewCaption, "&View")                                                                           \
  X(CutCaption, "Cu&t")                                                                             \
  X(CopyCaption, "&Copy")                                                                           \
  X(PasteCaption, "&Paste")                                                                         \
  X(FontCaption, "&Font")                                                                           \
  X(BulletStyleCaption, "&Bullet Style")                                                            \
  X(BoldCaption, "B&old")                                                                           \
  X(ItalicCaption, "&Italic")                                                                       \
  X(UnderlineCaption, "&Underline")                                                                 \
  X(ParagraphCaption, "P&aragraph")                                                                 \
  X(TabsCaption, "&Tabs")                                                                           \
  X(FindCaption, "Fin&d")                                                                           \
  X(ReplaceCaption, "&Replace")                                                                     \
  X(InsertObjectCaption, "Insert &Object...")                                                       \
  X(SpellCheckCaption, "Check &Spelling")                                                           \
  X(ObjectPropertiesCaption, "Object P&roperties")

// The names become C++ members as well as published names, so they must be valid identifiers; that
// is why one entry is spelled Spacing1_5 with an underscore. The dialog's help context is a number
// and not a text, so it is declared and published beside this list instead of in it.
#define XQ_PARAGRAPH_DIALOG_TEXTS(X)                                                                \
  X(ParagraphDlgCaption, "Paragraph")                                                               \
  X(IndentationGroupBoxCaption, "Indentation")                                                      \
  X(LeftEditCaption, "Left:")                                                                       \
  X(RightEditCaption, "Right:")                                                                     \
  X(FirstLineEditCaption, "First line:")                                                            \
  X(AlignmentCaption, "Alignment")                                                                  \
  X(LeftEditHint, "Left Indentation")                                                               \
  X(RightEditHint, "Right Indentation")                                                             \
  X(FirstLineEditHint, "First Line of Paragraph Indentation")                                       \
  X(SpacingGroupCaption, "Spacing")                                                                 \
  X(BeforeParagraphCaption, "&Before")                                                              \
  X(AfterParagraphCaption, "Aft&er")                                                                \
  X(WithinParagraphCaption, "Li&ne Spacing")                                                        \
  X(WithinParagraphAtCaption, "&At")                                                                \
  X(AlignmentHint, "Changes Alignment of Paragraph")                                                \
  X(AlignLeft, "Left")                                                                              \
  X(AlignRight, "Right")                                                                            \
  X(AlignCenter, "Center")                                                                          \
  X(AlignJustify, "Justify")                                                                        \
  X(SpacingSingle, "")                                                                              \
  X(Spacing1_5, "")                                                                                 \
  X(SpacingDouble, "")                                                                              \
  X(SpacingAtLeast, "")                                                                             \
  X(SpacingExactly, "")                                                                             \
  X(SpacingMultiple, "")

// Captions and hints of the same button are named on different patterns: SetTabButtonCaption goes
// with SetButtonHint, and ClearAllButtonCaption with ClearAllButtonHint. Both kinds are published
// under these names, so evening them out would affect stored forms.
#define XQ_TAB_DIALOG_TEXTS(X)                                                                      \
  X(TabDlgCaption, "Tab")                                                                           \
  X(TabGroupBoxCaption, "&Tab Stop Position")                                                       \
  X(SetTabButtonCaption, "Set")                                                                     \
  X(ClearTabButtonCaption, "Clear")                                                                 \
  X(ClearAllButtonCaption, "Clear All")                                                             \
  X(TabPositionEditHint, "Tab Position Edit Box")                                                   \
  X(ListBoxHint, "List of tabs and their positions")                                                \
  X(SetButtonHint, "Set a new tab position")                                                        \
  X(ClearButtonHint, "Clear the selected tab position")                                             \
  X(ClearAllButtonHint, "Clear all the tabs")

// Turns a pair into a member with its default, for example std::string FirstHint = "Move to first
// record";. It is undefined again after the last group so that it does not reach code including
// this header. The list macros stay defined, because the publication code expands them a second
// time with a macro of its own.
#define XQ_TEXT_MEMBER(Name, Default) std::string Name = Default;

// Text groups are plain values: copying one copies all its texts (which is what connecting a
// form's TxqIntl to the global one does).
class TxqUserMessagesIntl : public TPersistent {
  // The class and its direct base are named again here, so both arguments have to follow when a
  // class is renamed or given another base.
  FW_CLASS(TxqUserMessagesIntl, TPersistent)
 public:
  // Expands to public string members that start with the library's English texts. A fresh object
  // is therefore complete before any form has been loaded.
  XQ_USER_MESSAGES_TEXTS(XQ_TEXT_MEMBER)
};

// A group of its own inside the navigator's group, so a hint is reached in two steps, as
// Navigator.Hints.FirstHint, and stored forms nest it in the same way.
class TxqDBNavigatorIntlHints : public TPersistent {
  FW_CLASS(TxqDBNavigatorIntlHints, TPersistent)
 public:
  XQ_NAVIGATOR_HINTS_TEXTS(XQ_TEXT_MEMBER)
};

// Assigning one of these copies the nested hints too, since Hints is a member by value and not a
// pointer. CopyToGlobal relies on this when it assigns Navigator as a whole.
class TxqDBNavigatorIntl : public TPersistent {
  FW_CLASS(TxqDBNavigatorIntl, TPersistent)
 public:
  // Declared by hand, not through a list, so its published name is written out separately in the
  // publication code. Renaming it means changing both places.
  std::string ConfirmDeleteMessage = "Delete record?";
  TxqDBNavigatorIntlHints Hints;
};

// Holds no reference to the dialog that shows the texts. A change made here after the dialog has
// read them does not reach it by itself.
class TxqSearchDialogIntl : public TPersistent {
  FW_CLASS(TxqSearchDialogIntl, TPersistent)
 public:
  XQ_SEARCH_DIALOG_TEXTS(XQ_TEXT_MEMBER)
};

// Used by value inside TxqIntl, so it is created and destroyed with that object and must not be
// deleted on its own.
class TxqMonthCalendarIntl : public TPersistent {
  FW_CLASS(TxqMonthCalendarIntl, TPersistent)
 public:
  XQ_MONTH_CALENDAR_TEXTS(XQ_TEXT_MEMBER)
};

// Holds a switch and no texts. CopyToGlobal copies this group member by member, unlike the other
// groups, so a new member needs its own line there or it stays behind on the form's instance.
class TxqADOIntl : public TPersistent {
  FW_CLASS(TxqADOIntl, TPersistent)
 public:
  // On by default. It is separate from TxqIntl::UseLocateMethodForSearch: the two are stored,
  // published and copied independently, and setting one does not alter the other.
  bool UseLocateWhenFindingValue = true;
};

// Copied whole when a form's instance is connected. The copy replaces all texts of the global
// group, including those the form left at their defaults, so the last instance connected decides
// the complete set.
class TxqLocateDialogIntl : public TPersistent {
  FW_CLASS(TxqLocateDialogIntl, TPersistent)
 public:
  XQ_LOCATE_DIALOG_TEXTS(XQ_TEXT_MEMBER)
};

// Independent of the locate dialog's group despite the shared member names. Code that takes a text
// must pick the right group, as the compiler accepts either.
class TxqFilterDialogIntl : public TPersistent {
  FW_CLASS(TxqFilterDialogIntl, TPersistent)
 public:
  XQ_FILTER_DIALOG_TEXTS(XQ_TEXT_MEMBER)
};

// Nested in TxqDBRichEditIntl as MenuLabels. It is a distinct type from the popup labels, so the
// two cannot be assigned to each other by mistake even though many members have the same name.
class TxqRichEditMenuLabels : public TPersistent {
  FW_CLASS(TxqRichEditMenuLabels, TPersistent)
 public:
  XQ_RICH_EDIT_MENU_TEXTS(XQ_TEXT_MEMBER)
};

// Nested as PopupMenuLabels. It has entries the menu group lacks, such as BoldCaption and
// ObjectPropertiesCaption, and lacks others, such as FileCaption, so neither list can stand in for
// the other.
class TxqRichEditPopupMenuLabels : public TPersistent {
  FW_CLASS(TxqRichEditPopupMenuLabels, TPersistent)
 public:
  XQ_RICH_EDIT_POPUP_TEXTS(XQ_TEXT_MEMBER)
};

// HelpContext is added by hand after the texts. It starts at 0 and is copied to the global
// instance with the rest of the group, so a connected form that leaves it alone resets an earlier
// value to 0.
class TxqRichEditParagraphDlg : public TPersistent {
  FW_CLASS(TxqRichEditParagraphDlg, TPersistent)
 public:
  XQ_PARAGRAPH_DIALOG_TEXTS(XQ_TEXT_MEMBER)
  Integer HelpContext = 0;
};

// Has a HelpContext of its own, apart from the paragraph dialog's, so each of the two dialogs can
// be given a different help number.
class TxqRichEditTabDlg : public TPersistent {
  FW_CLASS(TxqRichEditTabDlg, TPersistent)
 public:
  XQ_TAB_DIALOG_TEXTS(XQ_TEXT_MEMBER)
  Integer HelpContext = 0;
};

// Gathers the editor's hints together with four nested groups. The whole tree is held by value, so
// the single assignment of RichEdit in CopyToGlobal carries all of it, and a new member or nested
// group is copied without further code. Publishing is different: a nested group also needs an
// Object accessor in the publication code to be reachable from stored forms.
class TxqDBRichEditIntl : public TPersistent {
  FW_CLASS(TxqDBRichEditIntl, TPersistent)
 public:
  XQ_RICH_EDIT_HINTS_TEXTS(XQ_TEXT_MEMBER)
  TxqRichEditMenuLabels MenuLabels;
  // Member names of the nested groups are repeated as strings in the publication chain. Renaming
  // the member alone keeps the stored name, while changing the string breaks the forms that use
  // it.
  TxqRichEditPopupMenuLabels PopupMenuLabels;
  TxqRichEditParagraphDlg ParagraphDialog;
  TxqRichEditTabDlg TabDialog;
  // The second expansion of the same member macro; its names must not clash with those of the
  // hints list, as both end up in this one class.
  XQ_RICH_EDIT_LOCK_TEXTS(XQ_TEXT_MEMBER)
};

#undef XQ_TEXT_MEMBER

// A new switch takes three steps: a member with its default here, an entry in the publication
// chain so that forms can store it, and a line in CopyToGlobal. Without the last step the value
// stays on the form's instance, and controls reading LibraryIntl() go on seeing the old one. A new
// text inside an existing group needs just its pair in the list.
class TxqIntl : public TComponent {
  FW_CLASS(TxqIntl, TComponent)
 public:
  // Constructing an object does not make it the global one, even if none exists yet; LibraryIntl()
  // alone assigns that role. The object starts unconnected and with the default texts.
  explicit TxqIntl(TComponent* AOwner);
  // Deleting the global instance is allowed: the next LibraryIntl() call builds a new one.
  // Pointers that callers kept from an earlier call are then dangling, so fetch the instance when
  // it is needed instead of storing it.
  ~TxqIntl() override;

  // The groups are plain public members, and writing to them notifies nobody. On a connected form
  // instance a later change stays local until CopyToGlobal runs again, by a direct call or by
  // setting Connected to true once more.
  TxqADOIntl ADO;
  TxqDBNavigatorIntl Navigator;
  TxqSearchDialogIntl SearchDialog;
  TxqLocateDialogIntl LocateDialog;
  TxqMonthCalendarIntl MonthCalendar;
  TxqFilterDialogIntl FilterDialog;
  TxqDBRichEditIntl RichEdit;
  TxqUserMessagesIntl UserMessages;
  // Read at the moment CreateDialogButton makes a button. Buttons that already exist keep their
  // type when it changes.
  bool OKCancelBitmapped = true;
  // Given to buttons of kind 1 after their kind is set, so it applies to plain and glyph buttons
  // alike.
  std::string BtnOKCaption = "&OK";
  std::string BtnCancelCaption = "Cancel";
  TxqCheckBoxInGridStyle CheckBoxInGridStyle() const { return FCheckBoxInGridStyle; }
  // Unlike the public fields, this value is forwarded to the global instance at once while the
  // object is connected, which is the reason for a setter. Calls on an unconnected object change
  // that object alone.
  void SetCheckBoxInGridStyle(TxqCheckBoxInGridStyle Value);
  // GetFilterMemoSize() returns the global instance's value, so a size set on a form's instance
  // has no effect there until it has been copied.
  Integer FilterMemoSize = 65536;
  // Means two things: on a form's instance a name without extension, on the global one the name
  // with ".ini" added. With "grid" on the form, the global instance gets "grid.ini"; an empty
  // name, or ".ini" alone, clears the global one. Code that writes directly to the global instance
  // must therefore include the extension itself.
  std::string IniFileName;
  bool UseLocateMethodForSearch = true;
  // Published as the integer of its Bits, so the bit positions of the styles are part of what
  // forms store. CreateDialogButton applies it to glyph buttons; plain buttons are left with the
  // font they have.
  TFontStyles DialogFontStyle;
  // The publication code repeats 1950 in its test for a changed value. Both places must be altered
  // together, or a value equal to the new default would count as changed and 1950 as unchanged.
  Integer DefaultEpochYear = 1950;
  // Copied to the global instance with whatever it captures, and freeing the form's instance does
  // not take it back. Objects the handler refers to must live as long as the global instance may
  // call it. An unconnected or empty handler is replaced too: connecting an instance without one
  // clears the global handler.
  TxqPictureValidationError OnValidationErrorUsingMask;
  bool Connected() const { return FConnected; }
  // Works as an action as well as a flag: true copies the content immediately. False stops later
  // style changes from being forwarded but does not restore what the global instance held before.
  void SetConnected(bool Value);
  // Not published; copied with the rest.
  bool ReopenSQLTablesOnRefresh = true;

  // The invalid-input error of masked edits: the message goes through OnValidationErrorUsingMask,
  // then (unless the handler said no) a beep and EInvalidOperation.
  virtual void DoValidationError(TObject* Sender, TField* Field);
  // Copies this object's content into the global one (nothing when this is the global one).
  void CopyToGlobal();

 protected:
  // Makes the final copy once the object has been read from its form, whatever the order in which
  // its properties came. An object with Connected off changes nothing global here.
  void Loaded() override;

 private:
  // Private so that changes pass through the setter. The initial cbStyleAuto is also what the
  // publication code treats as the unchanged value.
  TxqCheckBoxInGridStyle FCheckBoxInGridStyle = cbStyleAuto;
  // Belongs to this object and is not among the values CopyToGlobal transfers, so connecting a
  // form's instance does not mark the global one as connected.
  bool FConnected = false;
};

// The library's one global TxqIntl, made on first use and owned by the application (when there is
// one). When it is freed the next use makes a fresh one with the defaults.
TxqIntl* LibraryIntl();

// The text of the library's invalid-input error.
inline constexpr const char* SxqInvalidInputValue = "Invalid input value.  Use escape key to abandon changes";

// An OK (1), Cancel (2) or Help (3) button of a library dialog, owned by and placed on Owner,
// hidden; a glyph button when LibraryIntl()->OKCancelBitmapped.
TButton* CreateDialogButton(TWinControl* Owner, Byte Kind);

// Spares callers that need just this number from handling TxqIntl. Like any use of LibraryIntl(),
// the call creates the global instance if there is none, and then returns the default of 65536.
Integer GetFilterMemoSize();
