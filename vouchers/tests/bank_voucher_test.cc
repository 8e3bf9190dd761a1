// clsBankVoucher's own rules: the layout follows V_VoucherType exactly, and
// Get_Vouchers_With_Details reads one voucher per row of a caller's query.
#include "fixture.h"
#include "orv/registry.h"

namespace orv::vouchers::testing {
namespace {

// Drives clsBankVoucher through late binding on the fixture's year database, with helpers that
// build a two-leg voucher and call the list method.
class BankVoucherTest : public VoucherTest {
 protected:
  // Values come from the id, so each voucher can be told apart later. For id 3, BankAccId is 31,
  // CustomerAccId is 35, and both amounts are 300.0.
  Ref<Dispatch> Bank(int16_t id, const char* type) {
    Ref<Dispatch> v = New("clsBankVoucher");
    v->Put("V_Id", Variant(id));
    v->Put("V_VoucherType", Variant(type));
    v->Put("V_Remarks", Variant("voucher " + std::to_string(id)));
    v->Put("BankAccId", Variant(int16_t(id * 10 + 1)));
    v->Put("BankAmt", Variant(100.0 * id));
    v->Put("CustomerAccId", Variant(int16_t(id * 10 + 5)));
    v->Put("CustomerAmt", Variant(100.0 * id));
    return v;
  }

  // Get_Vouchers_With_Details(sql, cn, 2008, 2009, a1) with `a1` passed by reference.
  Variant List(const std::string& sql, Variant& a1) {
    Ref<Dispatch> v = New("clsBankVoucher");
    std::vector<Variant> args = {Variant(sql), cn_, Variant(kY1), Variant(kY2), a1};
    try {
      Variant n = v->Call("Get_Vouchers_With_Details", std::span<Variant>(args));
      // The fifth argument is by reference, so whatever the call left in args[4] is copied back
      // into the caller's a1.
      a1 = args[4];
      return n;
    } catch (...) {
      // The copy-back also happens on failure, which lets tests check what a refused or failing
      // list left in a1.
      a1 = args[4];
      throw;
    }
  }
};

TEST_F(BankVoucherTest, SaveWritesNothingForAnyOtherTypeText) {
  for (const char* type : {"", "receipt", "PAYMENT", "contra", "Receipt ", "Journal"}) {
    SCOPED_TRACE(type);
    Ref<Dispatch> v = Bank(1, type);
    EXPECT_EQ(Save(*v), Variant(int16_t{0}));
    // The Bank leg's V_Id staying 0 shows that no leg was laid out for this type text.
    EXPECT_EQ(AsDispatch(v->Get("Bank"))->Get("V_Id"), Variant(int16_t{0}));
    // Nothing is written, so the connection is not even needed.
    EXPECT_EQ(v->Call("Save", {Variant("New"), Variant(), Variant(kY1), Variant(kY2)}),
              Variant(int16_t{0}));
  }
  // After all six type texts, the table is still empty.
  EXPECT_EQ(VoucherRowCount(), 0);
}

TEST_F(BankVoucherTest, ContraOverAnEarlierReceiptReplacesRowsOneAndTwoOnly) {
  // A Receipt writes five entry rows, as the count of 5 below shows.
  Save(*Bank(7, "Receipt"));
  Ref<Dispatch> v = Bank(7, "Contra");
  v->Put("CustomerAccId", Variant(int16_t{900}));
  v->Put("BankAccId", Variant(int16_t{901}));
  // A Contra replaces only entries 1 and 2. That is why rows 1 and 2 carry the new account ids 900
  // and 901, while entries 3 to 5 are still the Receipt's.
  Save(*v);
  const auto rows =
      Rows("Select V_EntryNo, V_AccId, V_VoucherType from " + kVouchers + " order by V_EntryNo");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0],
            (std::vector<Variant>{Variant(int16_t{1}), Variant(int16_t{900}), Variant("Contra")}));
  EXPECT_EQ(rows[1],
            (std::vector<Variant>{Variant(int16_t{2}), Variant(int16_t{901}), Variant("Contra")}));
  for (size_t i = 2; i < 5; ++i) EXPECT_EQ(rows[i][2], Variant("Receipt"));
}

TEST_F(BankVoucherTest, RowOneOfAnotherTypeGivesTheHeaderAndNothingElse) {
  Save(*Bank(3, "Receipt"));
  Exec("Update " + kVouchers +
       " set V_VoucherType='Journal', V_Remarks='journal' where V_EntryNo=1");
  Ref<Dispatch> v = New("clsBankVoucher");
  v->Put("BankAccId", Variant(int16_t{77}));
  v->Put("CustomerAmt", Variant(3.0));
  // Row 1 now has type Journal, so only the header properties are read. BankAccId and CustomerAmt
  // keep the values put on them above.
  Read(*v, 3);
  EXPECT_EQ(v->Get("V_VoucherType"), Variant("Journal"));
  EXPECT_EQ(v->Get("V_Remarks"), Variant("journal"));
  EXPECT_EQ(v->Get("BankAccId"), Variant(int16_t{77}));
  EXPECT_EQ(v->Get("CustomerAmt"), Variant(3.0));
  // The Bank leg holds row 1 as stored: 31 is 3*10+1 from Bank(3). The Customer leg is never read
  // and keeps V_Id 0.
  EXPECT_EQ(AsDispatch(v->Get("Bank"))->Get("V_AccId"), Variant(int16_t{31}));
  EXPECT_EQ(AsDispatch(v->Get("Customer"))->Get("V_Id"), Variant(int16_t{0}));
}

// Front-ends' voucher queries in the original engine's dialect: dates as #month/day/year#,
// date functions over the stored ISO dates, TOP with its ties.
TEST_F(BankVoucherTest, ListTakesTheOriginalDialect) {
  // Odd ids are Receipts and even ids are Payments. Amounts are 100 per id, so id 4 has the
  // largest.
  for (int16_t id = 1; id <= 4; ++id) Save(*Bank(id, id % 2 ? "Receipt" : "Payment"));
  Exec("Update " + kVouchers + " set V_Date = '2008-04-01' where V_Id = 1");
  // Id 2's date carries a time. It fails the plain equality with #4/1/2008# but still falls inside
  // the April range.
  Exec("Update " + kVouchers + " set V_Date = '2008-04-15 16:45:30' where V_Id = 2");
  Exec("Update " + kVouchers + " set V_Date = '2008-05-01' where V_Id = 3");
  Exec("Update " + kVouchers + " set V_Date = '2009-03-31' where V_Id = 4");
  struct Case {
    std::string sql;
    std::vector<int> ids;  // in the query's order
  };
  const Case cases[] = {
      {"Select V_Id from " + kVouchers + " where V_EntryNo = 1 and V_Date = #4/1/2008#", {1}},
      {"Select V_Id from " + kVouchers +
           " where V_EntryNo = 1 and V_Date Between #4/1/2008# And #4/30/2008# order by V_Date "
           "desc",
       {2, 1}},
      {"Select V_Id from " + kVouchers +
           " where V_EntryNo = 1 and Month(V_Date) = 4 and Year(V_Date) = 2008 and "
           "V_VoucherType Like 'p*'",
       {2}},
      {"Select V_Id from " + kVouchers +
           " where V_EntryNo = 1 and DateDiff('m', V_Date, #3/31/2009#) >= 11 order by V_Id",
       {1, 2}},
      {"Select V_Id from " + kVouchers +
           " where V_EntryNo = 1 and Format(V_Date, 'yyyy-mm') = "
           "Format(DateAdd('yyyy', 1, #3/1/2008#), 'yyyy-mm')",
       {4}},
      {"Select Top 1 V_Id from " + kVouchers + " where V_EntryNo = 1 order by V_Amt desc", {4}},
      {"Select V_Id from " + kVouchers +
           " where V_EntryNo = 1 and V_Cleared = False and V_Id \\ 2 = 1 order by 1",
       {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Variant a1;
    const Variant n = List(c.sql, a1);
    std::vector<int> ids;
    for (int16_t i = 0; i < n.ToInt16(); ++i)
      ids.push_back(AsDispatch(a1.array().items[size_t(i)])->Get("V_Id").ToInt16());
    EXPECT_EQ(ids, c.ids);
  }
  Variant a1("untouched");
  EXPECT_EQ(ErrorNumberOf([&] {
              // A crosstab query is refused before anything runs, so a1 keeps its text.
              List("TRANSFORM Sum(V_Amt) Select V_Id from " + kVouchers + " PIVOT V_AmtSign", a1);
            }),
            err::kUnsafeSqlFragment);
  EXPECT_EQ(a1, Variant("untouched"));
}

// Without an ORDER BY the rows come in key order (voucher, then entry), not in the order they
// were written: voucher 1, saved again last, still comes first.
TEST_F(BankVoucherTest, ListWithoutOrderByIsInKeyOrder) {
  Save(*Bank(3, "Receipt"));
  Save(*Bank(1, "Payment"));
  Save(*Bank(2, "Contra"));
  // Voucher 1 is saved twice, the second time after vouchers 3 and 2.
  Save(*Bank(1, "Receipt"));
  const std::pair<std::string, std::vector<int16_t>> cases[] = {
      {"Select V_Id from " + kVouchers + " where V_EntryNo=1", {1, 2, 3}},
      {"Select * from " + kVouchers + " where V_EntryNo<=2", {1, 1, 2, 2, 3, 3}},
      {"Select V_Id from " + kVouchers + " where V_EntryNo=1 order by V_Id desc", {3, 2, 1}},
  };
  for (const auto& [sql, ids] : cases) {
    SCOPED_TRACE(sql);
    Variant a1;
    EXPECT_EQ(List(sql, a1), Variant(int16_t(ids.size())));
    std::vector<int16_t> got;
    // The loop stops one short because the array always ends with one extra empty element.
    for (size_t i = 0; i + 1 < a1.array().items.size(); ++i)
      got.push_back(AsDispatch(a1.array().items[i])->Get("V_Id").ToInt16());
    EXPECT_EQ(got, ids);
  }
}

TEST_F(BankVoucherTest, ListReadsOneVoucherPerRowIntoCountPlusOneElements) {
  Save(*Bank(1, "Receipt"));
  Save(*Bank(2, "Payment"));
  Save(*Bank(3, "Contra"));
  // The old two-element array is replaced whole rather than reused.
  Variant a1(SafeArray{0, {Variant("old"), Variant("old")}});
  EXPECT_EQ(List("Select V_Id from " + kVouchers + " where V_EntryNo=1 order by V_Id", a1),
            Variant(int16_t{3}));
  ASSERT_EQ(a1.type(), VarType::Array);
  EXPECT_EQ(a1.array().lower, 0);
  ASSERT_EQ(a1.array().items.size(), 4u);
  const char* types[] = {"Receipt", "Payment", "Contra"};
  for (int16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Ref<Dispatch> v = AsDispatch(a1.array().items[size_t(i)]);
    EXPECT_EQ(v->Type().class_name, "clsBankVoucher");
    EXPECT_EQ(v->Get("V_Id"), Variant(int16_t(i + 1)));
    EXPECT_EQ(v->Get("V_VoucherType"), Variant(types[i]));
    EXPECT_EQ(v->Get("CustomerAccId"), Variant(int16_t((i + 1) * 10 + 5)));
    EXPECT_EQ(v->Get("BankAmt"), Variant(100.0 * (i + 1)));
  }
  EXPECT_TRUE(a1.array().items[3].IsEmpty());

  // Every row yields a voucher, even rows of the same voucher.
  EXPECT_EQ(List("Select * from " + kVouchers + " where V_Id=1", a1), Variant(int16_t{5}));
  EXPECT_EQ(AsDispatch(a1.array().items[4])->Get("V_Id"), Variant(int16_t{1}));

  // No rows: the single empty element.
  EXPECT_EQ(List("Select V_Id from " + kVouchers + " where V_Id=99", a1), Variant(int16_t{0}));
  // Even an empty result returns an array, holding just the trailing empty element.
  ASSERT_EQ(a1.array().items.size(), 1u);
  EXPECT_TRUE(a1.array().items[0].IsEmpty());
}

TEST_F(BankVoucherTest, AFailingRowEndsTheListWithTheVouchersBeforeItFilled) {
  Save(*Bank(1, "Receipt"));
  Save(*Bank(2, "Receipt"));
  Save(*Bank(3, "Receipt"));
  Variant a1;
  const std::string null_third = "Select case when V_Id=3 then NULL else V_Id end as V_Id from " +
                                 kVouchers + " where V_EntryNo=1 order by V_Id";
  EXPECT_EQ(ErrorNumberOf([&] { List(null_third, a1); }), err::kInvalidUseOfNull);
  // The array is sized from the row count, 3 rows plus 1, before any voucher is read. A failure
  // leaves the later slots empty.
  ASSERT_EQ(a1.array().items.size(), 4u);
  // A NULL sorts first: the failing row is the first one.
  EXPECT_EQ(AsDispatch(a1.array().items[0])->Get("V_Id"), Variant(int16_t{0}));
  EXPECT_TRUE(a1.array().items[1].IsEmpty());

  const std::string null_last = "Select V_Id from (Select V_Id, 0 as k from " + kVouchers +
                                " where V_EntryNo=1 union all Select NULL, 1) order by k, V_Id";
  EXPECT_EQ(ErrorNumberOf([&] { List(null_last, a1); }), err::kInvalidUseOfNull);
  ASSERT_EQ(a1.array().items.size(), 5u);
  for (int16_t i = 0; i < 3; ++i)
    EXPECT_EQ(AsDispatch(a1.array().items[size_t(i)])->Get("CustomerAccId"),
              Variant(int16_t((i + 1) * 10 + 5)));

  // A query without a V_Id column fails because no voucher id can be taken from its rows.
  EXPECT_EQ(ErrorNumberOf([&] { List("Select V_Amt from " + kVouchers, a1); }), err::kItemNotFound);
}

// A caller's query runs with its own meaning: positional ORDER BY and GROUP BY refer to the
// caller's first column, not to anything the recordset needs.
TEST_F(BankVoucherTest, ListQueriesKeepTheirPositionalReferences) {
  // Saving out of id order shows that the results come from the ORDER BY or GROUP BY, not from the
  // save order.
  for (int16_t id : {30, 10, 20}) Save(*Bank(id, "Receipt"));
  struct Case {
    std::string sql;
    std::vector<int16_t> ids;
  };
  const Case cases[] = {
      {"Select V_Id from " + kVouchers + " where V_EntryNo=1 order by 1", {10, 20, 30}},
      {"Select V_Id from " + kVouchers + " where V_EntryNo=1 order by 1 desc", {30, 20, 10}},
      {"Select V_Id from " + kVouchers + " group by 1", {10, 20, 30}},
      {"Select V_Id, count(*) from " + kVouchers + " group by 1 order by 2, 1", {10, 20, 30}},
      {"Select distinct V_Id from " + kVouchers + " order by 1", {10, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Variant a1;
    EXPECT_EQ(List(c.sql, a1), Variant(int16_t(c.ids.size())));
    std::vector<int16_t> ids;
    for (size_t i = 0; i + 1 < a1.array().items.size(); ++i)
      ids.push_back(AsDispatch(a1.array().items[i])->Get("V_Id").ToInt16());
    EXPECT_EQ(ids, c.ids);
  }
}

// The mended fault: only one read-only statement runs; anything else is refused before it runs
// and before a1 is touched. An empty query fails the same way, as a recordset never opened.
TEST_F(BankVoucherTest, RefusedQueriesRunNothingAndLeaveTheArray) {
  Save(*Bank(1, "Receipt"));
  struct Case {
    std::string sql;
    int error;
  };
  // An empty text never opens a recordset. A second statement after a semicolon is refused like
  // any write. A table from another year does not exist here.
  const Case cases[] = {
      {"", err::kObjectClosed},
      {"Delete from " + kVouchers, err::kUnsafeSqlFragment},
      {"Update " + kVouchers + " set V_Amt=0", err::kUnsafeSqlFragment},
      {"Select V_Id from " + kVouchers + "; Delete from " + kVouchers, err::kUnsafeSqlFragment},
      {"Drop table " + kVouchers, err::kUnsafeSqlFragment},
      {"Insert into " + kVouchers + " (V_Id, V_EntryNo) Select V_Id + 100, V_EntryNo from " +
           kVouchers,
       err::kUnsafeSqlFragment},
      {"Select V_Id from VOUCHERS_2009_2010", err::kDatabaseError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Variant a1("untouched");
    EXPECT_EQ(ErrorNumberOf([&] { List(c.sql, a1); }), c.error);
    EXPECT_EQ(a1, Variant("untouched"));
  }
  // All five rows of Bank(1) remain, and the total is still 200.0 from its two 100.0 amounts, so
  // none of the refused statements ran.
  EXPECT_EQ(VoucherRowCount(), 5);
  EXPECT_EQ(Scalar("Select Sum(V_Amt) from " + kVouchers), Variant(200.0));
}

}  // namespace
}  // namespace orv::vouchers::testing
