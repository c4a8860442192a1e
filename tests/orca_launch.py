#!/usr/bin/python3
# Debian's Orca as a test runs it: the steps of its own /usr/bin/orca, with the settings in a
# folder of the test's own and the debug log (which holds every line Orca would speak) written
# line by line, so that the test reads it as Orca goes; without /usr/bin/orca's refusal to start
# beside another Orca of the same user (each test desktop has buses of its own, so the two never
# meet).
#
#   python3 orca_launch.py PREFS_DIR LOG_FILE
import sys

from orca import debug

prefs, log = sys.argv[1], sys.argv[2]
debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(log, "w", buffering=1)

from orca import orca  # noqa: E402

manager = orca.getSettingsManager()
manager.activate(prefs, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
