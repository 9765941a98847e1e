// Reads an event file with ical.js, zones only from the file's own VTIMEZONE
// components (a TZID without one is read as floating). Prints one line per
// event: UID|SUMMARY|start|TZID|end|RRULE|RECURRENCE-ID, times of day as UTC
// ISO 8601, dates as YYYY-MM-DD.
import { readFileSync } from 'node:fs';
import ICAL from 'ical.js';

const root = new ICAL.Component(ICAL.parse(readFileSync(process.argv[2], 'utf8')));
for (const zone of root.getAllSubcomponents('vtimezone'))
    ICAL.TimezoneService.register(new ICAL.Timezone(zone));
function when(time) {
    if (!time)
        return '';
    if (time.isDate)
        return time.toString();
    if (!time.zone || time.zone === ICAL.Timezone.localTimezone)
        return 'floating ' + time.toString();
    return time.toJSDate().toISOString().replace('.000Z', 'Z');
}
for (const vevent of root.getAllSubcomponents('vevent')) {
    const event = new ICAL.Event(vevent);
    const start = vevent.getFirstProperty('dtstart');
    const rule = vevent.getFirstPropertyValue('rrule');
    console.log([event.uid, event.summary, when(event.startDate), start.getParameter('tzid') || '',
                 vevent.hasProperty('dtend') ? when(event.endDate) : '', rule ? rule.toString() : '',
                 when(vevent.getFirstPropertyValue('recurrence-id'))].join('|'));
}
