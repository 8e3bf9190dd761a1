"""The data-access objects from Python: cn.Execute, ADODB.Recordset, ADODB.Connection and
ADODB.Command, reached by ProgID and late binding as a front-end reaches them."""
import pytest

import orv

MASTER = "ACC_MASTER_2008_2009"
ACCOUNTS = [
    (10, "Cash", "Assets", 1500.0),
    (20, "Bank", "Assets", 25000.0),
    (30, "Capital", "Liabilities", 26500.0),
    (40, "Sales", "Income", 0.0),
]
NO_CURRENT_RECORD, DUPLICATE_KEY, NOT_UPDATABLE, CLOSED, REFUSED = 3021, 3022, 3251, 3704, 3002


@pytest.fixture
def chart(cn):
    for number, name, kind, opening in ACCOUNTS:
        cn.Execute(
            f"insert into {MASTER} (AM_AccId, AM_AccName, AM_GrpFlag, AM_GrpNo, AM_LevelNo, "
            "AM_AccType, AM_OpeningBal) "
            f"values ({number}, '{name}', 'L', 0, 1, '{kind}', {opening})"
        )
    return cn


def error_number(call):
    with pytest.raises(orv.Error) as raised:
        call()
    return raised.value.number


def audit_count(rows):
    return rows("select count(*) from ORV_AUDIT")[0][0]


def test_a_grid_reads_the_chart_through_execute(chart):
    rs = chart.Execute(f"select AM_AccId, AM_AccName from {MASTER} order by AM_AccName")
    assert rs.State == 1 and rs.RecordCount == 4
    seen = []
    while not rs.EOF:
        name = rs("AM_AccName")
        assert name == rs["am_accname"] == rs.Fields(1).Value == rs.Fields("AM_AccName").Value
        seen.append((rs(0), rs.Fields(1).Value))
        rs.MoveNext()
    assert seen == [(20, "Bank"), (30, "Capital"), (10, "Cash"), (40, "Sales")]
    assert [rs.Fields(i).Name for i in range(rs.Fields.Count)] == ["AM_AccId", "AM_AccName"]
    assert error_number(lambda: rs("AM_AccName")) == NO_CURRENT_RECORD
    assert error_number(rs.MoveNext) == NO_CURRENT_RECORD
    rs.MovePrevious()
    assert rs("AM_AccName") == "Sales"
    rs.MoveFirst()
    rs.MovePrevious()
    assert rs.BOF and error_number(rs.MovePrevious) == NO_CURRENT_RECORD
    with pytest.raises(TypeError):
        iter(rs)


def test_progids_open_the_year_database_and_share_the_company_connection(chart, company):
    query = f"select AM_AccId from {MASTER} order by AM_AccId"
    shared = orv.create("ADODB.Recordset")
    shared.Open(query, chart)
    assert shared.ActiveConnection == chart
    own = orv.create("ADODB.Connection")
    own.Open(chart.ConnectionString)
    assert own.State == 1
    for rs in (shared, own.Execute(query)):
        assert rs.GetRows() == [[10, 20, 30, 40]]
    bad = orv.create("ADODB.Connection")
    assert error_number(lambda: bad.Open(chart.ConnectionString + "x")) == 3031  # password
    command = orv.create("ADODB.Command")
    command.ActiveConnection = own
    command.CommandText = f"select count(*) as n from {MASTER}"
    assert command.Execute()("n") == 4


def test_sort_filter_find_and_getrows(chart):
    rs = orv.create("ADODB.Recordset")
    rs.Open(f"select AM_AccId, AM_AccName, AM_AccType from {MASTER}", chart)
    rs.Sort = "AM_AccType DESC, AM_AccName"
    assert rs.GetRows(-1, 1, "AM_AccId") == [[30, 40, 20, 10]]
    rs.Filter = "AM_AccType = 'assets' OR AM_AccName LIKE 's*'"
    assert rs.RecordCount == 3
    rs.Filter = 0
    rs.Sort = ""
    rs.MoveFirst()
    rs.Find("AM_AccName = 'Capital'")
    assert rs("AM_AccId") == 30
    rs.Find("AM_AccName = 'Nobody'")
    assert rs.EOF
    rs.MoveFirst()
    fields_by_rows = rs.GetRows(2)
    assert len(fields_by_rows) == 3 and [len(f) for f in fields_by_rows] == [2, 2, 2]
    assert fields_by_rows[1] == ["Cash", "Bank"]
    assert error_number(lambda: setattr(rs, "Filter", "AM_AccName = ")) == 3001


def test_addnew_update_delete_go_through_the_trail(chart, rows):
    rs = orv.create("ADODB.Recordset")
    rs.Open(MASTER, chart)  # a table by name
    before = audit_count(rows)
    rs.AddNew()
    rs["AM_AccId"], rs["AM_AccName"], rs["AM_LevelNo"], rs["AM_AccType"] = 50, "Rent", 1, "Expenses"
    rs.Update()
    assert rows(f"select AM_AccName from {MASTER} where AM_AccId = 50") == [("Rent",)]
    rs.MoveFirst()
    rs.Fields("AM_AccName").Value = "Petty cash"
    rs.Update()
    rs.MoveNext()
    rs.Delete()
    left = rows(f"select AM_AccId, AM_AccName from {MASTER} where AM_AccId <= 20")
    assert left == [(10, "Petty cash")]
    actions = rows("select action, row_key from ORV_AUDIT order by seq")[before:]
    assert actions == [("I", 50), ("U", 10), ("D", 20)]

    # A duplicate key: 3022, nothing written; the pending row is dropped by CancelUpdate.
    rs.AddNew()
    rs["AM_AccId"], rs["AM_AccName"], rs["AM_LevelNo"], rs["AM_AccType"] = 30, "Twin", 1, "Assets"
    assert error_number(rs.Update) == DUPLICATE_KEY
    rs.CancelUpdate()
    assert rows(f"select count(*) from {MASTER}")[0][0] == 4
    assert audit_count(rows) == before + 3


def test_execute_of_writes_reports_records_affected_and_refuses_the_rest(chart, rows):
    rs, affected = chart.Execute(
        f"update {MASTER} set AM_OpeningBal = 0 where AM_AccType = 'Assets'", None
    )
    assert affected == 2 and rs.State == 0
    assert rows(f"select sum(AM_OpeningBal) from {MASTER}") == [(26500.0,)]
    before = audit_count(rows)
    for statement in [
        "PRAGMA journal_mode=DELETE",
        "DELETE FROM ORV_AUDIT",
        f"DROP TABLE {MASTER}",
        "UPDATE ORV_DATABASE SET value = '1999' WHERE key = 'year1'",
    ]:
        assert error_number(lambda: chart.Execute(statement)) == REFUSED, statement
    assert audit_count(rows) == before
    assert rows(f"select count(*) from {MASTER}") == [(4,)]
    read_only = chart.Execute(f"select * from {MASTER}")
    assert error_number(read_only.Delete) == NOT_UPDATABLE


def test_closed_objects_and_missing_members(chart):
    rs = orv.create("ADODB.Recordset")
    assert rs.State == 0
    for member in ["EOF", "BOF", "RecordCount"]:
        assert error_number(lambda: getattr(rs, member)) == CLOSED, member
    for method in [rs.MoveNext, rs.MoveFirst, rs.Close, rs.GetRows, rs.AddNew]:
        assert error_number(method) == CLOSED
    with pytest.raises(AttributeError):
        rs.Requery()
    chart.Close()
    assert error_number(lambda: chart.Execute(f"select * from {MASTER}")) == 3709
