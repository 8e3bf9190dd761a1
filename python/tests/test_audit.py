"""The audit trail from Python: the session's user named on the connection, the trail listed and
verified through the module."""
import json
import shutil
import sqlite3

import orv
from conftest import Y1, Y2, put, requires


@requires("masters", "ORVMasters.clsAccount")
def test_a_change_is_listed_with_the_session_user_and_verifies(cn, year_db):
    cn.AuditUser = "priya"
    assert cn.AuditUser == "priya"
    account = orv.create("ORVMasters.clsAccount")
    put(account, AccountId=11, AccountName="Cash", GroupFlag="L", GroupNo=0)
    account.AD.AccountId = 11
    account.Save("New", 11, cn, Y1, Y2)
    account.AccountName = "Cash in Hand"
    account.Save("Edit", 11, cn, Y1, Y2)

    records = orv.audit_trail(year_db, table="ACC_MASTER", key="11")
    assert [r["action"] for r in records] == ["insert", "update"]
    update = records[-1]
    assert update["session_user"] == "priya"
    assert update["changes"] == [("AM_AccName", '"Cash"', '"Cash in Hand"')]
    assert orv.audit_trail(year_db, table="ACC_MASTER", date_to="2000-01-01") == []

    ok, problems, count, head = orv.verify_audit_trail(year_db)
    assert ok, problems
    assert count > len(records) and len(head) == 64


def test_verification_reports_a_row_changed_behind_the_trail(cn, year_db, tmp_path):
    cn.Close()
    copy = tmp_path / "copy.mdb"
    shutil.copy(year_db, copy)
    db = sqlite3.connect(copy)
    db.execute("DROP TRIGGER orv_audit_ORV_DATABASE_update")
    db.execute("UPDATE ORV_DATABASE SET value='2010' WHERE key='year1'")
    db.commit()
    db.close()
    ok, problems, _, _ = orv.verify_audit_trail(copy)
    assert not ok
    assert "orv_audit_ORV_DATABASE_update is missing" in problems[0]
    assert 'value is "2010" in the file' in problems[1]
    assert orv.verify_audit_trail(year_db)[0]


def test_listing_bad_dates_and_files_raise(year_db, tmp_path):
    try:
        orv.audit_trail(year_db, date_from="yesterday")
    except orv.Error as e:
        assert "not a date" in str(e)
    else:
        raise AssertionError("a bad date was accepted")
    try:
        orv.verify_audit_trail(tmp_path / "missing.mdb")
    except orv.Error as e:
        assert e.number == 3024
    else:
        raise AssertionError("a missing file verified")
    assert json.loads(orv.audit_trail(year_db)[0]["changes"][0][2]) == "created"
