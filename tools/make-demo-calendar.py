#!/usr/bin/env python3
"""Writes the demo calendar: a few events in the current month, one of them
weekly, so that the exported page shows something whatever the day."""
import datetime
import sys
import uuid

today = datetime.date.today()
first = today.replace(day=1)


def stamp(day, hour, minute=0):
    return datetime.datetime(day.year, day.month, day.day, hour, minute).strftime("%Y%m%dT%H%M%S")


def event(summary, start, end, extra=()):
    lines = [
        "BEGIN:VEVENT",
        f"UID:{uuid.uuid4()}@demo.tidewell",
        f"DTSTAMP:{datetime.datetime.utcnow().strftime('%Y%m%dT%H%M%SZ')}",
        f"DTSTART:{start}",
        f"DTEND:{end}",
        f"SUMMARY:{summary}",
        *extra,
        "END:VEVENT",
    ]
    return "\r\n".join(lines)


club_day = first + datetime.timedelta(days=14)
weekly_day = first + datetime.timedelta(days=(0 - first.weekday()) % 7)  # first Monday
events = [
    event("Club meeting", stamp(club_day, 19), stamp(club_day, 21),
          ["DESCRIPTION:Annual meeting of the club. Everyone welcome.", "URL:https://example.org/club"]),
    event("Training", stamp(weekly_day, 18), stamp(weekly_day, 19, 30), ["RRULE:FREQ=WEEKLY;COUNT=26"]),
    event("Summer party", stamp(first + datetime.timedelta(days=20), 16), stamp(first + datetime.timedelta(days=20), 23)),
]
text = "\r\n".join(["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Tidewell//Demo//EN", *events, "END:VCALENDAR"]) + "\r\n"
with open(sys.argv[1], "w", newline="") as f:
    f.write(text)
