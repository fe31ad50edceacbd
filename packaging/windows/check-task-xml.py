#!/usr/bin/env python3
"""Checks the scheduled harvest's task file: well-formed XML whose every element is one the Task
Scheduler's schema (version 1.2) allows where it stands, with the values that schema takes, and
whose command line names only options that katalog-harvest knows.

usage: check-task-xml.py TASK.xml KATALOG-HARVEST"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"

# The schema's children of each element this file uses (a subset of the schema: an element
# outside it is reported, so a new one is added here knowingly).
CHILDREN = {
    "Task": {"RegistrationInfo", "Triggers", "Principals", "Settings", "Actions"},
    "RegistrationInfo": {"Description", "Author", "URI", "Date", "Version", "Documentation"},
    "Triggers": {"CalendarTrigger"},
    "CalendarTrigger": {"StartBoundary", "EndBoundary", "Enabled", "ExecutionTimeLimit",
                        "RandomDelay", "ScheduleByDay"},
    "ScheduleByDay": {"DaysInterval"},
    "Principals": {"Principal"},
    "Principal": {"UserId", "LogonType", "RunLevel"},
    "Settings": {"StartWhenAvailable", "MultipleInstancesPolicy", "DisallowStartIfOnBatteries",
                 "StopIfGoingOnBatteries", "RunOnlyIfNetworkAvailable", "ExecutionTimeLimit",
                 "Enabled", "Hidden", "AllowStartOnDemand", "WakeToRun"},
    "Actions": {"Exec"},
    "Exec": {"Command", "Arguments", "WorkingDirectory"},
}
REQUIRED = {"Task": {"Actions"}, "CalendarTrigger": {"StartBoundary"}, "Exec": {"Command"},
            "Actions": {"Exec"}}
BOOLEAN = {"Enabled", "StartWhenAvailable", "DisallowStartIfOnBatteries", "StopIfGoingOnBatteries",
           "RunOnlyIfNetworkAvailable", "Hidden", "AllowStartOnDemand", "WakeToRun"}
VALUES = {
    "LogonType": {"S4U", "Password", "InteractiveToken", "InteractiveTokenOrPassword"},
    "RunLevel": {"LeastPrivilege", "HighestAvailable"},
    "MultipleInstancesPolicy": {"Parallel", "Queue", "IgnoreNew", "StopExisting"},
}
PATTERNS = {
    "StartBoundary": r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)?",
    "ExecutionTimeLimit": r"P(\d+D)?(T(\d+H)?(\d+M)?(\d+S)?)?",
    "DaysInterval": r"[1-9]\d{0,2}",
}


def check(element, path, faults):
    if not element.tag.startswith(NS):
        faults.append(f"{path}: {element.tag} is outside the task namespace")
        return
    name = element.tag[len(NS):]
    allowed = CHILDREN.get(name, set())
    names = [child.tag[len(NS):] for child in element]
    for child, child_name in zip(element, names):
        if child_name not in allowed:
            faults.append(f"{path}: {child_name} is no child of {name}")
        elif names.count(child_name) > 1 and child_name not in {"CalendarTrigger", "Exec"}:
            faults.append(f"{path}: {child_name} more than once")
        else:
            check(child, f"{path}/{child_name}", faults)
    for missing in REQUIRED.get(name, set()) - set(names):
        faults.append(f"{path}: {name} lacks {missing}")
    if not allowed:
        text = (element.text or "").strip()
        if name in BOOLEAN and text not in {"true", "false"}:
            faults.append(f"{path}: {text!r} is no boolean")
        if name in VALUES and text not in VALUES[name]:
            faults.append(f"{path}: {text!r} is not one of {sorted(VALUES[name])}")
        if name in PATTERNS and not re.fullmatch(PATTERNS[name], text):
            faults.append(f"{path}: {text!r} is no {name}")


def main():
    task_file, program = sys.argv[1:3]
    faults = []
    root = ET.parse(task_file).getroot()  # raises on a file that is not well-formed
    if root.tag != NS + "Task" or root.get("version") not in {"1.2", "1.3", "1.4"}:
        faults.append(f"the root is {root.tag} version {root.get('version')}, not a Task")
    check(root, "Task", faults)
    known = set(re.findall(r"--[a-z][a-z-]*", subprocess.run(
        [program, "--help"], capture_output=True, text=True, check=True).stdout))
    for arguments in root.iter(NS + "Arguments"):
        for option in re.findall(r"--[a-z][a-z-]*", arguments.text or ""):
            if option not in known:
                faults.append(f"Arguments: katalog-harvest knows no {option}")
    for fault in faults:
        print(f"{task_file}: {fault}", file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
