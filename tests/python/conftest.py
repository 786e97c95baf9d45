"""Shared fixtures of the Python tests: where the build tree and velstrand-cli are."""

import os
import pathlib
import subprocess

import pytest


def _path_from_env(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set; run the tests through ctest")
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def cli():
    """Runs velstrand-cli with the arguments and standard input; returns the result."""
    path = _path_from_env("VELSTRAND_CLI")

    def run(args, text=""):
        return subprocess.run([str(path), *args], input=text, capture_output=True, text=True,
                              check=False)

    return run


@pytest.fixture(scope="session")
def build_dir():
    return _path_from_env("VELSTRAND_BUILD_DIR")


@pytest.fixture(scope="session")
def source_dir():
    return pathlib.Path(__file__).resolve().parents[2]
