"""Company connect, the year database helper, and the lifetime of objects."""
import gc
import os
import pathlib
import subprocess

import pytest

import orv
from conftest import Y1, Y2


def test_connect_opens_the_year_and_names_its_tables(company, data_folder, messages, year_db):
    assert messages == ["Connection successfull...", "Tables Initialised ..."]
    assert company.cn.State == 1
    assert company.cn.ConnectionString == (
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + data_folder + "ACME\\ACME_2008_2009.mdb"
        ";Jet OLEDB:Database Password=K58!q47T%61d25&w84R"
    )
    assert (company.Table.AM, company.Table.AD) == ("ACC_MASTER_2008_2009", "ACC_DETAILS_2008_2009")


def test_connecting_another_year_reopens_the_same_connection(company, data_folder):
    orv.create_year_database(pathlib.Path(data_folder), "ACME", 2009, 2010)
    first = company.cn
    company.CurrentYear1, company.CurrentYear2 = 2009, 2010
    assert company.ORVConnect(data_folder) == 0
    assert company.cn == first and first.State == 1
    assert company.Table.AM == "ACC_MASTER_2009_2010"


def test_a_class_id_creates_the_same_class_as_its_prog_id():
    by_id = orv.create("{EB31EC61-A725-481A-BC01-5F3C5FC9D135}")
    by_lower_id = orv.create("eb31ec61-a725-481a-bc01-5f3c5fc9d135")
    assert "clsCompany" in repr(by_id) and "clsCompany" in repr(by_lower_id)
    assert dir(by_id) == dir(orv.create("orvcompany.CLSCOMPANY"))
    assert by_id != by_lower_id  # two objects


def test_create_year_database_makes_the_file_orvdb_would(tmp_path):
    path = orv.create_year_database(str(tmp_path), "ACME", 2010, 2011)
    assert path == str(tmp_path / "ACME" / "ACME_2010_2011.mdb")
    assert os.stat(path).st_mode & 0o777 == 0o600
    with pytest.raises(orv.Error) as e:
        orv.create_year_database(tmp_path, "ACME", 2010, 2011)
    assert e.value.number == 3204


def test_create_year_database_on_a_server_makes_the_schema_orvdb_would():
    uri = os.environ.get("ORV_TEST_PG_URI")
    if not uri:
        pytest.skip("ORV_TEST_PG_URI is not set: no PostgreSQL server (tools/dev test starts one)")
    short_name = "Py%d" % os.getpid()
    schema = "py%d_2010_2011" % os.getpid()
    try:
        path = orv.create_year_database(uri, short_name, 2010, 2011)
        assert path == uri + "#" + schema  # not made absolute like a folder
        with pytest.raises(orv.Error) as e:
            orv.create_year_database(uri, short_name.upper(), 2010, 2011)
        assert e.value.number == 3204  # the same company in another letter case
    finally:
        # psql is not built with the sanitizers this interpreter may have preloaded (it hangs
        # at start under them): it runs without the preload, and never for long.
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        subprocess.run(["psql", "-q", uri, "-c", "DROP SCHEMA IF EXISTS %s CASCADE" % schema],
                       check=True, capture_output=True, env=env, timeout=60)


@pytest.mark.parametrize(
    "short_name, year, error",
    [
        ("", Y1, ValueError),
        ("A/B", Y1, ValueError),
        ("A\\B", Y1, ValueError),
        ("..", Y1, ValueError),
        ("A\0B", Y1, ValueError),
        ("ACME", "2008", TypeError),
        ("ACME", 2008.0, TypeError),
    ],
)
def test_create_year_database_refuses_bad_names_and_years(tmp_path, short_name, year, error):
    with pytest.raises(error):
        orv.create_year_database(tmp_path, short_name, year, Y2)
    assert not any(tmp_path.iterdir())


@pytest.mark.parametrize("short_name", ["O'Brien \"Best\"; Co", "A;B", "\"q\"", "'s'"])
def test_every_short_name_that_can_be_created_opens(tmp_path, short_name):
    orv.create_year_database(tmp_path, short_name, Y1, Y2)
    company = orv.create("ORVCompany.clsCompany")
    company.ShortName, company.CurrentYear1, company.CurrentYear2 = short_name, Y1, Y2
    assert company.ORVConnect(str(tmp_path) + "/") == 0
    assert company.cn.State == 1


def test_a_data_folder_after_a_tab_is_not_trimmed_to_another(company, data_folder):
    with pytest.raises(orv.Error) as e:
        company.ORVConnect("\t" + data_folder)
    assert e.value.number == 3044 and company.cn.State == 0


def test_create_year_database_year_out_of_range_is_the_overflow_error(tmp_path):
    with pytest.raises(orv.Error) as e:
        orv.create_year_database(tmp_path, "ACME", 2008, 40000)
    assert e.value.number == 6


def test_objects_are_released_when_python_drops_them(year_db, data_folder, messages):
    # SQLite removes the write-ahead log when the last connection to the file closes, which
    # happens when the last reference to the connection object goes.
    wal = pathlib.Path(str(year_db) + "-wal")
    company = orv.create("ORVCompany.clsCompany")
    company.ShortName, company.CurrentYear1, company.CurrentYear2 = "ACME", Y1, Y2
    company.ORVConnect(data_folder)
    assert wal.exists()
    cn = company.cn
    del company
    gc.collect()
    assert wal.exists() and cn.State == 1  # the connection is still held
    tables = [cn]
    del cn
    assert wal.exists()
    tables.clear()
    assert not wal.exists()
