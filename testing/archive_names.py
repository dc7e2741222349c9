#!/usr/bin/env python3
"""The backup archives in a folder as the tests count them: the files named
like the program's archives (yymmdd_hhmmss.zip), and everything else the
folder holds (a temporary file left behind shows there)."""
import os
import re

ARCHIVE_NAME = re.compile(r"^[0-9]{6}_[0-9]{6}\.zip$")


def archives(folder):
    """The names of the backup archives in a folder, sorted."""
    return sorted(name for name in os.listdir(folder) if ARCHIVE_NAME.match(name))


def leftovers(folder):
    """The names of the folder's other files, sorted."""
    return sorted(name for name in os.listdir(folder) if not ARCHIVE_NAME.match(name))
