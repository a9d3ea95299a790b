// Finding fields and field definitions by name through every change of the lists: adding, renaming,
// moving, removing, freeing and clearing, with duplicates refused. After each step every probe name
// must find what a walk over the list in order finds (the first of that name, ignoring case the
// Windows-1252 way), so a name index left behind by any change shows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/db/DataSet.h"
#include "framework/rtl/SysUtils.h"
#include "tests/framework/db/MemDataSet.h"

namespace fieldnames_test {
namespace {

// Names looked up after each step: every name the steps use, in other cases, and Windows-1252
// letters whose upper and lower case differ ("\xC9tude" is "Étude", "\xFF" and "\x9F" are ÿ and Ÿ).
const char* const kProbes[] = {"Alpha", "ALPHA", "beta", "BETA", "Gamma", "gamma", "Delta", "delta",
                               "Extra", "\xC9TUDE", "\xE9tude", "na\xEFve", "NA\xCFVE", "\x9F", "\xFF", "",
                               "Missing"};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (Exception& e) {
    return e.Message;
  }
  return "";
}

TField* WalkFields(TDataSet* ds, const std::string& name) {
  for (Integer i = 0; i < ds->FieldCount(); ++i)
    if (AnsiSameText(ds->Fields()->Fields(i)->FieldName(), name)) return ds->Fields()->Fields(i);
  return nullptr;
}

Integer WalkDefs(TFieldDefs* defs, const std::string& name) {
  for (Integer i = 0; i < defs->Count(); ++i)
    if (AnsiSameText(defs->Items(i)->Name(), name)) return i;
  return -1;
}

struct FieldFixture {
  TMemDataSet ds;
  TMemDataSet other;
  // Fields by the label the steps give them (the fields are owned by nobody: the data set frees
  // those still in its list; a step that frees one forgets it here).
  std::vector<std::pair<std::string, TField*>> made;

  TField* Made(const std::string& label) {
    for (auto& [l, f] : made)
      if (l == label) return f;
    return nullptr;
  }
  TField* Add(const std::string& label, const std::string& name, TDataSet* to) {
    auto* f = new TStringField(nullptr);
    f->SetFieldName(name);
    try {
      f->SetDataSet(to);
    } catch (...) {
      delete f;
      throw;
    }
    made.emplace_back(label, f);
    return f;
  }
  void Forget(TField* f) {
    std::erase_if(made, [&](auto& p) { return p.second == f; });
  }
  ~FieldFixture() {
    // Fields taken out of both data sets are ours to free.
    for (auto& [l, f] : made)
      if (!f->DataSet()) delete f;
  }
};

TEST(FieldNames, FindFieldFollowsEveryChangeOfTheList) {
  FieldFixture fx;
  TMemDataSet& ds = fx.ds;
  struct Step {
    const char* what;
    std::function<void(FieldFixture&)> run;
    const char* error;  // the error the step raises, "" for none
  };
  const Step steps[] = {
      {"three fields", [](FieldFixture& x) {
         x.Add("a", "Alpha", &x.ds);
         x.Add("b", "Beta", &x.ds);
         x.Add("g", "Gamma", &x.ds);
       }, ""},
      {"a rename frees the old name", [](FieldFixture& x) { x.Made("b")->SetFieldName("Delta"); }, ""},
      {"the freed name can be taken again", [](FieldFixture& x) { x.Add("b2", "beta", &x.ds); }, ""},
      {"a rename onto another field's name", [](FieldFixture& x) { x.Made("b")->SetFieldName("ALPHA"); },
       "Duplicate field name 'ALPHA'"},
      {"a field joining with a name in use", [](FieldFixture& x) { x.Add("d", "DELTA", &x.ds); },
       "Duplicate field name 'DELTA'"},
      {"a rename that only changes case", [](FieldFixture& x) { x.Made("g")->SetFieldName("gamma"); }, ""},
      {"Windows-1252 letters", [](FieldFixture& x) {
         x.Add("e", "\xE9TUDE", &x.ds);
         x.Add("n", "na\xEFve", &x.ds);
       }, ""},
      {"the same letters in the other case are the same name", [](FieldFixture& x) { x.Add("e2", "\xC9tude", &x.ds); },
       "Duplicate field name '\xC9tude'"},
      {"\xFF and \x9F are one letter", [](FieldFixture& x) {
         x.Add("y", "\xFF", &x.ds);
         x.Add("y2", "\x9F", &x.ds);
       }, "Duplicate field name '\x9F'"},
      {"a freed field leaves the index", [](FieldFixture& x) {
         TField* a = x.Made("a");
         x.Forget(a);
         delete a;
       }, ""},
      {"its name is free again", [](FieldFixture& x) { x.Add("a2", "ALPHA", &x.ds); }, ""},
      {"a field moved to another data set", [](FieldFixture& x) { x.Made("g")->SetDataSet(&x.other); }, ""},
      {"renamed there, its old name is free here", [](FieldFixture& x) {
         x.Made("g")->SetFieldName("Extra");
         x.Add("g2", "Gamma", &x.ds);
       }, ""},
      {"and it comes back under its new name", [](FieldFixture& x) { x.Made("g")->SetDataSet(&x.ds); }, ""},
      {"a field taken out and renamed outside any data set", [](FieldFixture& x) {
         TField* n = x.Made("n");
         n->SetDataSet(nullptr);
         n->SetFieldName("Alpha");
       }, ""},
      {"comes back under a name in use", [](FieldFixture& x) { x.Made("n")->SetDataSet(&x.ds); },
       "Duplicate field name 'Alpha'"},
      {"moving fields within the list", [](FieldFixture& x) {
         x.Made("g")->SetIndex(0);
         x.Made("b2")->SetIndex(x.ds.FieldCount() - 1);
       }, ""},
      {"fields without a name, two of them", [](FieldFixture& x) {
         x.Add("u1", "", &x.ds);
         x.Add("u2", "", &x.ds);
       }, ""},
      {"the first nameless one is named", [](FieldFixture& x) { x.Made("u1")->SetFieldName("Missing"); }, ""},
      {"the list cleared", [](FieldFixture& x) {
         for (Integer i = 0; i < x.ds.FieldCount(); ++i) x.Forget(x.ds.Fields()->Fields(i));
         x.ds.Fields()->Clear();
       }, ""},
      {"names taken again after the clear", [](FieldFixture& x) {
         x.Add("a3", "alpha", &x.ds);
         x.Add("d3", "Delta", &x.ds);
       }, ""},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(ErrorOf([&] { step.run(fx); }), step.error) << step.what;
    for (const char* probe : kProbes) {
      EXPECT_EQ(ds.FindField(probe), WalkFields(&ds, probe)) << step.what << ": " << probe;
      EXPECT_EQ(fx.other.FindField(probe), WalkFields(&fx.other, probe)) << step.what << ": " << probe;
    }
  }
  // The steps above named these; the walk agreeing with FindField is not enough on its own.
  ASSERT_NE(ds.FindField("ALPHA"), nullptr);
  EXPECT_EQ(ds.FindField("ALPHA"), fx.Made("a3"));
  EXPECT_EQ(ds.FindField("delta"), fx.Made("d3"));
  EXPECT_EQ(ds.FindField("Gamma"), nullptr);
  EXPECT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("Beta"); }), "Field 'Beta' not found");
}

TEST(FieldNames, FieldDefsIndexOfFollowsEveryChangeOfTheList) {
  TMemDataSet ds;
  TFieldDefs* defs = ds.FieldDefs();
  struct Step {
    const char* what;
    std::function<void()> run;
    const char* error;
  };
  auto def = [&](const char* name) { return defs->Items(WalkDefs(defs, name)); };
  const Step steps[] = {
      {"three definitions", [&] {
         defs->Add("Alpha", ftString, 10);
         defs->Add("Beta", ftInteger);
         defs->Add("Gamma", ftInteger);
       }, ""},
      {"a name in use", [&] { defs->Add("BETA", ftInteger); }, "Mem2: Duplicate field name 'BETA'"},
      {"no name", [&] { defs->Add("", ftInteger); }, "Mem2: Field name missing"},
      {"a rename in the middle", [&] { def("Beta")->SetName("Delta"); }, ""},
      {"the freed name is taken again", [&] { defs->Add("beta", ftInteger); }, ""},
      {"a definition made empty, then named", [&] { defs->AddFieldDef()->SetName("\xE9tude"); }, ""},
      {"the same name in the other case", [&] { defs->Add("\xC9TUDE", ftInteger); },
       "Mem2: Duplicate field name '\xC9TUDE'"},
      {"the last one removed", [&] { defs->Delete(defs->Count() - 1); }, ""},
      {"one in the middle removed", [&] { defs->Delete(1); }, ""},
      {"moved within the list", [&] { def("beta")->SetIndex(0); }, ""},
      {"two of one name (named one by one, which nothing refuses)", [&] {
         defs->AddFieldDef()->SetName("Twin");
         defs->AddFieldDef()->SetName("TWIN");
       }, ""},
      {"the first twin renamed: the other is found", [&] { defs->Items(WalkDefs(defs, "twin"))->SetName("Solo"); }, ""},
      {"the later of two renamed: the first stays found", [&] {
         defs->AddFieldDef()->SetName("twin");
         defs->Items(defs->Count() - 1)->SetName("Pair");
       }, ""},
      {"a definition freed", [&] { delete def("Alpha"); }, ""},
      {"copied from another list", [&] {
         TMemDataSet source;
         source.FieldDefs()->Add("One", ftInteger);
         source.FieldDefs()->Add("Alpha", ftInteger);
         defs->Assign(source.FieldDefs());
       }, ""},
      {"cleared and filled again", [&] {
         defs->Clear();
         defs->Add("gamma", ftInteger);
         defs->Add("Beta", ftInteger);
       }, ""},
  };
  ds.SetName("Mem2");
  const char* const probes[] = {"Alpha", "ALPHA", "beta", "Beta", "Gamma", "Delta", "\xC9tude", "Twin", "twin",
                                "Solo", "Pair", "One", ""};
  for (const Step& step : steps) {
    EXPECT_EQ(ErrorOf(step.run), step.error) << step.what;
    for (const char* probe : probes) {
      EXPECT_EQ(defs->IndexOf(probe), WalkDefs(defs, probe)) << step.what << ": " << probe;
      if (WalkDefs(defs, probe) < 0)
        EXPECT_EQ(ErrorOf([&] { defs->Find(probe); }), std::string("Mem2: Field '") + probe + "' not found")
            << step.what;
      else
        EXPECT_EQ(defs->Find(probe), defs->Items(WalkDefs(defs, probe))) << step.what;
    }
  }
  EXPECT_EQ(defs->IndexOf("BETA"), 1);
  EXPECT_EQ(defs->IndexOf("Alpha"), -1);
}

// A field whose lookup data set has the same owner hears of that data set's end through the owner
// (no free-notification link between them), though fields otherwise hear nothing of their owner's
// other components. Its own data set is owned elsewhere, so only the field itself can hear it.
TEST(FieldNames, ALookupFieldHearsOfItsDataSetOwnedAlongsideIt) {
  auto masterOwned = std::make_unique<TMemDataSet>();
  TMemDataSet* master = masterOwned.get();
  TComponent form(nullptr);
  auto* lookup = new TMemDataSet(&form);
  auto* plain = new TStringField(&form);
  plain->SetFieldName("Plain");
  plain->SetDataSet(master);
  auto* looked = new TStringField(&form);
  looked->SetFieldName("Looked");
  looked->SetFieldKind(fkLookup);
  looked->SetLookupDataSet(lookup);
  looked->SetDataSet(master);
  auto* other = new TMemDataSet(&form);
  delete lookup;
  EXPECT_EQ(looked->LookupDataSet(), nullptr);
  // Set again and cleared by hand: the field is quiet again, and freeing its former lookup data
  // set leaves it alone.
  looked->SetLookupDataSet(other);
  EXPECT_EQ(looked->LookupDataSet(), other);
  looked->SetLookupDataSet(nullptr);
  delete other;
  EXPECT_EQ(looked->LookupDataSet(), nullptr);
  EXPECT_EQ(master->FindField("looked"), looked);
  EXPECT_EQ(master->FindField("PLAIN"), plain);
}

}  // namespace
}  // namespace fieldnames_test
