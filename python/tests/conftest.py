"""Shared fixtures: the repository's model files and the command-line tool to compare with."""

import os
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "examples" / "sample.enn"
CORPUS = ROOT / "fuzz" / "corpus" / "fuzz_load_net"


@pytest.fixture(scope="session")
def cli():
    """Runs the built `vorbix` tool (VORBIX_CLI) and returns the completed process."""
    tool = os.environ.get("VORBIX_CLI")
    if not tool:
        pytest.skip("VORBIX_CLI does not name the built vorbix tool")

    def run(*args, stdin=None):
        return subprocess.run(
            [tool, *map(str, args)], input=stdin, capture_output=True, text=True, check=False
        )

    return run
