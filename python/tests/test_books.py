"""The books from Python: balances rebuilt, the reports' row objects, and the next year."""
import datetime
import sqlite3

import pytest

import orv
from conftest import Y1, Y2, requires

pytestmark = [requires("books", "ORVBooks.clsBooks")]

END = datetime.date(2009, 3, 31)


@pytest.fixture
def book(cn):
    """A small book: cash 1000 Dr and capital 1000 Cr at the start, a cash sale of 500."""
    for row in [
        "(1, 'Assets', 'G', 0, 1, 'Assets', 0, 'Dr')",
        "(2, 'Liabilities', 'G', 0, 1, 'Liabilities', 0, 'Cr')",
        "(3, 'Income', 'G', 0, 1, 'Income', 0, 'Cr')",
        "(10, 'Cash', 'L', 1, 2, 'Assets', 1000, 'Dr')",
        "(20, 'Capital', 'L', 2, 2, 'Liabilities', 1000, 'Cr')",
        "(30, 'Sales', 'L', 3, 2, 'Income', 0, 'Cr')",
    ]:
        cn.Execute(
            "Insert into ACC_MASTER_2008_2009 (AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, "
            f"AM_LevelNo, AM_AccType, AM_OpeningBal, AM_OpeningBalSign) values {row}"
        )
    for entry, account, sign in [(1, 10, "Dr"), (2, 30, " cr ")]:
        cn.Execute(
            "Insert into VOUCHERS_2008_2009 (V_Id, V_EntryNo, V_AccId, V_Date, V_Amt, V_AmtSign, "
            f"V_VoucherType) values (1, {entry}, {account}, '2008-05-10', 500, '{sign}', 'Sales')"
        )
    return orv.create("ORVBooks.clsBooks")


def test_rebuild_fills_monthly_rows_and_closing_balances(book, cn, rows):
    book.RebuildBalances(cn, Y1, Y2)
    assert rows("select count(*) from ACC_BALANCE_2008_2009") == [(6 * 12,)]
    assert rows(
        "select AB_Dr, AB_Cr from ACC_BALANCE_2008_2009 where AB_AccId=10 and AB_Month='200805'"
    ) == [(500.0, 0.0)]
    assert rows(
        "select AM_AccId, AM_ClosingBal, AM_ClosingBalSign from ACC_MASTER_2008_2009 order by 1"
    ) == [(1, 0.0, "Dr"), (2, 0.0, "Cr"), (3, 0.0, "Cr"), (10, 1500.0, "Dr"),
          (20, 1000.0, "Cr"), (30, 500.0, "Cr")]


def test_trial_balance_rows_are_objects_in_tree_order(book, cn):
    n, result = book.TrialBalance(END, cn, Y1, Y2, [])
    assert n == 7 and len(result) == 8 and result[-1] is None
    assert [(r.RowKind, r.AccountId, r.LevelNo) for r in result[:n]] == [
        ("G", 1, 1), ("L", 10, 2), ("G", 2, 1), ("L", 20, 2), ("G", 3, 1), ("L", 30, 2),
        ("T", 0, 0)]
    total = result[n - 1]
    assert (total.ClosingDr, total.ClosingCr) == (1500.0, 1500.0)


def test_ledger_and_day_book(book, cn):
    n, ledger = book.Ledger(10, datetime.date(2008, 4, 1), END, cn, Y1, Y2, [])
    assert [(r.RowKind, r.Balance, r.BalanceSign) for r in ledger[:n]] == [
        ("O", 1000.0, "Dr"), ("V", 1500.0, "Dr"), ("C", 1500.0, "Dr")]
    assert ledger[1].OtherAccounts == "Sales"
    assert ledger[1].Date == datetime.datetime(2008, 5, 10)
    n, day = book.DayBook(datetime.date(2008, 5, 1), datetime.date(2008, 5, 31), cn, Y1, Y2, [])
    assert [(r.AccountName, r.Debit, r.Credit) for r in day[:n]] == [
        ("Cash", 500.0, 0.0), ("Sales", 0.0, 500.0), ("", 500.0, 500.0)]


def test_bad_arguments_are_errors_with_their_reason(book, cn):
    with pytest.raises(orv.Error) as e:
        book.Ledger(99, datetime.date(2008, 4, 1), END, cn, Y1, Y2, [])
    assert e.value.number == 5 and "no account 99" in e.value.description
    with pytest.raises(orv.Error) as e:
        book.DayBook(END, datetime.date(2008, 4, 1), cn, Y1, Y2, [])
    assert "is after the to-date" in e.value.description


def test_new_year_opens_with_the_balances_carried(book, cn, data_folder, tmp_path):
    path = book.NewYear(cn, Y1, Y2, data_folder, 20)
    assert path == str(tmp_path / "ACME" / "ACME_2009_2010.mdb")
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        assert db.execute(
            "select AM_AccId, AM_OpeningBal, AM_OpeningBalSign from ACC_MASTER_2009_2010 "
            "where AM_GrpFlag='L' order by 1").fetchall() == [
                (10, 1500.0, "Dr"), (20, 1500.0, "Cr"), (30, 0.0, "Cr")]
    with pytest.raises(orv.Error) as e:
        book.NewYear(cn, Y1, Y2, data_folder, 20)
    assert e.value.number == 3204
