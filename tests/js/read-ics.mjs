// Reads an iCalendar file with ical.js, the way a strict subscriber does:
// zones only from the file's own VTIMEZONE components, a TZID without one
// read as floating. Prints one line per event:
//   UID|RECURRENCE-ID or ""|SUMMARY|start as UTC ISO or "floating <wall time>"|DESCRIPTION
import { readFileSync } from 'node:fs';
import ICAL from 'ical.js';

const root = new ICAL.Component(ICAL.parse(readFileSync(process.argv[2], 'utf8')));
for (const zone of root.getAllSubcomponents('vtimezone'))
    ICAL.TimezoneService.register(new ICAL.Timezone(zone));
for (const vevent of root.getAllSubcomponents('vevent')) {
    const event = new ICAL.Event(vevent);
    const start = event.startDate;
    const known = start.zone && start.zone !== ICAL.Timezone.localTimezone;
    const when = known ? start.toJSDate().toISOString() : 'floating ' + start.toString();
    const rid = vevent.getFirstPropertyValue('recurrence-id');
    console.log([event.uid, rid ? rid.toJSDate().toISOString() : '', event.summary, when, event.description || ''].join('|'));
}
