// The one answer both programs give a failure at the shared folder (office/uFolderEdges): the kind
// told apart by the codes the failure carries, and for a screen what is told, once, and what not.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxEng.h"
#include "engine/storage/VmxDiskFull.h"
#include "office/uFolderEdges.h"

namespace folderedges_test {
namespace {

using office::TEdgeMoment;
using office::TFolderEdge;
using office::TFolderEdgeState;

// An engine failure: the interface's code, the engine's error (negated) and the condition at the
// folder under it.
EVexmarDBError Failure(SmallInt Code, SmallInt EngineErrorNo, SmallInt Condition, const std::string& Text) {
  EVexmarDBError E(Code, EngineErrorNo, "%s", {Text});
  E.FolderCondition = Condition;
  return E;
}

// The kind is the codes', whatever the words: a lock the lost share refused under "table access
// not possible" is the folder out of reach, not another program holding the table.
TEST(FolderEdgesTest, TheKindIsTheConditionBeforeTheBusyCode) {
  struct TCase {
    const char* What;
    EVexmarDBError E;
    TFolderEdge Kind;
    bool RowHeld;
    bool ChangedSinceEdit = false;
  };
  const TCase Cases[] = {
      {"a share lost", Failure(VmxCode::EngineError, -errShareLost, errShareLost, "Reading"), TFolderEdge::FolderUnreachable,
       false},
      {"a lock the lost share refused",
       Failure(VmxCode::TableAccessNotPossible, -105, errShareLost, "Locating: The database table is locked"),
       TFolderEdge::FolderUnreachable, false},
      {"the folder renamed", Failure(VmxCode::EngineError, -errFolderUnreachable, errFolderUnreachable, "Opening"),
       TFolderEdge::FolderUnreachable, false},
      {"a lock file the full disk refused", Failure(VmxCode::EngineError, -106, errDiskFull, "Error in login"),
       TFolderEdge::DiskFull, false},
      {"the row another program edits", Failure(VmxCode::TableAccessNotPossible, -105, 0, "Edit"), TFolderEdge::Busy,
       true},
      {"a post over a row another program changed since the edit began",
       Failure(VmxCode::CouldNotWriteRecord, -105, 0, "Writing record"), TFolderEdge::Busy, false, true},
      {"the table another program holds", Failure(VmxCode::TableAccessNotPossible, 0, 0, "Post"), TFolderEdge::Busy,
       false},
      {"a read another program's table lock keeps out",
       Failure(VmxCode::TableLocked, 0, 0, "Locating: The database table is locked"), TFolderEdge::Busy, false},
      {"damage", Failure(VmxCode::EngineError, -95, 0, "Index is damaged"), TFolderEdge::Unforeseen, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(office::ClassifyFailure(C.E), C.Kind);
    EXPECT_EQ(office::IsBusy(C.E), C.Kind == TFolderEdge::Busy);
    EXPECT_EQ(office::IsRowHeldElsewhere(C.E), C.RowHeld);
    EXPECT_EQ(office::IsRowChangedSinceEdit(C.E), C.ChangedSinceEdit);
  }
  EXPECT_EQ(office::ClassifyFailure(Exception("Something nobody foresaw")), TFolderEdge::Unforeseen);
}

// A lost share is said as the folder out of reach, with the network named as a cause.
TEST(FolderEdgesTest, ALostShareIsToldAsTheFolderOutOfReachWithTheNetworkNamed) {
  const EVexmarDBError E = Failure(VmxCode::EngineError, -errShareLost, errShareLost, ShareLostMessage("/srv/Abrelo.dat"));
  for (const TEdgeMoment M : {TEdgeMoment::AtStart, TEdgeMoment::BoardShown, TEdgeMoment::OwnStatusShown,
                              TEdgeMoment::LogShown, TEdgeMoment::NoteNotSaved, TEdgeMoment::NothingChanged}) {
    const std::string Text = office::EdgeText(E, M);
    EXPECT_NE(Text.find("The in/out program folder cannot be reached"), std::string::npos) << Text;
    EXPECT_NE(Text.find("the network is down"), std::string::npos) << Text;
    EXPECT_NE(Text.find("/srv/Abrelo.dat"), std::string::npos) << Text;
  }
}

// A screen's answer: a refusing kind is told once until it clears, whichever file its message
// names; another program holding the table only when the person picked the command; a failure
// nobody foresaw is not answered here at all.
TEST(FolderEdgesTest, AScreenTellsEachConditionOnceByItsKindNotByItsText) {
  TFolderEdgeState State;
  std::vector<std::string> Told;
  const TFolderEdgeState::TTell Tell = [&](TFolderEdge, const std::string& Text) { Told.push_back(Text); };
  const EVexmarDBError Board = Failure(VmxCode::EngineError, -errShareLost, errShareLost, ShareLostMessage("Abrelo.dat"));
  const EVexmarDBError History =
      Failure(VmxCode::EngineError, -errShareLost, errShareLost, ShareLostMessage("EventLog.dat"));
  const EVexmarDBError Renamed =
      Failure(VmxCode::EngineError, -errFolderUnreachable, errFolderUnreachable, "The folder cannot be reached");
  const EVexmarDBError Full = Failure(VmxCode::EngineError, -errDiskFull, errDiskFull, DiskFullMessage("Abrelo.dat"));
  const EVexmarDBError Busy = Failure(VmxCode::TableAccessNotPossible, 0, 0, "Post");

  EXPECT_TRUE(State.Answer(Board, TEdgeMoment::BoardShown, Tell));
  EXPECT_TRUE(State.Answer(History, TEdgeMoment::BoardShown, Tell));
  EXPECT_TRUE(State.Answer(Renamed, TEdgeMoment::BoardShown, Tell, true));
  ASSERT_EQ(Told.size(), 1u);
  EXPECT_NE(Told[0].find("Abrelo.dat"), std::string::npos) << Told[0];
  EXPECT_EQ(State.LastMessage(TFolderEdge::FolderUnreachable), Renamed.Message);
  EXPECT_TRUE(State.Answer(Full, TEdgeMoment::NothingChanged, Tell));
  EXPECT_EQ(Told.size(), 2u);
  EXPECT_TRUE(State.Answer(Busy, TEdgeMoment::BoardShown, Tell));
  EXPECT_EQ(Told.size(), 2u);
  EXPECT_TRUE(State.Answer(Busy, TEdgeMoment::BoardShown, Tell, true));
  ASSERT_EQ(Told.size(), 3u);
  EXPECT_NE(Told[2].find("try again"), std::string::npos) << Told[2];
  EXPECT_FALSE(State.Answer(Exception("Something nobody foresaw"), TEdgeMoment::BoardShown, Tell, true));
  EXPECT_EQ(Told.size(), 3u);
  State.Cleared(TFolderEdge::FolderUnreachable);
  EXPECT_TRUE(State.Answer(History, TEdgeMoment::BoardShown, Tell));
  EXPECT_EQ(Told.size(), 4u);
}

// A change kept in a row and refused again at each retry: the refusal is told once while it is of
// the kind told, though each retry's message names the file it stopped at; a refusal of another
// kind is told, and after the change was saved the next refusal is told again.
TEST(FolderEdgesTest, AKeptChangeRefusedAgainIsToldOncePerKindWhicheverFileItNames) {
  TFolderEdgeState State;
  const EVexmarDBError BoardFile =
      Failure(VmxCode::EngineError, -errShareLost, errShareLost, ShareLostMessage("Abrelo.dat"));
  const EVexmarDBError MemoFile =
      Failure(VmxCode::EngineError, -errShareLost, errShareLost, ShareLostMessage("Abrelo.blb"));
  const EVexmarDBError Full = Failure(VmxCode::EngineError, -errDiskFull, errDiskFull, DiskFullMessage("Abrelo.blb"));
  const EVexmarDBError Busy = Failure(VmxCode::TableAccessNotPossible, -105, 0, "Post");

  EXPECT_TRUE(State.ChangeRefused(BoardFile));
  EXPECT_FALSE(State.ChangeRefused(MemoFile));
  EXPECT_FALSE(State.ChangeRefused(BoardFile));
  EXPECT_EQ(State.KeptFailure(), BoardFile.Message);
  EXPECT_NE(State.KeptRefusal().find("cannot be reached"), std::string::npos) << State.KeptRefusal();
  EXPECT_EQ(State.KeptTells(), 1u);
  EXPECT_FALSE(State.ChangeRefused(Busy));
  EXPECT_TRUE(State.ChangeRefused(Full));
  State.ChangeSaved();
  EXPECT_TRUE(State.KeptFailure().empty());
  EXPECT_TRUE(State.ChangeRefused(MemoFile));
  EXPECT_EQ(State.KeptTells(), 3u);
}

}  // namespace
}  // namespace folderedges_test
