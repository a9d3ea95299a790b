/*
 * Exercises query parameters and the connection base class without a real database. Parameters get
 * their type and value from a variant, a typed setter, another list or a dataset field, and are
 * then read back by name or position. An in-memory dataset supplies the fields and later acts as a
 * client of the connection. The connection test collects events, client callbacks and overridden
 * steps in one log, so one comparison checks their order.
 */
#include <gtest/gtest.h>

#include "framework/db/Connection.h"
#include "framework/db/Params.h"
#include "framework/rtl/DateUtils.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

TEST(Params, ValuesTypesAndLookupByName) {
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "Name", ptInput);
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
  // The parameter was created as ftUnknown, so the value decides its type: a string variant makes
  // it ftString.
  p->SetValue(Variant("Ann"));
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_TRUE(p->Bound());
  EXPECT_EQ(params.ParamByName("name")->AsString(), "Ann");
  TParam* n = params.CreateParam(ftUnknown, "N", ptInput);
  n->SetAsInteger(5);
  EXPECT_EQ(n->DataType(), ftInteger);
  EXPECT_EQ(n->AsString(), "5");
  // Changing the type converts the value already held, here the integer 5 into a string variant.
  n->SetDataType(ftString);
  EXPECT_EQ(VarType(n->Value()), varString);
  n->Clear();
  EXPECT_TRUE(n->IsNull());
  EXPECT_EQ(n->AsInteger(), 0);
  // Names split at the semicolon pair with array elements by position, so N gets 7.
  params.SetParamValues("Name;N", VarArrayOf({Variant("Bob"), Variant(7)}));
  EXPECT_EQ(params.ParamValues("N").AsInteger(), 7);
  EXPECT_EQ(params.FindParam("Other"), nullptr);
  // FindParam reports a missing name as nullptr, while ParamByName throws; FAIL is reached only if
  // it did not.
  try {
    params.ParamByName("Other");
    FAIL();
  } catch (EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Parameter 'Other' not found");
  }
}

TEST(Params, ParseSqlFindsParametersOutsideQuotes) {
  TParams params;
  // A colon inside single quotes stays text, a double-quoted name may hold a space, and a doubled
  // colon shrinks to one.
  std::string sql = params.ParseSQL(
      "SELECT * FROM T WHERE A = :First AND B = ':NotOne' AND C = :\"Two Words\" AND D::E", true);
  EXPECT_EQ(sql, "SELECT * FROM T WHERE A = ? AND B = ':NotOne' AND C = ? AND D:E");
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[0]->Name(), "First");
  EXPECT_EQ(params[1]->Name(), "Two Words");
  TParams copy;
  copy.CreateParam(ftInteger, "First", ptInput);
  params[0]->SetAsInteger(3);
  // Values are matched by name, and the source may hold names, such as Two Words, that the target
  // lacks.
  copy.AssignValues(&params);
  EXPECT_EQ(copy[0]->AsInteger(), 3);
}

TEST(Params, AssignFieldTakesTypeValueAndName) {
  TMemDataSet ds;
  ds.FieldDefs()->Add("When", ftDate);
  ds.FieldDefs()->Add("Who", ftString, 10);
  ds.AddRow({VarFromDateTime(EncodeDate(2024, 3, 5)), Null()});
  ds.Open();
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "x", ptInput);
  p->AssignField(ds.FieldByName("When"));
  EXPECT_EQ(p->Name(), "When");
  EXPECT_EQ(p->DataType(), ftDate);
  EXPECT_EQ(p->AsDateTime(), EncodeDate(2024, 3, 5));
  EXPECT_TRUE(p->Bound());
  p->AssignField(ds.FieldByName("Who"));  // a null field gives a null parameter of its type
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_TRUE(p->IsNull());
}

// Up, changed by the two overrides, is what GetConnected reports. Log must be set before Open,
// because both overrides dereference it.
class TTestConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  bool Up = false;
  std::vector<std::string>* Log = nullptr;

 protected:
  void DoConnect() override { Log->push_back("DoConnect"); Up = true; }
  void DoDisconnect() override { Log->push_back("DoDisconnect"); Up = false; }
  bool GetConnected() const override { return Up; }
};

TEST(Connection, EventsAroundConnectAndClients) {
  // Declared before the connection so that it outlives the handlers writing to it.
  std::vector<std::string> log;
  TTestConnection c(nullptr);
  c.Log = &log;
  c.BeforeConnect = [&](TObject*) { log.push_back("BeforeConnect"); };
  c.AfterConnect = [&](TObject*) { log.push_back("AfterConnect"); };
  c.BeforeDisconnect = [&](TObject*) { log.push_back("BeforeDisconnect"); };
  c.AfterDisconnect = [&](TObject*) { log.push_back("AfterDisconnect"); };
  TMemDataSet ds;
  c.RegisterClient(&ds, [&](TObject*, bool on) { log.push_back(on ? "client:on" : "client:off"); });
  c.Open();
  c.Open();  // already connected: nothing
  EXPECT_TRUE(c.Connected());
  c.Close();
  // Clients hear of the connection after it is up and of its end before it goes down. Each entry
  // appears once, so the second Open added nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "client:on", "AfterConnect",
                                           "BeforeDisconnect", "client:off", "DoDisconnect", "AfterDisconnect"}));
  EXPECT_EQ(c.DataSetCount(), 1);
  EXPECT_EQ(c.DataSets(0), &ds);
  c.UnRegisterClient(&ds);
  EXPECT_EQ(c.DataSetCount(), 0);
}

}  // namespace
