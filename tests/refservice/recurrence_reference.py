#!/usr/bin/env python3
"""Expands recurrence cases with python3-dateutil and the system's zone rules,
for comparison with the service's own expansion.

Reads a JSON list of cases on stdin; writes, for each case, one line per month:
"<case name>|<YYYY-MM>|<start>,<start>,..." where each start is the occurrence's
start in the page's zone ("YYYY-MM-DD HH:MM", or "YYYY-MM-DD" for whole days).
A case: name, dtstart ("YYYYMMDDTHHMMSS" or "YYYYMMDD"), tzid ("" floating,
"UTC", or a zone name), rrule (without "RRULE:", may be empty), rdates and
exdates (lists of [value, tzid]), moved (list of [recurrence-id, new start],
both in the event's zone), future (the same, for changes of this and all later
instances), page (zone name), months (list of "YYYY-MM").

Timed values of a zoned event are instants (RFC 5545): a UTC UNTIL is compared
with each instance's instant, a timed RDATE keeps its own instant even where
its wall time occurs twice; only floating values and dates are wall times.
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


def instant(wall, zone):
    """A wall time of `zone` as a UTC instant; fold=0: an ambiguous time is its
    first occurrence, a skipped one is read with the offset before the gap
    (RFC 5545 section 3.3.5)."""
    return wall.replace(tzinfo=zone, fold=0).astimezone(timezone.utc)


def expand(case):
    all_day = len(case["dtstart"]) == 8
    event_zone = zone_of(case["tzid"])
    zoned = event_zone is not None and not all_day
    start = parse(case["dtstart"])

    def point(wall):
        """An instance of the event's own clock: an instant when it has a zone."""
        return instant(wall, event_zone) if zoned else wall

    def value_point(value, tzid):
        moment = parse(value)
        if len(value.split("/")[0]) == 8 or not zoned:
            return moment
        source = timezone.utc if value.split("/")[0].endswith("Z") else (zone_of(tzid) or event_zone)
        return instant(moment, source)

    rules = rrule.rruleset()
    until_instant = None
    if case["rrule"]:
        until = None
        parts = []
        for part in case["rrule"].split(";"):
            key, _, value = part.partition("=")
            if key != "UNTIL":
                parts.append(part)
            elif value.endswith("Z") and zoned:
                until_instant = instant(parse(value), timezone.utc)
            else:
                until = parse(value)
                if len(value) == 8 and not all_day:
                    until = until + timedelta(days=1) - timedelta(seconds=1)
        rule = rrule.rrulestr(";".join(parts), dtstart=start)
        if until is not None:
            rule = rule.replace(until=until)
        rules.rrule(rule)

    reach = timedelta(0)
    for rid, new in case.get("future", []):
        reach = max(reach, abs(parse(new) - parse(rid)))
    page_zone = ZoneInfo(case["page"])

    def on_page(p):
        if all_day:
            return p.strftime("%Y-%m-%d")
        if not zoned:
            return p.strftime("%Y-%m-%d %H:%M")
        return p.astimezone(page_zone).strftime("%Y-%m-%d %H:%M")

    lines = []
    for month in case["months"]:
        year, number = (int(x) for x in month.split("-"))
        first = datetime(year, number, 1)
        after = datetime(year + (number == 12), number % 12 + 1, 1)
        # The page's month seen from the event's clock, with two days' margin
        # and as far as a change of later instances moves them.
        low, high = first - timedelta(days=2) - reach, after + timedelta(days=2) + reach
        walls = rules.between(low, high, inc=True) if case["rrule"] else []
        if low <= start <= high and start not in walls:
            walls.insert(0, start)
        points = []
        seen = set()
        removed = {value_point(v, t) for v, t in case["exdates"]}
        removed |= {point(parse(rid)) for rid, _ in case["moved"] + case.get("future", [])}
        changes = sorted((point(parse(rid)), parse(new) - parse(rid)) for rid, new in case.get("future", []))

        def take(p):
            if p not in seen and p not in removed:
                seen.add(p)
                points.append(p)

        for wall in walls:
            p = point(wall)
            if until_instant is not None and p > until_instant:
                continue
            if p in seen or p in removed:
                continue
            shift = None
            for at, by in changes:
                if at < p:
                    shift = by
            seen.add(p)
            points.append(point(wall + shift) if shift is not None else p)
        for value, tzid in case["rdates"]:
            take(value_point(value, tzid))
        for _, new in case["moved"] + case.get("future", []):
            points.append(point(parse(new)))
        starts = sorted(s for s in (on_page(p) for p in points) if s[:7] == month)
        lines.append("%s|%s|%s" % (case["name"], month, ",".join(starts)))
    return lines


def main():
    for case in json.load(sys.stdin):
        for line in expand(case):
            print(line)


if __name__ == "__main__":
    main()
