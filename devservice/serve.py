#!/usr/bin/env python3
"""Runs the stand-in service: python3 devservice/serve.py [--http-port P --https-port Q --state-dir DIR]."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from standin.server import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
