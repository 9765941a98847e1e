// The calendar script's pure helpers (dates, times, colours, addresses and
// labels), loaded from the script itself (calendar-helpers.mjs) and run by
// node's test runner.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadHelpers } from './calendar-helpers.mjs';

const base = 'http://svc/take/p1/';
const D = {
    words: {from: 'from %s', until: 'until %s', continued: 'continued', allDay: 'all day', one: '1 event',
            many: '%d events'},
    take: {
        from: 1796083200, // 2026-12-01, on the calendar zone's clock
        base,
        // [event, start, length, start offset, end offset - start offset, flags, date's number]
        dates: [[0, 66600, 5400, 3600, 0, 0, 0], [1, 172800, 86400, 0, 0, 1, 3], [0, 0, 90000, 3600, 3600, 2, 0]],
        // [file, title, details, location, link, series]
        events: [['e1', 'Concert', 'Doors at six', 'Hall', 'http://x', 0], ['e2', 'Fair', '', '', '', 1]],
    },
};
const h = loadHelpers(D);

test('the loader finds the helpers by name', () => {
    for (const name of ['isoWeek', 'normal', 'pad', 'isoDay', 'isoTime', 'offsetText', 'compact', 'isoOf', 'param',
                        'parseColour', 'luminance', 'contrast', 'mix', 'css', 'readable', 'takeOf', 'outlook',
                        'detailsOf', 'timeLabel', 'countLabel'])
        assert.equal(typeof h[name], 'function', name);
});

test('ISO week numbers, at the turns of the year and on every day of 2020 to 2030', () => {
    for (const [y, m, d, week] of [[2026, 1, 1, 1], [2026, 12, 31, 53], [2027, 1, 1, 53], [2024, 12, 30, 1],
                                   [2021, 1, 3, 53], [2020, 12, 31, 53], [2026, 6, 15, 25], [2026, 1, 0, 1],
                                   [2026, 13, 1, 53]])
        assert.equal(h.isoWeek(y, m, d), week, `${y}-${m}-${d}`);
    // The week of a day is the week its Thursday falls in, counted from that year's first Thursday.
    for (let t = Date.UTC(2020, 0, 1); t < Date.UTC(2031, 0, 1); t += 864e5) {
        const day = new Date(t);
        const thursday = new Date(t + (3 - (day.getUTCDay() + 6) % 7) * 864e5);
        const dayOfYear = (thursday - Date.UTC(thursday.getUTCFullYear(), 0, 1)) / 864e5;
        const expected = Math.floor(dayOfYear / 7) + 1;
        assert.equal(h.isoWeek(day.getUTCFullYear(), day.getUTCMonth() + 1, day.getUTCDate()), expected,
                     day.toISOString());
    }
});

test('months past either end of a year move the year', () => {
    for (const [y, m, expected] of [[2026, 0, [2025, 12]], [2026, 13, [2027, 1]], [2026, 1, [2026, 1]],
                                    [2026, 12, [2026, 12]], [2000, 0, [1999, 12]]])
        assert.deepEqual(h.normal(y, m), expected, `${y}-${m}`);
});

test('seconds on a clock as ISO 8601 dates, times and offsets', () => {
    for (const [n, text] of [[0, '00'], [5, '05'], [10, '10'], [59, '59']])
        assert.equal(h.pad(n), text);
    assert.equal(h.isoDay(1796083200), '2026-12-01');
    assert.equal(h.isoDay(1796083200 + 86399), '2026-12-01');
    assert.equal(h.isoTime(1796083200 + 66605), '2026-12-01T18:30:05');
    assert.equal(h.isoTime(951782400), '2000-02-29T00:00:00');
    for (const [seconds, text] of [[0, '+00:00'], [3600, '+01:00'], [-18000, '-05:00'], [20700, '+05:45'],
                                   [-16200, '-04:30'], [50400, '+14:00']])
        assert.equal(h.offsetText(seconds), text, String(seconds));
    assert.equal(h.compact('2026-12-01T18:30:00'), '20261201T183000');
    assert.equal(h.isoOf('20261201T183000Z'), '2026-12-01T18:30:00Z');
    assert.equal(h.isoOf('20261201'), '2026-12-01');
});

test('a date to take away: its local times with their offsets, and UTC for web calendars', () => {
    assert.deepEqual(h.takeOf(0), {
        n: 'Concert', d: 'Doors at six', l: 'Hall', u: 'http://x', a: false, x: false,
        s: '2026-12-01T18:30:00+01:00', e: '2026-12-01T20:00:00+01:00',
        us: '20261201T173000Z', ue: '20261201T190000Z',
        f: base + 'e1.ics', fs: null,
    });
    // A day of a series of all-day events: its own file and the series'.
    assert.deepEqual(h.takeOf(1), {
        n: 'Fair', d: '', l: '', u: '', a: true, x: false,
        s: '2026-12-03', e: '2026-12-03', us: '20261203', ue: '20261204',
        f: base + 'e2/3.ics', fs: base + 'e2.ics',
    });
    // Cancelled, and ending past a change of offset.
    const late = h.takeOf(2);
    assert.equal(late.x, true);
    assert.equal(late.s, '2026-12-01T00:00:00+01:00');
    assert.equal(late.e, '2026-12-02T01:00:00+02:00');
    assert.equal(late.us, '20261130T230000Z');
    assert.equal(late.ue, '20261201T230000Z');
});

test('web calendar addresses escape each value and leave out empty ones', () => {
    assert.equal(h.param('q', ''), '');
    assert.equal(h.param('q', 'a&b c/ü'), '&q=a%26b%20c%2F%C3%BC');
    for (const [t, text] of [[{d: 'x', u: ''}, 'x'], [{d: '', u: 'http://u'}, 'http://u'],
                             [{d: 'x', u: 'http://u'}, 'x\n\nhttp://u'], [{d: '', u: ''}, '']])
        assert.equal(h.detailsOf(t), text);
    assert.equal(h.outlook('https://outlook.example', h.takeOf(0)),
                 'https://outlook.example/calendar/0/deeplink/compose?path=%2Fcalendar%2Faction%2Fcompose' +
                 '&rru=addevent&subject=Concert&startdt=2026-12-01T17%3A30%3A00Z&enddt=2026-12-01T19%3A00%3A00Z' +
                 '&allday=false&body=Doors%20at%20six%0A%0Ahttp%3A%2F%2Fx&location=Hall');
    assert.ok(h.outlook('https://o', h.takeOf(1)).includes('&startdt=2026-12-03&enddt=2026-12-04&allday=true'));
});

test('colours: parsed, mixed, measured and brought to a contrast', () => {
    for (const [text, colour] of [['#1a2B3c', [26, 43, 60, 1]], ['rgb(255, 0, 10)', [255, 0, 10, 1]],
                                  ['rgba(0, 0, 0, 0)', [0, 0, 0, 0]], ['rgba(1,2,3,0.5)', [1, 2, 3, 0.5]],
                                  ['transparent', null], ['#12345', null], ['', null], [undefined, null]])
        assert.deepEqual(h.parseColour(text), colour, String(text));
    assert.deepEqual(h.mix([0, 0, 0], [255, 255, 255], 0.5), [128, 128, 128]);
    assert.deepEqual(h.mix([10, 20, 30], [0, 0, 0], 0), [10, 20, 30]);
    assert.equal(h.css([1, 2, 3]), 'rgb(1,2,3)');
    assert.ok(Math.abs(h.contrast([0, 0, 0], [255, 255, 255]) - 21) < 1e-9);
    assert.equal(h.contrast([90, 90, 90], [90, 90, 90]), 1);
    assert.equal(h.contrast([255, 255, 255], [0, 0, 0]), h.contrast([0, 0, 0], [255, 255, 255]));
    const white = [255, 255, 255], black = [0, 0, 0];
    for (const [colour, bg, ratio] of [[[255, 255, 0], white, 4.5], [[0, 0, 128], black, 4.5],
                                       [[255, 128, 0], white, 3], [[20, 20, 20], white, 4.5]]) {
        const c = h.readable(colour, bg, ratio);
        assert.ok(h.contrast(c, bg) >= ratio, `${colour} on ${bg}: ${c}`);
        // On the way from the colour toward black (or white on a dark page), and only when needed.
        const toward = bg === white ? black : white;
        for (let i = 0; i < 3; ++i)
            assert.ok((c[i] - colour[i]) * (toward[i] - colour[i]) >= 0, `${colour} on ${bg}: ${c}`);
        if (h.contrast(colour, bg) >= ratio)
            assert.deepEqual(c, colour.slice(0, 3));
    }
});

test('labels of times and counts, in the page\'s words', () => {
    for (const [e, withEnd, text] of [[[1, '18:00', '', '', '', '', 'start'], false, 'from 18:00'],
                                      [[1, '', '09:00', '', '', '', 'end'], true, 'until 09:00'],
                                      [[1, '', '', '', '', '', 'middle'], true, 'continued'],
                                      [[1, '', '', '', '', '', 'day'], true, 'all day'],
                                      [[1, '', '', '', '', '', 'day'], false, ''],
                                      [[1, '10:00', '11:30', '', '', '', 'timed'], true, '10:00\u201311:30'],
                                      [[1, '10:00', '11:30', '', '', '', 'timed'], false, '10:00'],
                                      [[1, '', '', '', '', '', 'timed'], true, 'all day']])
        assert.equal(h.timeLabel(e, withEnd), text, JSON.stringify(e));
    assert.equal(h.countLabel(1), '1 event');
    assert.equal(h.countLabel(3), '3 events');
});
