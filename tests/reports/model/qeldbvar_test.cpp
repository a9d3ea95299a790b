// Data-base report variables: the kind and value each field type gives, nulls (and the text-table
// rule), a field that does not exist, and the activity flag following the data set.
#include <gtest/gtest.h>

#include <memory>

#include "framework/gui/GuiTestSupport.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/TypInfo.h"
#include "reports/model/QelVar.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// A data set that calls itself "TTable" and publishes a TableType, as a text table would.
class TTable : public TMemDataSet {
  FW_CLASS(TTable, TMemDataSet)
 public:
  Integer TableType = 0;
};

const bool TableRegistered = [] {
  TPublisher<TTable>().Prop(
      "TableType", tkEnumeration, [](TTable& o) { return Variant(o.TableType); },
      [](TTable& o, const Variant& v) { o.TableType = v.AsInteger(); });
  return true;
}();

class QelDBVarTest : public GuiTest {
 protected:
  void TearDown() override {
    Var.reset();
    Source.reset();
    Data.reset();
    GuiTest::TearDown();
  }
  // One column of the given type holding Value; the variable bound to it and updated once.
  void Bind(TFieldType Type, const Variant& Value, std::unique_ptr<TMemDataSet> DataSet = nullptr,
            const std::string& Field = "F") {
    Var.reset();
    Source.reset();
    Data = DataSet ? std::move(DataSet) : std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("F", Type, Type == ftString ? 20 : 0);
    Data->AddRow({Value});
    Data->Open();
    Source = std::make_unique<TDataSource>(nullptr);
    Source->SetDataSet(Data.get());
    Var = std::make_unique<TQelDBVar>(nullptr);
    Var->SetDataSource(Source.get());
    Var->SetDataField(Field);
    Var->InitVariable();
    Var->SetState(vsCompute);
    Var->UpdateValue();
  }
  std::string BlobText() {
    TMemoryStream* s = Var->GetAsBlob();
    return std::string(static_cast<const char*>(s->Memory()), static_cast<size_t>(s->Size()));
  }
  std::unique_ptr<TMemDataSet> Data;
  std::unique_ptr<TDataSource> Source;
  std::unique_ptr<TQelDBVar> Var;
};

TEST_F(QelDBVarTest, KindAndValuePerFieldType) {
  const TDateTime when = EncodeDate(2026, 3, 4) + EncodeTime(8, 15, 0, 0);
  struct Case {
    TFieldType Type;
    Variant Value;
    TQelDataKind Kind;
    std::string Text;
  };
  const Case cases[] = {
      {ftString, Variant("Ann Lee"), dkString, "Ann Lee"},
      {ftSmallint, Variant(7), dkInteger, "7"},
      {ftInteger, Variant(42), dkInteger, "42"},
      {ftWord, Variant(9), dkInteger, "9"},
      {ftAutoInc, Variant(3), dkInteger, "3"},
      {ftBoolean, Variant(true), dkBoolean, "True"},
      {ftFloat, Variant(2.5), dkFloat, "2.5"},
      {ftCurrency, Variant(4.25), dkFloat, "4.25"},
      {ftDateTime, Variant(when), dkDateTime, DateToStr(when)},
      {ftDate, Variant(double(EncodeDate(2026, 3, 4))), dkDateTime, DateToStr(EncodeDate(2026, 3, 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.Type));
    Bind(c.Type, c.Value);
    EXPECT_TRUE(Var->IsDataActive());
    EXPECT_EQ(Var->FieldIndex(), 0);
    EXPECT_EQ(Var->GetDataKind(), c.Kind);
    EXPECT_EQ(Var->GetFieldDataType(), c.Type);
    EXPECT_FALSE(Var->IsNull());
    EXPECT_EQ(Var->GetAsString(), c.Text);
    EXPECT_EQ(Var->DisplayText(), Data->Fields()->Fields(0)->DisplayText());
    if (c.Kind == dkDateTime) {
      EXPECT_EQ(Var->GetAsDateTime(), c.Value.AsDateTime());
    }
  }
}

TEST_F(QelDBVarTest, MemoTextEndsLinesWithCrLfAndBlobKeepsItsBytes) {
  Bind(ftMemo, Variant(std::string("First line\nSecond line")));
  EXPECT_EQ(Var->GetDataKind(), dkMemo);
  EXPECT_EQ(BlobText(), "First line\r\nSecond line\r\n");
  ASSERT_EQ(Var->GetAsMemo()->Count(), 2);
  EXPECT_EQ(Var->GetAsMemo()->Strings(1), "Second line");

  const std::string bytes("\x00\x01\xFFpicture", 10);
  for (TFieldType type : {ftBlob, ftGraphic}) {
    SCOPED_TRACE(FieldTypeName(type));
    Bind(type, Variant(bytes));
    EXPECT_EQ(Var->GetDataKind(), type == ftBlob ? dkBlob : dkGraphic);
    EXPECT_EQ(BlobText(), bytes);
  }
}

TEST_F(QelDBVarTest, NullFieldsAreEmptyAndNullExceptInTextTables) {
  for (TFieldType type : {ftString, ftInteger, ftFloat, ftDateTime, ftMemo}) {
    SCOPED_TRACE(FieldTypeName(type));
    Bind(type, Null());
    EXPECT_TRUE(Var->IsNull());
    if (type == ftString || type == ftMemo) {
      EXPECT_EQ(Var->GetAsString(), "");
    }
  }
  // A "TTable" of another table type keeps the null; a text table reads the field as a value.
  for (Integer tableType : {0, 4}) {
    SCOPED_TRACE(tableType);
    auto table = std::make_unique<TTable>();
    table->TableType = tableType;
    Bind(ftFloat, Null(), std::move(table));
    EXPECT_EQ(Var->IsNull(), tableType != 4);
    EXPECT_EQ(Var->GetAsFloat(), 0.0);
  }
}

TEST_F(QelDBVarTest, AMissingFieldIsUnknownAndNotNull) {
  Bind(ftString, Variant("x"), nullptr, "NoSuchField");
  EXPECT_TRUE(Var->IsDataActive());
  EXPECT_EQ(Var->FieldIndex(), -1);
  EXPECT_EQ(Var->Field(), nullptr);
  EXPECT_EQ(Var->GetDataKind(), dkUnknown);
  EXPECT_EQ(Var->GetFieldDataType(), ftUnknown);
  EXPECT_FALSE(Var->IsNull());
  EXPECT_EQ(Var->GetAsString(), "Unknown type, check to see if field exists.");
}

// The flag is read from the data set at every notice, so it cannot drift from the data set.
TEST_F(QelDBVarTest, ActivityFollowsTheDataSet) {
  Bind(ftInteger, Variant(5));
  Data->Close();
  EXPECT_FALSE(Var->IsDataActive());
  EXPECT_EQ(Var->FieldIndex(), -1);
  Data->Close();
  EXPECT_FALSE(Var->IsDataActive());
  Data->Open();
  EXPECT_TRUE(Var->IsDataActive());
  EXPECT_EQ(Var->GetDataKind(), dkInteger);
  // A closed data set's field type comes from its definitions.
  Data->Close();
  EXPECT_EQ(Var->GetFieldDataType(), ftInteger);
  // A source freed under the variable is dropped.
  Source.reset();
  EXPECT_EQ(Var->DataSource(), nullptr);
  Var->InitVariable();
  EXPECT_FALSE(Var->IsDataActive());
}

}  // namespace
