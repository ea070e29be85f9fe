#!/usr/bin/env python3
"""Prepares the stand-in service's state folder: python3 devservice/setup.py [--state-dir DIR]."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from standin.setup_main import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
