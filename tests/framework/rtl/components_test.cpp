/*
 * Checks the ownership, notification, naming and loading rules of components, then assignment
 * between persistent objects, then the ordering and update rules of collections. The component
 * tests build small trees of a logging subclass that writes into one vector, clear that vector,
 * trigger one action and compare the exact lines, so the order of events is tested as well as
 * their presence. The log is declared before the components in those tests because their
 * destructors still write to it. The collection tests use a subclass that keeps its own log and
 * records change notices and updates in it. Heap-allocated children are normally left to their
 * owner to free.
 */
#include "framework/rtl/Components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/rtl/Exceptions.h"

namespace {

// Records what happens to components in one shared log: "free A", "A: insert B", "A: remove B",
// "loaded A".
class TTracker : public TComponent {
  FW_CLASS(TTracker, TComponent)
 public:
  // The base constructor already inserts the component into its owner, so the insert notices go
  // out before SetName runs and carry an empty name.
  TTracker(TComponent* owner, const std::string& name, std::vector<std::string>* log)
      : TComponent(owner), Log(log) {
    SetName(name);
  }
  ~TTracker() override {
    // Logged before the owned components go, so an owner's "free" line comes ahead of those of its
    // children.
    Log->push_back("free " + Name());
    // Our own Notification must still run while owned components go.
    DestroyComponents();
  }
  // Borrowed, not owned. It must outlive the tracker, since the destructor appends to it.
  std::vector<std::string>* Log;
  // A plain pointer to another component. Notification sets it back to null when that component's
  // removal is reported, which is how the tests see whether a notice arrived.
  TComponent* Watched = nullptr;
  bool LoadingSeenInLoaded = false;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    // News about the component itself is left out, so a removed component adds no line for its own
    // removal even if it is told.
    if (c != this) Log->push_back(Name() + (op == opInsert ? ": insert " : ": remove ") + c->Name());
    if (op == opRemove && c == Watched) Watched = nullptr;
    TComponent::Notification(c, op);
  }
  void Loaded() override {
    // Read before the inherited Loaded runs, so nothing the base does to the state can affect what
    // is recorded.
    LoadingSeenInLoaded = ComponentState().Contains(csLoading);
    TComponent::Loaded();
    Log->push_back("loaded " + Name());
  }
};

TEST(Component, OwnerFreesOwnedComponentsLastFirst) {
  std::vector<std::string> log;
  auto* form = new TTracker(nullptr, "Form", &log);
  auto* a = new TTracker(form, "A", &log);
  new TTracker(form, "B", &log);
  new TTracker(a, "A1", &log);
  // The count covers direct children: A1 belongs to A and is not included in the 2.
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(1)->Name(), "B");
  EXPECT_EQ(a->Owner(), form);
  EXPECT_EQ(a->ComponentIndex(), 0);
  log.clear();
  delete form;
  std::vector<std::string> frees;
  // Removal notices are mixed in with the "free" lines, so the order of destruction is filtered
  // out before comparing.
  for (auto& e : log)
    if (e.rfind("free ", 0) == 0) frees.push_back(e);
  // Form logs itself first, then its children go from last to first: B before A. A in turn logs
  // itself before it frees A1.
  EXPECT_EQ(frees, (std::vector<std::string>{"free Form", "free B", "free A", "free A1"}));
}

TEST(Component, InsertAndRemoveNotifyOwnerAndSiblings) {
  std::vector<std::string> log;
  TTracker form(nullptr, "Form", &log);
  TTracker* a = new TTracker(&form, "A", &log);
  log.clear();
  auto* b = new TTracker(&form, "", &log);
  b->SetName("B");
  // The owner hears of the insert first, then its components (last first, B itself included,
  // though it has no name yet).
  EXPECT_EQ(log, (std::vector<std::string>{"Form: insert ", "A: insert "}));
  log.clear();
  // Removing gives up ownership without freeing. From here until the next insert nobody owns b,
  // and it ends up with "other", which frees it.
  form.RemoveComponent(b);
  EXPECT_EQ(b->Owner(), nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"Form: remove B", "A: remove B"}));
  // Inserting into another owner takes it away from the first.
  TTracker other(nullptr, "Other", &log);
  form.InsertComponent(b);
  other.InsertComponent(b);
  EXPECT_EQ(b->Owner(), &other);
  EXPECT_EQ(form.ComponentCount(), 1);
  // The lookup ignores case, so "a" finds A. An empty name matches nothing, rather than finding an
  // unnamed component.
  EXPECT_EQ(form.FindComponent("a"), a);
  EXPECT_EQ(form.FindComponent("B"), nullptr);
  EXPECT_EQ(form.FindComponent(""), nullptr);
  EXPECT_THROW(form.Components(1), EListError);
  EXPECT_THROW(form.Components(-1), EListError);
}

// Says no to its owner's news (as a data set's fields do).
class TQuiet : public TTracker {
  FW_CLASS(TQuiet, TTracker)
 public:
  TQuiet(TComponent* owner, const std::string& name, std::vector<std::string>* log) : TTracker(owner, name, log) {
    // Runs after the base constructor has inserted the component, so the refusal covers later news
    // and not its own insertion.
    SetHearsOwnerNews(false);
  }
  void Hear(bool value) { SetHearsOwnerNews(value); }
};

// A component that says no to its owner's news is passed none while it owns nothing and has no
// free-notification link; with either (or saying yes again) it hears them, in its place among the
// others (last first).
TEST(Component, AComponentThatHearsNoOwnerNewsHearsThemWhenItMust) {
  std::vector<std::string> log;
  TTracker form(nullptr, "Form", &log);
  new TTracker(&form, "A", &log);
  auto* q = new TQuiet(&form, "Q", &log);
  new TTracker(&form, "B", &log);
  auto* x = new TTracker(&form, "X", &log);
  using Log = std::vector<std::string>;
  // What the removal of X is told to (X then goes back).
  auto removeX = [&] {
    log.clear();
    form.RemoveComponent(x);
    // Copied before X goes back, because the insertion below would add its own lines to the log.
    Log heard = log;
    // X returns at the end of the list, so the other children keep their order A, Q, B and each
    // call starts from the same arrangement.
    form.InsertComponent(x);
    return heard;
  };
  const Log without{"Form: remove X", "B: remove X", "A: remove X"};
  const Log with{"Form: remove X", "B: remove X", "Q: remove X", "A: remove X"};
  EXPECT_EQ(removeX(), without);
  // Owning Q1 is enough to make Q hear the news again, and Q passes it on to Q1 before the turn
  // comes to A.
  auto* q1 = new TTracker(q, "Q1", &log);
  EXPECT_EQ(removeX(), (Log{"Form: remove X", "B: remove X", "Q: remove X", "Q1: remove X", "A: remove X"}));
  delete q1;
  EXPECT_EQ(removeX(), without);
  // Declared after the form, so it is destroyed first, while Q still exists.
  TTracker outside(nullptr, "Outside", &log);
  outside.FreeNotification(q);
  EXPECT_EQ(removeX(), with);
  outside.RemoveFreeNotification(q);
  EXPECT_EQ(removeX(), without);
  q->Hear(true);
  EXPECT_EQ(removeX(), with);
  q->Hear(false);
  EXPECT_EQ(removeX(), without);
  // Its own Notification still runs for what it links to: that component's end.
  {
    TTracker gone(nullptr, "Gone", &log);
    gone.FreeNotification(q);
    q->Watched = &gone;
  }
  EXPECT_EQ(q->Watched, nullptr);
}

TEST(Component, NameRules) {
  std::vector<std::string> log;
  TTracker form(nullptr, "Form", &log);
  TTracker* a = new TTracker(&form, "Edit1", &log);
  TTracker* b = new TTracker(&form, "", &log);

  struct Case {
    std::string name;
    std::string error;  // "" when accepted
  };
  const Case cases[] = {
      {"_x9", ""},
      {"Label_2", ""},
      {"", ""},
      {"9abc", "'9abc' is not a valid component name"},
      {"a b", "'a b' is not a valid component name"},
      {"a-b", "'a-b' is not a valid component name"},
      {"Edit1", "A component named Edit1 already exists"},
      {"EDIT1", "A component named EDIT1 already exists"},
  };
  // The cases share b, so an accepted name stays until the next one replaces it. Both kinds of
  // mistake show up: a wrongly accepted name fails the check for an empty error, and a wrongly
  // refused one fails the message comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      b->SetName(c.name);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(b->Name(), c.name);
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message, c.error);
    }
  }
  // Changing only the case of one's own name is allowed.
  a->SetName("EDIT1");
  EXPECT_EQ(a->Name(), "EDIT1");
  // Components without owner may share names.
  TTracker x(nullptr, "Same", &log), y(nullptr, "Same", &log);
  // Inserting a component whose name is taken is refused and leaves it where it was.
  TTracker stray(nullptr, "edit1", &log);
  EXPECT_THROW(form.InsertComponent(&stray), EComponentError);
  EXPECT_EQ(stray.Owner(), nullptr);
  EXPECT_EQ(a->GetNamePath(), "EDIT1");
}

TEST(Component, FreeNotificationAcrossOwners) {
  std::vector<std::string> log;
  TTracker formA(nullptr, "FormA", &log);
  TTracker formB(nullptr, "FormB", &log);
  auto* source = new TTracker(&formA, "Source", &log);
  // The user has a different owner from the source, so the source's removal from formA does not
  // reach it through ownership. The explicit link has to carry the notice.
  auto* user = new TTracker(&formB, "User", &log);
  user->Watched = source;
  source->FreeNotification(user);
  EXPECT_TRUE(source->ComponentState().Contains(csFreeNotification));
  delete source;
  EXPECT_EQ(user->Watched, nullptr) << "the user kept a pointer to a freed component";

  // After RemoveFreeNotification nothing is sent.
  auto* source2 = new TTracker(&formA, "Source2", &log);
  user->Watched = source2;
  source2->FreeNotification(user);
  source2->RemoveFreeNotification(user);
  delete source2;
  // The old address is still there, which shows that no notice came. It is compared and not
  // followed.
  EXPECT_EQ(user->Watched, source2);
  user->Watched = nullptr;

  // The link works in both directions: freeing the user first must not leave a dangling entry
  // in the source, which is then freed without touching it.
  auto* source3 = new TTracker(nullptr, "Source3", &log);
  source3->FreeNotification(user);
  // Deleting an owned component takes it out of its owner's list, so formB does not free it a
  // second time.
  delete user;
  delete source3;  // ASan catches a use of the freed user here
}

TEST(Component, LoadingSetsFlagsAndCallsLoadedOwnerFirst) {
  std::vector<std::string> log;
  TTracker form(nullptr, "Form", &log);
  auto* a = new TTracker(&form, "A", &log);
  new TTracker(a, "A1", &log);
  new TTracker(&form, "B", &log);
  form.BeginLoading();
  EXPECT_TRUE(form.ComponentState().Contains(csLoading));
  // This is A1, two levels down: the loading flag reaches the whole tree and not just direct
  // children.
  EXPECT_TRUE(form.Components(0)->Components(0)->ComponentState().Contains(csLoading));
  log.clear();
  form.EndLoading();
  // Owners come before what they own and siblings run first to last, so A1 follows A and precedes
  // B. Removal notices go the other way, last to first.
  EXPECT_EQ(log, (std::vector<std::string>{"loaded Form", "loaded A", "loaded A1", "loaded B"}));
  // The flag is still set while Loaded runs and is gone once EndLoading returns, as the next check
  // shows.
  EXPECT_TRUE(a->LoadingSeenInLoaded);
  EXPECT_FALSE(a->ComponentState().Contains(csLoading));
  EXPECT_FALSE(form.ComponentState().Contains(csLoading));
}

TEST(Component, DesigningPassesToOwnedComponents) {
  std::vector<std::string> log;
  TTracker form(nullptr, "Form", &log);
  auto* a = new TTracker(&form, "A", &log);
  form.SetDesigning(true);
  EXPECT_TRUE(a->ComponentState().Contains(csDesigning));
  auto* b = new TTracker(&form, "B", &log);
  EXPECT_TRUE(b->ComponentState().Contains(csDesigning)) << "a component inserted at design time";
  // The second argument false keeps the change to the form itself, so A stays in design mode.
  form.SetDesigning(false, false);
  EXPECT_FALSE(form.ComponentState().Contains(csDesigning));
  EXPECT_TRUE(a->ComponentState().Contains(csDesigning));
}

// ---- persistent ----

class TColor : public TPersistent {
  FW_CLASS(TColor, TPersistent)
 public:
  int Value = 0;
  void Assign(TPersistent* source) override {
    // The cast yields null for a foreign class and for a null source alike. Both fall through to
    // the base Assign, which raises the conversion error.
    if (auto* c = dynamic_cast<TColor*>(source)) {
      Value = c->Value;
      return;
    }
    TPersistent::Assign(source);
  }
};

class TShape : public TPersistent {
  FW_CLASS(TShape, TPersistent)
};

TEST(Persistent, AssignErrors) {
  TColor a, b;
  b.Value = 5;
  a.Assign(&b);
  EXPECT_EQ(a.Value, 5);
  TShape s;
  try {
    a.Assign(&s);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TShape to a TColor");
  }
  try {
    a.Assign(nullptr);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a nil to a TColor");
  }
  // Without an owner the path is just the class name.
  EXPECT_EQ(a.GetNamePath(), "TColor");
}

// ---- collections ----

class TColumn : public TCollectionItem {
  FW_CLASS(TColumn, TCollectionItem)
 public:
  explicit TColumn(TCollection* c) : TCollectionItem(c) {}
  std::string Title;
  void Assign(TPersistent* source) override {
    if (auto* c = dynamic_cast<TColumn*>(source)) {
      Title = c->Title;
      return;
    }
    TCollectionItem::Assign(source);
  }
  void SetDisplayName(const std::string& v) override {
    // The title is stored before the base call, because that call leads to the collection's Update
    // and the new title should be in place by then.
    Title = v;
    TCollectionItem::SetDisplayName(v);
  }

 protected:
  // An untitled column shows the inherited name, which the tests expect to be the class name.
  std::string GetDisplayName() const override { return Title.empty() ? TCollectionItem::GetDisplayName() : Title; }
};

// Logs notifications and updates.
class TColumns : public TOwnedCollection {
  FW_CLASS(TColumns, TOwnedCollection)
 public:
  explicit TColumns(TPersistent* owner) : TOwnedCollection(owner, CollectionItemClass<TColumn>()) {
    PropName = "Columns";
  }
  std::vector<std::string> Log;
  // The cast relies on the items being TColumn, the class handed to the base constructor.
  TColumn* Column(int i) const { return static_cast<TColumn*>(Items(i)); }

 protected:
  void Update(TCollectionItem* item) override {
    // A null item means that the collection changed as a whole, while a non-null one names the
    // single item that changed.
    Log.push_back(item ? "update " + std::to_string(item->ID()) : "update all");
  }
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    // Indexed directly by the action, so the order of the strings must match the values of the
    // enumeration.
    static const char* names[] = {"added", "extracting", "deleting"};
    Log.push_back(std::string(names[action]) + " " + std::to_string(item->ID()));
  }
};

TEST(Collection, AddInsertDeleteKeepIndexesAndIDs) {
  std::vector<std::string> log;
  TTracker grid(nullptr, "Grid1", &log);
  TColumns cols(&grid);
  auto* c0 = static_cast<TColumn*>(cols.Add());
  auto* c1 = static_cast<TColumn*>(cols.Add());
  // IDs follow creation and indexes follow position: c2 gets ID 2 but sits at index 0, pushing c0
  // to 1 and c1 to 2.
  auto* c2 = static_cast<TColumn*>(cols.Insert(0));
  EXPECT_EQ(cols.Count(), 3);
  EXPECT_EQ(cols.Items(0), c2);
  EXPECT_EQ(c0->Index(), 1);
  EXPECT_EQ(c1->Index(), 2);
  EXPECT_EQ((std::vector<int>{c0->ID(), c1->ID(), c2->ID()}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(cols.FindItemID(1), c1);
  EXPECT_EQ(cols.FindItemID(7), nullptr);
  EXPECT_EQ(c0->Collection(), &cols);

  cols.Delete(1);  // c0
  EXPECT_EQ(cols.Count(), 2);
  EXPECT_EQ(c1->Index(), 1);
  // IDs are never reused.
  auto* c3 = static_cast<TColumn*>(cols.Add());
  EXPECT_EQ(c3->ID(), 3);

  // The order goes from c2, c1, c3 to c3, c2, c1. Lookup by ID must still work although the IDs
  // now run 3, 2, 1.
  c3->SetIndex(0);
  EXPECT_EQ(cols.Items(0), c3);
  EXPECT_EQ(cols.FindItemID(3), c3);
  EXPECT_EQ(cols.FindItemID(0), nullptr);
  EXPECT_EQ(cols.FindItemID(1), c1);
  EXPECT_EQ(c2->Index(), 1);
  EXPECT_EQ(c1->Index(), 2);
  EXPECT_THROW(c3->SetIndex(5), EListError);
  EXPECT_THROW(cols.Items(3), EListError);
  EXPECT_THROW(cols.Delete(-1), EListError);

  EXPECT_EQ(c3->DisplayName(), "TColumn");
  c3->SetDisplayName("Name");
  EXPECT_EQ(c3->DisplayName(), "Name");
  EXPECT_EQ(c3->GetNamePath(), "Grid1.Columns[0]");
  EXPECT_EQ(cols.GetNamePath(), "Grid1.Columns");
  EXPECT_EQ(cols.Owner(), &grid);

  // Frees the items, so the earlier column pointers must not be used below. The ID counter is not
  // reset: the next items get 4 and 5.
  cols.Clear();
  EXPECT_EQ(cols.Count(), 0);
  // Added in order after the clear: found by their IDs, and no other.
  TCollectionItem* c4 = cols.Add();
  TCollectionItem* c5 = cols.Add();
  EXPECT_EQ(cols.FindItemID(4), c4);
  EXPECT_EQ(cols.FindItemID(5), c5);
  EXPECT_EQ(cols.FindItemID(3), nullptr);
  EXPECT_EQ(cols.FindItemID(6), nullptr);
  EXPECT_EQ(c5->Index(), 1);
}

TEST(Collection, NotificationsAndBatchedUpdates) {
  TColumns cols(nullptr);
  cols.Add();
  EXPECT_EQ(cols.Log, (std::vector<std::string>{"added 0", "update all"}));
  cols.Log.clear();
  auto* c = static_cast<TColumn*>(cols.Items(0));
  c->SetDisplayName("x");
  EXPECT_EQ(cols.Log, (std::vector<std::string>{"update 0"}));
  cols.Log.clear();

  cols.BeginUpdate();
  cols.BeginUpdate();
  cols.Add();
  cols.Add();
  c->SetDisplayName("y");
  // Ends the inner of two nested batches. The update stays held back until the outer one ends, and
  // then one "update all" stands for the three changes.
  cols.EndUpdate();
  EXPECT_EQ(cols.Log, (std::vector<std::string>{"added 1", "added 2"})) << "update sent inside BeginUpdate";
  cols.EndUpdate();
  EXPECT_EQ(cols.Log.back(), "update all");
  cols.Log.clear();

  cols.Delete(0);
  EXPECT_EQ(cols.Log, (std::vector<std::string>{"deleting 0", "extracting 0", "update all"}));
  cols.Log.clear();
  cols.Clear();
  // Clear reports no "deleting", unlike Delete. It extracts from the last item to the first and
  // sends a single update at the end.
  EXPECT_EQ(cols.Log, (std::vector<std::string>{"extracting 2", "extracting 1", "update all"}));
  EXPECT_EQ(cols.GetNamePath(), "TColumns") << "no owner: the class name";
}

TEST(Collection, AssignCopiesItemsAndMovingItemsBetweenCollections) {
  TColumns a(nullptr), b(nullptr);
  static_cast<TColumn*>(a.Add())->Title = "One";
  static_cast<TColumn*>(a.Add())->Title = "Two";
  // Gives b an item beforehand, so the count of 2 after Assign shows that the old content is
  // replaced and not added to.
  b.Add();
  b.Assign(&a);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.Column(0)->Title, "One");
  EXPECT_EQ(b.Column(1)->Title, "Two");
  EXPECT_NE(b.Items(0), a.Items(0));

  TCollectionItem* moved = a.Items(0);
  // Moves the same object rather than a copy: it leaves a, is appended as b's third item, and is
  // b's to free from then on.
  moved->SetCollection(&b);
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(b.Count(), 3);
  EXPECT_EQ(b.Items(2), moved);

  TShape s;
  EXPECT_THROW(b.Assign(&s), EConvertError);
}

}  // namespace
