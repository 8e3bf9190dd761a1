"""Which registry files the module searches, and how it reports a class it cannot find."""
import os
import subprocess
import sys

import pytest

import orv


def test_orv_registry_is_the_only_file_searched():
    # The tests run with ORV_REGISTRY set: no user or installed registry can change what they see.
    assert orv.registry_files() == [os.environ["ORV_REGISTRY"]]
    assert orv.registry_file() == os.environ["ORV_REGISTRY"]


def test_unregistered_class_error_names_the_files_searched():
    with pytest.raises(orv.Error) as raised:
        orv.create("NoSuch.Class")
    assert raised.value.number == 429
    assert os.environ["ORV_REGISTRY"] in raised.value.description


def test_help_and_dir_describe_the_module_and_its_objects():
    text = subprocess.run(
        [sys.executable, "-c", "import orv; help(orv)"],
        capture_output=True, text=True, env=dict(os.environ, PAGER="cat"), check=True,
    ).stdout
    assert "orv.create(ProgID or class id)" in text
    assert "registry_files" in text
    names = dir(orv.create("ORVCompany.clsCompany"))
    assert {"ShortName", "ORVConnect", "cn"} <= set(names)
