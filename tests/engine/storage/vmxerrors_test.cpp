/*
 * Checks how engine error numbers become stored codes and readable texts, and how errors are
 * raised as exceptions. A number passed to SetError is stored negated, and its text comes from a
 * replaceable message set or, in the tests with 1000 and above, from the GetUserErrMsg hook.
 * Positioned and compile errors go on to record the statement, argument and position beside that
 * number and text. The message set, the hook and the thread's EngineErrorArgument outlive a single
 * test, so tests that change them must put them back. The last tests cover the exception that
 * carries an engine code and the precondition check.
 */
#include "engine/storage/VmxErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

struct TMessageCase {
  // Positive, as it is passed to SetError; the state then holds it negated, so 105 is read back as
  // -105.
  int Number;
  const char* Expected;  // the text with "NAME" as its argument; empty = the number has no text
};

// Every engine number with its text formatted with the argument "NAME".
const TMessageCase MessageCases[] = {
      {1, "Cannot open table"},
      {2, "Error while reading from file \"NAME\""},
      {3, "Error while writing to file \"NAME\""},
      {4, "Error while creating index"},
      {5, "Error while deleting index"},
      {6, "Index \"NAME\" not found"},
      {7, "Error in search-condition"},
      {8, "Import error"},
      {9, "Error in output format"},
      {10, "Error while closing file"},
      {11, "Index key size must not exceed 512 bytes"},
      {12, "Error while opening index"},
      {13, "Index does not match table"},
      {14, "\"NAME\" is not a data column"},
      {15, "Invalid subdirectory"},
      {16, "Invalid table link"},
      {17, "Relation handle already used"},
      {18, "No file in current directory"},
      {19, "Record not found"},
      {20, "Module not found"},
      {21, "Error in header"},
      {22, "Index file already exists"},
      {23, "Index already open"},
      {24, "Printer not ready"},
      {25, "Syntax error"},
      {26, "Invalid file name"},
      {27, "Error in footer"},
      {28, "Index description is damaged"},
      {29, "Wrong program file version"},
      {30, "Record violates unique constraint \"NAME\""},
      {31, "Cannot open memo file \"NAME\""},
      {32, "Memo not allowed here"},
      {33, "Error while writing to memo file"},
      {34, "Illegal operation"},
      {35, "A table with this name is already open"},
      {36, "Invalid access"},
      {37, "File not found or access denied: \"NAME\""},
      {38, "The key or the password is not correct"},
      {39, "Error in include file"},
      {40, "There is no linked record"},
      {41, "Expression not complete"},
      {42, "Operator not allowed for operand"},
      {43, "Real overflow"},
      {44, "Type mismatch: NAME"},
      {45, "Invalid character \"NAME\""},
      {46, "\"NAME\" is not a valid number"},
      {47, "Not used"},
      {48, "Logical operand missing"},
      {49, "Illegal operand"},
      {50, "Unknown identifier: NAME"},
      {51, "Array variable expected"},
      {52, "Unknown error: NAME"},
      {53, "Too many variables"},
      {54, "'=' missing"},
      {55, "Number expected"},
      {56, "\"NAME\" expected"},
      {57, ""},
      {58, "Table name expected"},
      {59, "Too many table columns"},
      {60, "Expression too complex"},
      {61, "Not a number range"},
      {62, "Error in expression"},
      {63, ""},
      {64, "Not an RVT table"},
      {65, "Table not found for L(NAME) or R(NAME)"},
      {66, "Right for restructuring the table is missing"},
      {67, "Number of indexes per table exceeds the maximum of 15"},
      {68, "Selection is empty"},
      {69, "Missing formula"},
      {70, "Invalid range constraint"},
      {71, "Duplicate identifier"},
      {72, "Table file \"NAME\" already exists"},
      {73, "Table may have up to 9 link fields"},
      {74, "Up to 15 digits allowed"},
      {75, "String too long"},
      {76, "More than one auto increment field"},
      {77, "Not enough place holders"},
      {78, "Too many place holders"},
      {79, "Right margin too small"},
      {80, "More than one standard indexes"},
      {81, "Range overflow"},
      {82, "Illegal command"},
      {83, "Data field not found: NAME"},
      {84, "No standard index defined"},
      {85, "Definition missing"},
      {86, "Invalid area sequence"},
      {87, ""},
      {88, "Table \"NAME\" not open"},
      {89, "Variable expected"},
      {90, "Error while writing index"},
      {91, "Error while reading index"},
      {92, "End of subreport not found"},
      {93, "Keyword not allowed in current area"},
      {94, "Cannot open more than 62 tables per session"},
      {95, "Index is damaged"},
      {96, "\"until\" expected"},
      {97, "\"end\" expected"},
      {98, "Invalid index specification \"NAME\""},
      {99, "Not enough memory"},
      {100, ""},
      {101, "Local procedures not permitted"},
      {102, "\"endproc\" expected"},
      {103, "Table is in use by another application"},
      {104, "Network operation canceled"},
      {105, "Record is being edited by another user"},
      {106, "Error in login"},
      {107, "Invalid connection id"},
      {108, "Timeout"},
      {109, "Unknown network error"},
      {110, "Locking error"},
      {111, "Cannot open blob file \"NAME\""},
      {112, "Memo file is damaged"},
      {113, "Blob file is damaged"},
      {114, "Operation canceled"},
      {115, "No write access to file"},
      {116, "Index is in use"},
      {117, "Invalid table structure"},
      {118, "Fatal error while executing external procedure NAME"},
      {119, "External procedure not found: NAME"},
      {120, "Cannot inititialize ODBC"},
      {121, "Cannot open ODBC data source"},
      {122, "Error in SQL query"},
      {123, "Exception in VexmarDB Engine"},
      {124, "Old version of table file"},
      {125, "Cannot assign to constant"},
      {126, "'.' must be preceeded by an object"},
      {127, "Array to large (up to 2 GB allowed)"},
      {128, "Full-text search condition contains an error"},
      {129, "The version of the dBase file is unknown."},
      {130, "The file is in use by another user"},
      {131, "Cannot open file NAME"},
      {132, "Unknown class NAME"},
      {133, "Invalid object reference"},
      {134, "Table is of an unknown version  (level > 3) or table file header is corrupt"},
      {135, "Error in libarary call: NAME"},
      {136, "Unknown class member"},
      {137, "\"NAME\" is not a valid date"},
      {138, "Language driver \"NAME\" cannot be found, is an old version or does not match specification"},
      {139, "The argument of an aggregate must be a numeric expression"},
      {140, "\"NAME\" is not a valid time"},
      {141, "Permission denied to create file NAME"},
      {142, "Permission denied to read file NAME"},
      {143, "Field size of field \"NAME\" is zero"},
      {144, "Unknown field type NAME"},
      {145, "Indication for AutoInc field \"NAME\" undefined"},
      {146, "Invalid join \"NAME\""},
      {147, "All tables within one session must use the same language driver"},
      {148, "\"NAME\" is not a valid value"},
      {149, "Permission denied to create an index"},
      {150, "Too many values in list"},
      {151, "Equate join has exactly one table on each side of the ="},
      {152, "DBase III files unable to hold this data structure"},
      {153, "External table error: NAME"},
      {154, "At least one relation table could not be opened"},
      {155, "One or more files could not be deleted"},
      {156, "Memo/blob file exceeds maximum size"},
      {157, "AutoInc field must not be modified"},
      {158, "\"NAME\" is not a valid timestamp"},
      {159, "LanguageDriver \"NAME\" not supported by operating system"},
      {160, "The file \"NAME\" cannot be written to."},
      {161, "The maximimum capacity for \"NAME\" is reached"},
};

// Restores the built-in texts and the default hook after tests that change them.
class EngineMessages : public ::testing::Test {
 protected:
  // Runs after a failed assertion too. Without it a hook lambda, a translated text or a freed set
  // would reach the following tests, and the EngineErrorState tests below compare against the
  // built-in texts without loading them first.
  void TearDown() override {
    LoadEngineMessages();
    GetUserErrMsg = DefaultUserErrMsg;
  }
};

// The comparison is exact, so spelling and spacing in the table have to match the message set
// character by character. Number 65 shows that the argument goes in at each placeholder of a text:
// "L(NAME) or R(NAME)" comes from one argument.
TEST_F(EngineMessages, EveryNumberHasItsTextFormattedWithTheArgument) {
  for (const auto& c : MessageCases) {
    // A new state for each number, so that a text left by the number before cannot pass for this
    // one's.
    TVmxErrorState state;
    state.SetError(c.Number, "NAME");
    EXPECT_EQ(state.LastError, -c.Number) << c.Number;
    EXPECT_EQ(state.LastErrorText, c.Expected) << c.Number;
  }
}

// A text without a placeholder comes out the same whether the argument is empty (105, 134) or not
// (1 with "x"). One state is reused throughout, which also shows that a plain SetError replaces
// the error before it, unlike an unforced positioned error.
TEST_F(EngineMessages, TextsWithoutArgumentIgnoreIt) {
  TVmxErrorState state;
  state.SetError(105, "");
  EXPECT_EQ(state.LastError, -105);
  EXPECT_EQ(state.LastErrorText, "Record is being edited by another user");
  state.SetError(6, "NAME");
  EXPECT_EQ(state.LastErrorText, "Index \"NAME\" not found");
  state.SetError(1, "x");
  EXPECT_EQ(state.LastErrorText, "Cannot open table");
  state.SetError(134, "");
  EXPECT_EQ(state.LastErrorText,
            "Table is of an unknown version  (level > 3) or table file header is corrupt");
}

TEST_F(EngineMessages, NumbersWithoutTextSetTheNumberAndClearTheText) {
  // Four gaps inside the set (57, 63, 87, 100), three numbers above its last entry 161 but below
  // the hook's 1000, then zero and a negative number. The number is negated in each case, so -3 is
  // stored as 3.
  for (int code : {57, 63, 87, 100, 165, 500, 999, 0, -3}) {
    TVmxErrorState state;
    // Filled beforehand so that the empty text below proves SetError cleared it, not that it was
    // never set.
    state.LastErrorText = "previous";
    state.SetError(code, "arg");
    EXPECT_EQ(state.LastError, SmallInt(-code)) << code;
    EXPECT_EQ(state.LastErrorText, "") << code;
  }
}

TEST_F(EngineMessages, UserNumbersTakeTheirTextFromTheHook) {
  TVmxErrorState state;
  // With the default hook the text names the negated code, and the argument "ignored" appears
  // nowhere in it.
  state.SetError(1000, "ignored");
  EXPECT_EQ(state.LastError, -1000);
  EXPECT_EQ(state.LastErrorText, "Error -1000 (GetUserErrMsg callback not available).");

  // Static, so that the lambda can write to them without a capture and stays convertible to a
  // plain function pointer.
  static SmallInt seenCode;
  static Word seenSize;
  GetUserErrMsg = [](SmallInt code, char* buffer, Word size) -> Integer {
    seenCode = code;
    seenSize = size;
    std::strcpy(buffer, "Custom text");
    // The result is not taken as the length of the text: "Custom text" has 11 characters and
    // arrives whole although 7 is returned.
    return 7;
  };
  state.SetError(1234, "");
  // The hook gets the code already negated, as it is stored in LastError, so a hook that looks up
  // its own texts must expect -1234 and not 1234.
  EXPECT_EQ(seenCode, -1234);
  EXPECT_EQ(seenSize, 255);
  EXPECT_EQ(state.LastError, -1234);
  EXPECT_EQ(state.LastErrorText, "Custom text");
}

// The caller cannot count on the hook to end its text. All 255 characters offered are filled here,
// and the result must stop after exactly those 255 instead of running on into the memory behind
// them.
TEST_F(EngineMessages, AHookThatFillsTheWholeBufferWithoutTerminatorIsBounded) {
  GetUserErrMsg = [](SmallInt, char* buffer, Word size) -> Integer {
    std::memset(buffer, 'x', size);  // no terminating zero
    return 0;
  };
  TVmxErrorState state;
  state.SetError(2000, "");
  EXPECT_EQ(state.LastErrorText, std::string(255, 'x'));
}

// The size counts characters without the terminator. With 10, the text "Error -1000 ..." is cut to
// the ten characters "Error -100", the zero goes to index 10, and index 11 keeps its '#'. A caller
// must therefore provide one byte more than the size it passes.
TEST_F(EngineMessages, DefaultHookRespectsTheBufferSize) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  DefaultUserErrMsg(-1000, buffer, 10);
  EXPECT_EQ(std::string(buffer), "Error -100");
  EXPECT_EQ(buffer[11], '#');
}

TEST_F(EngineMessages, ATranslatedSetReplacesTheTextsUntilReloaded) {
  // The doubled percent sign comes out as a single one, so the formatted text ends in "(100%)".
  SetEngineMessage(6, "Index %s fehlt (100%%)");
  // Number 57 has no built-in text; a translated set may give it one, and reloading takes it away
  // again.
  SetEngineMessage(57, "Neu: %s");
  // 0 and 162 lie just outside the range 1 to 161. Setting them must change nothing, and reading
  // them back gives an empty text.
  SetEngineMessage(0, "ignored");
  SetEngineMessage(162, "ignored");
  // Stored texts are cut to 255 characters, so 45 of these 300 are dropped.
  SetEngineMessage(19, std::string(300, 'r'));
  TVmxErrorState state;
  state.SetError(6, "KUNDEN");
  EXPECT_EQ(state.LastErrorText, "Index KUNDEN fehlt (100%)");
  state.SetError(57, "x");
  EXPECT_EQ(state.LastErrorText, "Neu: x");
  EXPECT_EQ(GetEngineMessage(19).size(), 255u);
  EXPECT_EQ(GetEngineMessage(0), "");
  EXPECT_EQ(GetEngineMessage(162), "");

  // Loading replaces the whole set and not just missing entries: 6 returns to its built-in wording
  // and 57 to no text.
  LoadEngineMessages();
  state.SetError(6, "KUNDEN");
  EXPECT_EQ(state.LastErrorText, "Index \"KUNDEN\" not found");
  EXPECT_EQ(GetEngineMessage(57), "");
}

// Freeing takes away the texts but not the ability to report: the number is still stored and the
// text is merely empty. The fixture's reload afterwards also relies on loading being possible
// again after a free.
TEST_F(EngineMessages, AfterFreeingEveryNumberIsWithoutText) {
  FreeEngineMessages();
  TVmxErrorState state;
  state.SetError(1, "");
  EXPECT_EQ(state.LastError, -1);
  EXPECT_EQ(state.LastErrorText, "");
}

// The text must not be handed to a printf-style formatter with the argument alone: "% o" and "%d"
// would be read as conversions with no matching values. Just the %s is replaced, and the rest is
// copied as it stands.
TEST_F(EngineMessages, StrayFormatCharactersInATextAreKept) {
  SetEngineMessage(47, "50% of %s, %d items");
  EXPECT_EQ(FormatEngineError(47, "T"), "50% of T, %d items");
}

// The first error is usually the cause of those that follow, so an unforced call leaves everything
// alone once ErrorCode is set, LastError included. A forced call replaces the statement, argument,
// position and message together.
TEST(EngineErrorState, PositionedErrorKeepsTheFirstUnlessForced) {
  TVmxErrorState state;
  state.SetPositionedError(25, "FROM", false, "SELECT\t* FORM x", 10);
  EXPECT_EQ(state.ErrorCode, 25);
  // The tab becomes one space, so the text keeps its length and position 10 still points at the
  // same character.
  EXPECT_EQ(state.ErrorStatement, "SELECT * FORM x");
  EXPECT_EQ(state.ErrorArgument, "FROM");
  EXPECT_EQ(state.ErrorPosition, 10);
  EXPECT_EQ(state.LastError, -25);
  EXPECT_EQ(state.LastErrorText, "Syntax error");

  state.SetPositionedError(50, "foo", false, "other", 3);
  EXPECT_EQ(state.ErrorCode, 25);
  EXPECT_EQ(state.ErrorStatement, "SELECT * FORM x");
  EXPECT_EQ(state.ErrorPosition, 10);
  EXPECT_EQ(state.LastError, -25);

  state.SetPositionedError(50, "foo", true, "other", 3);
  EXPECT_EQ(state.ErrorCode, 50);
  EXPECT_EQ(state.ErrorStatement, "other");
  EXPECT_EQ(state.ErrorArgument, "foo");
  EXPECT_EQ(state.ErrorPosition, 3);
  EXPECT_EQ(state.LastErrorText, "Unknown identifier: foo");

  // A forced code 0 records the statement detail but no error number.
  state.SetPositionedError(0, "", true, "x", 1);
  EXPECT_EQ(state.ErrorCode, 0);
  // LastError keeps the -50 of the call before while ErrorCode is 0, so the two can disagree after
  // a forced code 0.
  EXPECT_EQ(state.LastError, -50);
}

// The limit of 40 applies to the stored ErrorArgument alone; the message is formatted from the 60
// characters passed in.
TEST(EngineErrorState, PositionedErrorCutsTheArgumentTo40Characters) {
  TVmxErrorState state;
  const std::string longName(60, 'n');
  state.SetPositionedError(83, longName, true, "", 5);
  EXPECT_EQ(state.ErrorArgument, std::string(40, 'n'));
  EXPECT_EQ(state.ErrorArgumentPosition, 5);
  // The message itself carries the whole argument.
  EXPECT_EQ(state.LastErrorText, "Data field not found: " + longName);
}

// This call has no argument parameter, so SetEngineErrorArgument must run first on the same
// thread. Unlike a positioned error, the message also uses the argument cut to 40 characters: 45
// go in, 40 appear in both places.
TEST(EngineErrorState, CompileErrorTakesItsArgumentFromEngineErrorArgument) {
  TVmxErrorState state;
  SetEngineErrorArgument(std::string(45, 'v'));
  state.SetCompileError(50, "x :=\tvvv", 200);
  EXPECT_EQ(state.ErrorCode, 50);
  EXPECT_EQ(state.ErrorStatement, "x := vvv");
  EXPECT_EQ(state.ErrorArgument, std::string(40, 'v'));
  EXPECT_EQ(state.ErrorArgumentPosition, 200);
  // "x := vvv" has 8 characters, so 200 becomes 8 here, while ErrorArgumentPosition above keeps
  // the 200 as given.
  EXPECT_EQ(state.ErrorPosition, 8);  // cut to the length of the text
  EXPECT_EQ(state.LastError, -50);
  EXPECT_EQ(state.LastErrorText, "Unknown identifier: " + std::string(40, 'v'));

  SetEngineErrorArgument("y");
  // A second compile error replaces the first without a force flag or a Clear between them.
  // Position 2 lies within "abc" and is kept.
  state.SetCompileError(56, "abc", 2);
  EXPECT_EQ(state.ErrorPosition, 2);
  EXPECT_EQ(state.LastErrorText, "\"y\" expected");
  // The argument stays with the thread after the test, so it is emptied for whatever runs next.
  SetEngineErrorArgument("");
}

TEST(EngineErrorState, ClearResetsEveryField) {
  TVmxErrorState state;
  // Gives the fields checked below values to lose, so that the zeros and empty strings can come
  // from Clear alone.
  state.SetPositionedError(25, "a", true, "b", 4);
  state.Clear();
  EXPECT_EQ(state.LastError, 0);
  EXPECT_EQ(state.LastErrorText, "");
  EXPECT_EQ(state.ErrorCode, 0);
  EXPECT_EQ(state.ErrorStatement, "");
  EXPECT_EQ(state.ErrorArgument, "");
  EXPECT_EQ(state.ErrorPosition, 0);
}

TEST(EngineErrorArgumentBuffer, IsCutTo255AndBelongsToItsThread) {
  SetEngineErrorArgument(std::string(300, 'a'));
  EXPECT_EQ(EngineErrorArgument.size(), 255u);
  SetEngineErrorArgument("mine");
  std::thread other([] { SetEngineErrorArgument("theirs"); });
  // Joined before the comparison, so the other thread has certainly written "theirs" by then; a
  // buffer shared between threads would show it here.
  other.join();
  EXPECT_EQ(EngineErrorArgument, "mine");
  SetEngineErrorArgument("");
}

// The inner handler would catch the exception first if its class derived from std::exception, so
// reaching the outer one proves that it does not. Code that catches just std::exception, or the
// framework's Exception, lets engine errors pass.
TEST(EngineException, IsOutsideTheFrameworkExceptionTree) {
  bool caughtAsEngine = false;
  try {
    try {
      RaiseEngineError(-21, "Kunden.dat");
    } catch (const std::exception&) {
      FAIL() << "EVmxEngine must not be a std::exception";
    }
  } catch (const EVmxEngine& e) {
    caughtAsEngine = true;
    // The code is carried exactly as given, without the negation that SetError applies, so the
    // raiser chooses the sign.
    EXPECT_EQ(e.Code, -21);
    EXPECT_EQ(e.Message, "Kunden.dat");
    EXPECT_TRUE(e.InheritsFrom("TObject"));
    EXPECT_FALSE(e.InheritsFrom("Exception"));
  }
  // Needed for the case where nothing is thrown at all: no handler would run, and the checks
  // inside it would be skipped silently.
  EXPECT_TRUE(caughtAsEngine);

  try {
    // Code 0 with an empty message still raises; zero does not mean "no error" to this function.
    RaiseEngineError(0, "");
    FAIL();
  } catch (const EVmxEngine& e) {
    EXPECT_EQ(e.Code, 0);
  }
}

// In contrast to the engine exception, a failed precondition belongs to the framework's tree: it
// is caught as Exception and identified by its class name.
TEST(EngineException, PreconditionRaisesOnlyWhenFalse) {
  EXPECT_NO_THROW(Precondition(true, "never"));
  try {
    Precondition(false, "Slot out of range");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_TRUE(e.InheritsFrom("EqzPreconditionFailed"));
    EXPECT_EQ(e.Message, "Slot out of range");
  }
  // Outside any try block, so an exception from it would fail the test; execution simply continues
  // after the false condition.
  DebugAssert(false, "has no effect");
}

}  // namespace
