#!/usr/bin/env python3
"""Expands recurrence cases with python3-dateutil and the system's zone rules,
for comparison with the service's own expansion.

Reads a JSON list of cases on stdin; writes, for each case, one line per month:
"<case name>|<YYYY-MM>|<start>,<start>,..." where each start is the occurrence's
start in the page's zone ("YYYY-MM-DD HH:MM", or "YYYY-MM-DD" for whole days).
A case: name, dtstart ("YYYYMMDDTHHMMSS" or "YYYYMMDD"), tzid ("" floating,
"UTC", or a zone name), rrule (without "RRULE:", may be empty), rdates and
exdates (lists of [value, tzid]), moved (list of [recurrence-id, new start],
both in the event's zone), page (zone name), months (list of "YYYY-MM").
"""
import json
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

from dateutil import rrule


def parse(value):
    value = value.split("/")[0]  # a period: its start
    if len(value) == 8:
        return datetime.strptime(value, "%Y%m%d")
    return datetime.strptime(value.rstrip("Z"), "%Y%m%dT%H%M%S")


def zone_of(tzid):
    if tzid == "":
        return None
    if tzid == "UTC":
        return timezone.utc
    return ZoneInfo(tzid)


def wall_in(value, tzid, event_zone):
    """A value given in zone `tzid` as a naive wall time of the event's zone."""
    moment = parse(value)
    source = timezone.utc if value.split("/")[0].endswith("Z") else zone_of(tzid)
    if source is None or event_zone is None:
        return moment
    # fold=0: an ambiguous time is its first occurrence, a skipped one is read
    # with the offset before the gap (RFC 5545 section 3.3.5).
    aware = moment.replace(tzinfo=source, fold=0).astimezone(timezone.utc)
    return aware.astimezone(event_zone).replace(tzinfo=None)


def expand(case):
    all_day = len(case["dtstart"]) == 8
    event_zone = zone_of(case["tzid"])
    start = parse(case["dtstart"])
    rules = rrule.rruleset()
    if case["rrule"]:
        text = case["rrule"]
        until = None
        parts = []
        for part in text.split(";"):
            key, _, value = part.partition("=")
            if key == "UNTIL":
                until = wall_in(value, "UTC" if value.endswith("Z") else case["tzid"], event_zone)
                if len(value) == 8 and not all_day:
                    until = until + timedelta(days=1) - timedelta(seconds=1)
            else:
                parts.append(part)
        rule = rrule.rrulestr(";".join(parts), dtstart=start)
        if until is not None:
            rule = rule.replace(until=until)
        rules.rrule(rule)
    rules.rdate(start)
    for value, tzid in case["rdates"]:
        rules.rdate(wall_in(value, tzid, event_zone))
    for value, tzid in case["exdates"]:
        rules.exdate(wall_in(value, tzid, event_zone))
    for rid, new in case["moved"]:
        rules.exdate(parse(rid))
        rules.rdate(parse(new))

    page_zone = ZoneInfo(case["page"])

    def on_page(wall):
        if all_day:
            return wall.strftime("%Y-%m-%d")
        if event_zone is None:
            return wall.strftime("%Y-%m-%d %H:%M")
        # Through UTC: converting to the same zone object would keep a skipped time.
        aware = wall.replace(tzinfo=event_zone, fold=0).astimezone(timezone.utc)
        return aware.astimezone(page_zone).strftime("%Y-%m-%d %H:%M")

    lines = []
    for month in case["months"]:
        year, number = (int(x) for x in month.split("-"))
        first = datetime(year, number, 1)
        after = datetime(year + (number == 12), number % 12 + 1, 1)
        # The page's month seen from the event's clock, with two days' margin.
        starts = [on_page(w) for w in rules.between(first - timedelta(days=2), after + timedelta(days=2), inc=True)]
        key = month
        starts = sorted(s for s in starts if s[:7] == key)
        lines.append("%s|%s|%s" % (case["name"], month, ",".join(starts)))
    return lines


def main():
    for case in json.load(sys.stdin):
        for line in expand(case):
            print(line)


if __name__ == "__main__":
    main()
