"""The edition table as the helper's own code has it, read from
`schedule-check --editions --json`: for tests, benchmarks and scripts that
lay out a bundle or a data home, so that none keeps a copy of an edition's
names or of where its files lie."""

import json
import os
import subprocess

# Any absolute folder will do where only the names are wanted: nothing is
# looked at there.
NAMES_ONLY = "/nonexistent"


def read_edition_table(schedule_check, data_home=NAMES_ONLY):
    """server type -> {"executable", "folder", "applicationId", "dataHome",
    "schedule", "lock", "minuteRecord"}, in the table's order, with the paths
    under data_home (an absolute path)."""
    result = subprocess.run([schedule_check, "--editions", "--json"], capture_output=True, text=True,
                            env={"PATH": "/usr/bin:/bin", "XDG_DATA_HOME": data_home})
    if result.returncode != 0:
        raise RuntimeError(f"{schedule_check} --editions failed: {result.stderr.strip()}")
    return {row["serverType"]: row for row in json.loads(result.stdout)}


def schedule_check_of_build(helper):
    """$SCHEDULE_CHECK, else the schedule-check of the build that made helper
    (<build>/editions/<server type>/ScheduleHelper beside <build>/schedule-check)."""
    return os.environ.get("SCHEDULE_CHECK") or os.path.join(os.path.dirname(helper), "..", "..", "schedule-check")
