#!/usr/bin/python3
"""Reads an iCalendar file with python3-icalendar and prints one line per event:
UID|SUMMARY|start|TZID|end|RRULE|RECURRENCE-ID, times of day as UTC ISO 8601,
dates as YYYY-MM-DD; empty fields for what the event does not have."""
import datetime
import sys

import icalendar


def when(component, name):
    if name not in component:
        return ''
    value = component.decoded(name)
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return 'floating ' + value.isoformat()
        return value.astimezone(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
    return value.isoformat()


with open(sys.argv[1], 'rb') as f:
    calendar = icalendar.Calendar.from_ical(f.read())
for event in calendar.walk('VEVENT'):
    start = event.get('DTSTART')
    tzid = start.params.get('TZID', '') if start is not None else ''
    rule = event.get('RRULE')
    print('|'.join([str(event.get('UID', '')), str(event.get('SUMMARY', '')), when(event, 'DTSTART'), tzid,
                    when(event, 'DTEND'), rule.to_ical().decode() if rule else '', when(event, 'RECURRENCE-ID')]))
