/* Tidewell calendar script.
 *
 * The page loads its own answer with <script src="visitURL&lang=..&main=..&mini=..&preview=..">:
 * the page's data and a few lines that queue it, with that script element, in
 * window.tidewellPages and load this file once, from its versioned address
 * (/calendar-<hash>.js), which browsers keep for good. This file then draws
 * every queued calendar and replaces the queue by one that draws at once, so
 * that later answers (a second calendar of the page, a reload for another
 * month or zone) draw as they run. Each calendar is drawn just before the
 * script element of its answer.
 *
 * Layout codes, bits of the main and mini parameters:
 *   main  1  draw the main calendar (month calendar view or month list view)
 *         2  with its header: month title, navigation, view choice, description, links
 *         4  full width: the mini calendar is not in the content
 *   mini  1  draw the mini calendar
 *         4  with month arrows of its own
 *         8  days with events lead to that month's list
 *        32  a block of its own (the sidebar)
 * So main=3&mini=13 is the content with the mini calendar inside, main=7&mini=0
 * the content alone, and main=0&mini=41 the sidebar's mini calendar.
 *
 * Navigation happens in place: the script fetches the other month's data (D.data,
 * the same object as D) and redraws, and keeps the page's address in step with
 * history.pushState, writing the state the service's redirect writes:
 * ?twYear=..&twMonth=..&twView=..&twPage=.. (and &twZone=local when the visitor
 * chose to see times in their own zone). Reloading or opening such an address
 * loads the script again with &year=..&month=..&view=.. (&tz=<zone>). Without fetch
 * or pushState, or when the data cannot be fetched, navigation calls the page's
 * timeTravel(year, month, view, page), which posts the page's hidden form to the
 * service, and the service sends the browser back with that state.
 *
 * Event texts arrive as plain text and go into the page as text nodes; only the
 * description and the link labels the author marked as HTML are parsed as HTML.
 *
 * Each event is [day, start "HH:MM" or "", end "HH:MM" or "", title, notes, link,
 * kind, take]: kind "day" for an all-day event's day, "timed" for a timed event
 * within one day, "start", "middle" and "end" for the days of one that runs past
 * midnight (start has the start time, end the end time); take the index in D.take
 * of what the visitor may take away of the event, or -1.
 * An event's later entries give, in place of its texts (title, notes, link),
 * the place in D.events of the entry that carries them. D.notShown counts the
 * events an answer past its size left out.
 *
 * Colours: the author's accent (D.spot) is used as is for borders, marks and
 * backgrounds. Text drawn in the accent uses --tw-spot-text, the accent darkened
 * (or lightened on a dark page) until it reaches 4.5:1 against the calendar's
 * background; text on the accent uses --tw-on-spot, black or white, whichever
 * contrasts more; secondary text uses --tw-muted, likewise at 4.5:1; the
 * outlines of controls use --tw-spot-control, the accent brought to 3:1.
 */
(function (draw) {
    'use strict';
    var waiting = window.tidewellPages || [];
    window.tidewellPages = {
        asked: true,
        push: function (page) {
            draw(page[0], page[1]);
        }
    };
    for (var i = 0; i < waiting.length; ++i)
        draw(waiting[i][0], waiting[i][1]);
})(function (D, me) {
    'use strict';
    var doc = document, win = window;
    var CAL = 'monthCalendarView', LIST = 'monthListView', NARROW = 560;
    var STATE = ['twYear', 'twMonth', 'twView', 'twPage', 'twZone'];
    var first = D; // as served: the month shown when the address holds no state

    function query(name) {
        var m = new RegExp('[?&]' + name + '=([^&#]*)').exec(location.search);
        if (!m)
            return null;
        try {
            return decodeURIComponent(m[1].replace(/\+/g, ' '));
        } catch (e) {
            return null;
        }
    }

    // The navigation state in the page's address, when it is meant for this page.
    function addressState() {
        var statePage = query('twPage');
        if (statePage !== null && statePage !== first.page)
            return null;
        var y = parseInt(query('twYear'), 10), m = parseInt(query('twMonth'), 10), v = query('twView');
        var local = query('twZone') === 'local';
        if (!(y > 0 && y < 10000 && m >= 1 && m <= 12))
            return local ? {year: D.year, month: D.month, view: '', local: true} : null;
        return {year: y, month: m, view: v === CAL || v === LIST ? v : '', local: local};
    }

    // The visitor's own zone, as the browser names it; '' when it does not.
    function visitorZone() {
        try {
            return (win.Intl && Intl.DateTimeFormat().resolvedOptions().timeZone) || '';
        } catch (e) {
            return '';
        }
    }

    var view = D.view;
    var wanted = addressState();
    var localZone = visitorZone();
    var wantsLocal = !!(wanted && wanted.local && localZone && localZone !== D.pageZone);
    var moved = wanted && !D.fixed && (wanted.year !== D.year || wanted.month !== D.month);
    // Asked once: a zone the service does not know leaves the page's zone.
    var rezone = wantsLocal !== D.visitorZone && !/[?&]tz=/.test(me.src);
    if (moved || rezone) {
        var again = doc.createElement('script');
        var ym = moved ? wanted : D;
        again.src = me.src.replace(/&(year|month|view|tz)=[^&]*/g, '') + '&year=' + ym.year + '&month=' + ym.month +
            (wanted && wanted.view ? '&view=' + wanted.view : '') +
            (wantsLocal ? '&tz=' + encodeURIComponent(localZone) : '');
        me.parentNode.insertBefore(again, me.nextSibling);
        return;
    }
    if (!D.fixed && wanted && wanted.view)
        view = wanted.view;
    var inLocal = D.visitorZone;

    function allowed(v) {
        if (v !== CAL && v !== LIST)
            v = D.first;
        if (v === LIST ? !D.listView : !D.calView)
            v = D.calView || !D.listView ? CAL : LIST;
        return v;
    }
    view = allowed(view);

    var host = me.parentNode;
    var uid = 'tw' + Math.floor(Math.random() * 1e9).toString(36);
    var length, offset, firstWeekday, byDay;
    var narrow = false, painted = false, panelDay = 0, focusDay = 0, shown = '';
    var cache = {}, pending = 0;

    function el(tag, cls, text) {
        var e = doc.createElement(tag);
        if (cls)
            e.className = cls;
        if (text !== undefined)
            e.textContent = text;
        return e;
    }

    function prepare() {
        firstWeekday = new Date(Date.UTC(D.year, D.month - 1, 1)).getUTCDay();
        length = new Date(Date.UTC(D.year, D.month, 0)).getUTCDate();
        offset = (firstWeekday - D.weekStart + 7) % 7; // empty cells before day 1
        byDay = [];
        for (var i = 0; i <= length; i++)
            byDay.push([]);
        for (i = 0; i < D.events.length; i++) {
            var event = D.events[i];
            for (var k = 3; k < 6; k++)
                if (typeof event[k] === 'number')
                    event[k] = D.events[event[k]][k];
            if (event[0] >= 1 && event[0] <= length)
                byDay[event[0]].push(event);
            // What may be taken away of an event leaves its shown title to the day entries.
            var taken = D.take && event[7] >= 0 && D.take.dates[event[7]];
            if (taken && D.take.events[taken[0]][1] == null)
                D.take.events[taken[0]][1] = event[3];
        }
    }

    function isToday(d) {
        return D.today[0] === D.year && D.today[1] === D.month && D.today[2] === d;
    }

    function dateLabel(d) {
        return D.dayNames[(firstWeekday + d - 1) % 7] + ' ' + d + ' ' + D.months[D.month - 1] + ' ' + D.year;
    }

    function countLabel(n) {
        return n === 1 ? D.words.one : D.words.many.replace('%d', n);
    }

    // ---- Colours ----------------------------------------------------------

    function parseColour(text) {
        var m = /^#([0-9a-f]{6})$/i.exec(text || '');
        if (m)
            return [parseInt(m[1].substr(0, 2), 16), parseInt(m[1].substr(2, 2), 16), parseInt(m[1].substr(4, 2), 16), 1];
        m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(text || '');
        return m ? [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]] : null;
    }

    function luminance(c) {
        var l = [0, 1, 2].map(function (i) {
            var v = c[i] / 255;
            return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
        });
        return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
    }

    function contrast(a, b) {
        var x = luminance(a) + 0.05, y = luminance(b) + 0.05;
        return x > y ? x / y : y / x;
    }

    function mix(a, b, t) {
        return [0, 1, 2].map(function (i) {
            return Math.round(a[i] + (b[i] - a[i]) * t);
        });
    }

    function css(c) {
        return 'rgb(' + c[0] + ',' + c[1] + ',' + c[2] + ')';
    }

    // The colour behind the calendar: the first opaque background from the
    // calendar's table up through the page; white when there is none.
    function backgroundOf(node) {
        for (; node && node.nodeType === 1; node = node.parentNode) {
            var c = parseColour(getComputedStyle(node).backgroundColor);
            if (c && c[3] > 0.5)
                return c;
        }
        return [255, 255, 255];
    }

    // `colour` moved toward black (or white on a dark background) just far
    // enough to reach `ratio` against `bg`.
    function readable(colour, bg, ratio) {
        var toward = contrast([0, 0, 0], bg) >= contrast([255, 255, 255], bg) ? [0, 0, 0] : [255, 255, 255];
        for (var t = 0; t <= 1; t += 0.04) {
            var c = mix(colour, toward, t);
            if (contrast(c, bg) >= ratio)
                return c;
        }
        return toward;
    }

    // Sets the colour properties on the calendar while it is still empty: they
    // are inherited, so setting them over a drawn month would restyle all of it.
    function paint(root) {
        var spot = parseColour(D.spot) || [238, 181, 77];
        var probe = root.appendChild(el('table')); // the page's own rules may colour tables
        var bg = backgroundOf(probe);
        root.removeChild(probe);
        var text = parseColour(getComputedStyle(root).color) || [0, 0, 0];
        if (contrast(text, bg) < 4.5)
            text = readable(text, bg, 4.5);
        var s = root.style;
        s.setProperty('--tw-spot', css(spot));
        s.setProperty('--tw-spot-text', css(readable(spot, bg, 4.5)));
        s.setProperty('--tw-spot-control', css(readable(spot, bg, 3)));
        s.setProperty('--tw-on-spot', contrast(spot, [0, 0, 0]) >= contrast(spot, [255, 255, 255]) ? '#000' : '#fff');
        s.setProperty('--tw-muted', css(readable(mix(text, bg, 0.45), bg, 4.5)));
        s.setProperty('--tw-text', css(text));
    }

    // ---- Drawing ------------------------------------------------------------

    function button(cls, label, text, y, m, v) {
        var b = el('button', cls, text);
        b.type = 'button';
        b.title = label;
        b.setAttribute('aria-label', label);
        b.onclick = function () {
            go(y, m, v, {focus: selectorOf(b)});
        };
        b.onpointerenter = b.onfocus = function () {
            if (m !== D.month || y !== D.year)
                prefetch(y, m);
        };
        return b;
    }

    // Finds a button again in the redrawn calendar, to give it the focus back.
    function selectorOf(b) {
        var cell = b.parentNode.getAttribute('data-day');
        return (b.closest('.twMiniBox') ? '.twMiniBox ' : '.twMain ') + (cell ? '[data-day="' + cell + '"] ' : '') +
            '.' + b.className.split(' ')[0] + (b.getAttribute('data-view') ? '[data-view="' + b.getAttribute('data-view') + '"]' : '');
    }

    // ISO 8601 week number of a date (days may run outside the month).
    function isoWeek(y, m, d) {
        var t = new Date(Date.UTC(y, m - 1, d));
        t.setUTCDate(t.getUTCDate() + 3 - (t.getUTCDay() + 6) % 7);
        var jan4 = new Date(Date.UTC(t.getUTCFullYear(), 0, 4));
        return 1 + Math.round(((t - jan4) / 864e5 - 3 + (jan4.getUTCDay() + 6) % 7) / 7);
    }

    // The time an event shows on one of its days: its times on a day it
    // starts and ends, "from" and "until" on the first and last day of one
    // that runs past midnight, "continued" in between.
    function timeLabel(e, withEnd) {
        switch (e[6]) {
        case 'start':
            return D.words.from.replace('%s', e[1]);
        case 'end':
            return D.words.until.replace('%s', e[2]);
        case 'middle':
            return D.words.continued;
        case 'day':
            return withEnd ? D.words.allDay : '';
        }
        return e[1] ? e[1] + (withEnd && e[2] ? '\u2013' + e[2] : '') : withEnd ? D.words.allDay : '';
    }

    // An event: time, title (a link when it has one) and, in an opened day
    // (where no pointer may hover), its notes as text.
    function eventItem(e, withEnd, inGrid, withNotes, d) {
        var li = el('li', 'twEvent');
        if (e[4])
            li.title = e[4];
        var time = timeLabel(e, withEnd);
        if (time)
            li.appendChild(el('span', 'twTime', time + ' '));
        var title;
        if (e[5]) {
            title = el('a', 'twEventTitle', e[3]);
            title.href = e[5];
            // Out of its day's row (a screen reader's list of links) it says when.
            if (d)
                title.setAttribute('aria-label', e[3] + ', ' + dateLabel(d) + (time ? ', ' + time : ''));
            if (inGrid)
                title.tabIndex = -1; // the grid is one stop; the day's events open with Enter
            if (D.target) {
                title.target = D.target;
                title.rel = 'noopener';
            }
        } else {
            title = el('span', 'twEventTitle', e[3]);
        }
        li.appendChild(title);
        if (withNotes && e[4])
            li.appendChild(el('div', 'twNotes', e[4]));
        if (withEnd && !inGrid && D.take && e[7] >= 0 && D.take.dates[e[7]])
            li.appendChild(takeAway(takeOf(e[7])));
        return li;
    }

    function events(d, withEnd, limit, inGrid, withNotes) {
        var ul = el('ul', 'twEvents'), list = byDay[d], n = Math.min(list.length, limit);
        for (var k = 0; k < n; k++)
            ul.appendChild(eventItem(list[k], withEnd, inGrid, withNotes, inGrid ? 0 : d));
        return ul;
    }

    function weekdayRow(short, numbers) {
        var tr = el('tr');
        if (numbers) {
            var th = el('th', 'twWeekNumber', D.weekHeader);
            th.scope = 'col';
            tr.appendChild(th);
        }
        for (var c = 0; c < 7; c++) {
            var day = (c + D.weekStart) % 7;
            th = el('th', 'twWeekday', (short ? D.miniDays : D.days)[day]);
            th.scope = 'col';
            th.title = D.dayNames[day];
            th.setAttribute('aria-label', D.dayNames[day]);
            tr.appendChild(th);
        }
        return tr;
    }

    // Calls cell(day) for each day of the month's grid (0 outside the month),
    // row(tr, mondayDay) at the start of each week.
    function eachCell(tbody, row, cell) {
        var rows = Math.ceil((offset + length) / 7), monday = (8 - D.weekStart) % 7;
        for (var r = 0; r < rows; r++) {
            var tr = el('tr', 'twWeek');
            row(tr, r * 7 + monday - offset + 1);
            for (var c = 0; c < 7; c++) {
                var d = r * 7 + c - offset + 1;
                tr.appendChild(cell(d >= 1 && d <= length ? d : 0));
            }
            tbody.appendChild(tr);
        }
    }

    // How many events fit in a day cell of the page's row height (the day's
    // number above them, lines of 0.85em); a fuller day shows one line fewer
    // and "+N", and opens with all of them.
    function eventsPerCell(root) {
        var style = getComputedStyle(root);
        var h = parseFloat(style.getPropertyValue('--tw-day-height')) || 70;
        var line = 1.3 * 0.85 * (parseFloat(style.fontSize) || 14) + 1;
        return Math.max(1, Math.floor((h - line) / line));
    }

    function grid(titleId, limit) {
        var table = el('table', 'twMonth'), head = el('thead'), body = el('tbody');
        table.setAttribute('role', 'grid');
        table.setAttribute('aria-labelledby', titleId);
        var caption = el('caption', 'twCaption twSr', D.months[D.month - 1] + ' ' + D.year + ', ' + D.words.cal);
        table.appendChild(caption);
        head.appendChild(weekdayRow(narrow, D.weekNumbers));
        eachCell(body, function (tr, monday) {
            if (D.weekNumbers) {
                var th = el('th', 'twWeekNumber', String(isoWeek(D.year, D.month, monday)));
                th.scope = 'row';
                tr.appendChild(th);
            }
        }, function (d) {
            if (!d)
                return el('td', 'twDay twOutside');
            var n = byDay[d].length;
            var td = el('td', 'twDay' + (isToday(d) ? ' twToday' : '') + (n ? ' twBusy' : ''));
            td.setAttribute('data-day', d);
            td.tabIndex = d === focusDay ? 0 : -1;
            if (n) {
                // Named by what it shows (its events' texts, read after the
                // date), so that what is seen is what a voice command names.
                td.appendChild(el('span', 'twSr', dateLabel(d) + ', ' + countLabel(n) + ', '));
            } else {
                td.setAttribute('aria-label', dateLabel(d));
            }
            if (isToday(d))
                td.setAttribute('aria-current', 'date');
            var number = td.appendChild(el('div', 'twDayNumber', String(d)));
            if (n)
                number.setAttribute('aria-hidden', 'true');
            if (n && narrow) {
                var count = el('span', 'twCount', String(n));
                count.setAttribute('aria-hidden', 'true');
                td.appendChild(count);
            } else if (n) {
                var shown = n > limit ? Math.max(1, limit - 1) : n;
                td.appendChild(events(d, false, shown, true));
                if (n > shown) {
                    var more = el('button', 'twMore', '+' + (n - shown));
                    more.type = 'button';
                    more.tabIndex = -1;
                    more.setAttribute('aria-label', countLabel(n));
                    td.appendChild(more);
                }
            }
            return td;
        });
        table.appendChild(head);
        table.appendChild(body);
        table.addEventListener('keydown', gridKey);
        table.addEventListener('click', function (event) {
            var target = event.target;
            if (target.closest && target.closest('a'))
                return;
            var td = target.closest ? target.closest('td[data-day]') : null;
            if (td)
                openDay(+td.getAttribute('data-day'), true);
        });
        table.addEventListener('focusin', function (event) {
            var td = event.target;
            if (td.getAttribute && td.getAttribute('data-day'))
                rove(+td.getAttribute('data-day'));
        });
        return table;
    }

    function list() {
        var table = el('table', 'twList'), body = el('tbody');
        for (var d = 1; d <= length; d++) {
            if (!byDay[d].length)
                continue;
            var tr = el('tr', 'twListDay' + (isToday(d) ? ' twToday' : ''));
            tr.setAttribute('data-day', d);
            var th = el('th', 'twListDate', D.days[(firstWeekday + d - 1) % 7] + ' ' + d);
            th.scope = 'row';
            th.title = dateLabel(d);
            tr.appendChild(th);
            var td = el('td'), ul = events(d, true, Infinity, false);
            // Days below the fold are laid out when they come near the screen.
            if (byDay[d].length > 8)
                ul.style.cssText = 'content-visibility:auto;contain-intrinsic-size:auto ' +
                    (byDay[d].length * 1.45).toFixed(1) + 'em';
            td.appendChild(ul);
            tr.appendChild(td);
            body.appendChild(tr);
        }
        if (!body.firstChild)
            return el('p', 'twEmpty', D.words.none);
        // Named without a caption: one would take part in the fixed layout's columns.
        table.setAttribute('aria-label', D.months[D.month - 1] + ' ' + D.year + ', ' + D.words.list);
        table.appendChild(body);
        return table;
    }

    function mini() {
        var box = el('div', 'twMiniBox'), head = el('div', 'twMiniHeader');
        if (D.mini & 4)
            head.appendChild(button('twPrev', D.words.prev, '\u2039', D.year, D.month - 1, view));
        head.appendChild(el('span', 'twMiniTitle', D.months[D.month - 1] + ' ' + D.year));
        if (D.mini & 4)
            head.appendChild(button('twNext', D.words.next, '\u203a', D.year, D.month + 1, view));
        box.appendChild(head);
        var table = el('table', 'twMini'), thead = el('thead'), body = el('tbody');
        table.appendChild(el('caption', 'twSr', D.months[D.month - 1] + ' ' + D.year));
        thead.appendChild(weekdayRow(true, false));
        eachCell(body, function () {}, function (d) {
            if (!d)
                return el('td', 'twOutside');
            var n = byDay[d].length;
            var td = el('td', (isToday(d) ? 'twToday' : '') + (n ? ' twBusy' : ''));
            td.setAttribute('data-day', d);
            var label = dateLabel(d) + (n ? ', ' + countLabel(n) : '');
            if (isToday(d))
                td.setAttribute('aria-current', 'date');
            if (n && D.mini & 8) {
                var b = button('twMiniDay', label, String(d), D.year, D.month, D.listView ? LIST : CAL);
                td.appendChild(b);
            } else {
                td.textContent = String(d);
                td.setAttribute('aria-label', label);
            }
            return td;
        });
        table.appendChild(thead);
        table.appendChild(body);
        box.appendChild(table);
        return box;
    }

    // Which zone the times are in, and the visitor's choice of their own.
    function zoneLine(box) {
        var p = el('div', 'twZone');
        p.appendChild(el('span', 'twZoneName', D.words.timesIn.replace('%s', D.zone)));
        if (localZone && localZone !== D.pageZone && win.fetch) {
            var b = el('button', 'twZoneSwitch', inLocal ? D.words.toCalendar : D.words.toVisitor);
            b.type = 'button';
            b.onclick = function () {
                inLocal = !inLocal;
                go(D.year, D.month, view, {focus: '.twMain .twZoneSwitch'});
            };
            p.appendChild(document.createTextNode(' '));
            p.appendChild(b);
        }
        box.appendChild(p);
    }

    function links(box) {
        var p = el('div', 'twLinks');
        [['twRss', D.rss], ['twWebcal', D.webcal]].forEach(function (l) {
            if (!l[1])
                return;
            var a = el('a', l[0]);
            a.href = l[1].url;
            if (l[1].html)
                a.innerHTML = l[1].label;
            else
                a.textContent = l[1].label;
            p.appendChild(a);
        });
        if (p.firstChild)
            box.appendChild(p);
    }

    function main(root) {
        var box = el('div', 'twMain'), titleId = uid + 't';
        var title = el(D.main & 2 ? 'h2' : 'div', 'twTitle', D.months[D.month - 1] + ' ' + D.year);
        title.id = titleId;
        if (D.main & 2) {
            var head = el('div', 'twHeader');
            var nav = el('div', 'twNav');
            nav.appendChild(button('twPrev', D.words.prev, '\u2039', D.year, D.month - 1, view));
            nav.appendChild(title);
            nav.appendChild(button('twNext', D.words.next, '\u203a', D.year, D.month + 1, view));
            head.appendChild(nav);
            if (D.calView && D.listView) {
                var views = el('div', 'twViews');
                views.setAttribute('role', 'group');
                [[CAL, D.words.cal], [LIST, D.words.list]].forEach(function (p) {
                    var b = button('twView' + (p[0] === view ? ' twCurrent' : ''), p[1], p[1], D.year, D.month, p[0]);
                    b.setAttribute('data-view', p[0]);
                    b.setAttribute('aria-pressed', p[0] === view ? 'true' : 'false');
                    views.appendChild(b);
                });
                head.appendChild(views);
            }
            box.appendChild(head);
            if (D.desc) {
                var desc = el('div', 'twDescription');
                if (D.descHTML)
                    desc.innerHTML = D.desc;
                else
                    desc.textContent = D.desc;
                box.appendChild(desc);
            }
        } else {
            title.className += ' twSr';
            box.appendChild(title);
        }
        box.appendChild(view === LIST ? list() : grid(titleId, eventsPerCell(root)));
        if (D.notShown)
            box.appendChild(el('p', 'twNotShown', D.words.notShown.replace('%d', D.notShown)));
        if (D.main & 2) {
            zoneLine(box);
            links(box);
        }
        return box;
    }

    var root = el('div', 'tidewell');
    var status = el('div', 'twSr');
    status.setAttribute('aria-live', 'polite');
    root.appendChild(status);
    root.setAttribute('lang', D.lang);
    root.setAttribute('data-tw-page', D.page);
    if (D.mini & 32 || !(D.main & 1))
        root.className += ' tidewellSidebar';
    else if (D.main & 4 || !(D.mini & 1))
        root.className += ' twFull';
    else
        root.className += ' twWithMini';
    host.insertBefore(root, me);

    function widthNow() {
        return host.clientWidth || win.innerWidth || 1024;
    }

    function draw() {
        prepare();
        panelDay = 0;
        if (focusDay > length)
            focusDay = length;
        if (!focusDay)
            focusDay = isToday(D.today[2]) ? D.today[2] : 1;
        narrow = widthNow() < NARROW;
        root.className = root.className.replace(/ twNarrow/g, '') + (narrow ? ' twNarrow' : '');
        while (root.lastChild !== status)
            root.removeChild(root.lastChild);
        root.setAttribute('data-tw-year', D.year);
        root.setAttribute('data-tw-month', D.month);
        root.setAttribute('data-tw-view', view);
        if (!painted) {
            paint(root);
            painted = true;
        }
        // The main calendar comes first, for reading and focus order; the
        // stylesheet places the mini calendar beside or below it.
        var parts = doc.createDocumentFragment();
        if (D.main & 1)
            parts.appendChild(main(root));
        if (D.mini & 1)
            parts.appendChild(mini());
        root.appendChild(parts);
        structuredData();
        shown = D.year + '-' + D.month + '-' + view + (inLocal ? '-local' : '');
    }

    // ---- Taking events away ---------------------------------------------------
    //
    // Each event the page may give away (D.take, see the service's month data)
    // offers its file on the service and the "template" addresses of common web
    // calendars, all built here: nothing is asked of anyone until the visitor
    // follows a link.

    function pad(n) {
        return (n < 10 ? '0' : '') + n;
    }

    // Seconds on a clock as "2026-12-01" or "2026-12-01T18:30:00" (and "Z" for UTC).
    function isoDay(seconds) {
        var t = new Date(seconds * 1000);
        return t.getUTCFullYear() + '-' + pad(t.getUTCMonth() + 1) + '-' + pad(t.getUTCDate());
    }
    function isoTime(seconds) {
        var t = new Date(seconds * 1000);
        return isoDay(seconds) + 'T' + pad(t.getUTCHours()) + ':' + pad(t.getUTCMinutes()) + ':' +
            pad(t.getUTCSeconds());
    }
    function offsetText(seconds) {
        var m = Math.abs(seconds) / 60;
        return (seconds < 0 ? '-' : '+') + pad(Math.floor(m / 60)) + ':' + pad(m % 60);
    }
    function compact(iso) {
        return iso.replace(/[-:]/g, '');
    }

    // One entry of D.take.dates as the texts and times the links and the
    // structured data are made of: n title, d details, l location, u link,
    // s/e start and end with the zone's offset (all day: the first and last
    // days), us/ue in UTC as web calendars take them (all day: the first day
    // and the day after the last), a all day, x cancelled, f the date's file,
    // fs the whole series' file (null for a single event).
    function takeOf(i) {
        var d = D.take.dates[i], ev = D.take.events[d[0]], flags = d[5] || 0, allDay = !!(flags & 1);
        var start = D.take.from + (d[1] || 0), end = start + (d[2] || 0);
        var startOffset = d[3] || 0, endOffset = startOffset + (d[4] || 0);
        var file = D.take.base + ev[0];
        return {
            n: ev[1], d: ev[2] || '', l: ev[3] || '', u: ev[4] || '', a: allDay, x: !!(flags & 2),
            s: allDay ? isoDay(start) : isoTime(start) + offsetText(startOffset),
            e: allDay ? isoDay(end - 86400) : isoTime(end) + offsetText(endOffset),
            us: allDay ? compact(isoDay(start)) : compact(isoTime(start - startOffset)) + 'Z',
            ue: allDay ? compact(isoDay(end)) : compact(isoTime(end - endOffset)) + 'Z',
            f: file + (ev[5] ? '/' + d[6] : '') + '.ics',
            fs: ev[5] ? file + '.ics' : null
        };
    }

    function param(name, value) {
        return value ? '&' + name + '=' + encodeURIComponent(value) : '';
    }

    // "20261201T183000Z" as "2026-12-01T18:30:00Z", "20261201" as "2026-12-01".
    function isoOf(text) {
        var m = /^(\d{4})(\d\d)(\d\d)(?:T(\d\d)(\d\d)(\d\d)Z)?$/.exec(text) || [];
        return m[1] + '-' + m[2] + '-' + m[3] + (m[4] ? 'T' + m[4] + ':' + m[5] + ':' + m[6] + 'Z' : '');
    }

    function detailsOf(t) {
        return t.d + (t.u ? (t.d ? '\n\n' : '') + t.u : '');
    }

    function outlook(site, t) {
        return site + '/calendar/0/deeplink/compose?path=%2Fcalendar%2Faction%2Fcompose&rru=addevent' +
            param('subject', t.n) + param('startdt', isoOf(t.us)) + param('enddt', isoOf(t.ue)) +
            '&allday=' + (t.a ? 'true' : 'false') + param('body', detailsOf(t)) + param('location', t.l);
    }

    // [name, the event's address there]; times in UTC, all-day events by their
    // dates with the day after the last as the end.
    var WEB_CALENDARS = [
        ['Google Calendar', function (t) {
            return 'https://calendar.google.com/calendar/render?action=TEMPLATE' + param('text', t.n) +
                param('dates', t.us + '/' + t.ue) + param('details', detailsOf(t)) + param('location', t.l);
        }],
        ['Outlook.com', function (t) {
            return outlook('https://outlook.live.com', t);
        }],
        ['Microsoft 365', function (t) {
            return outlook('https://outlook.office.com', t);
        }],
        ['Yahoo Calendar', function (t) {
            return 'https://calendar.yahoo.com/?v=60' + param('title', t.n) + param('st', t.us) +
                param('et', t.ue) + (t.a ? '&dur=allday' : '') + param('desc', detailsOf(t)) + param('in_loc', t.l);
        }]
    ];

    function takeAway(t) {
        var W = D.takeWords, box = el('details', 'twAdd');
        var open = el('summary', 'twAddOpen', W.add);
        open.setAttribute('aria-label', W.addNamed.replace('%s', t.n));
        box.appendChild(open);
        var ul = el('ul', 'twAddLinks');
        function item(text, href, file) {
            var a = el('a', file ? 'twAddFile' : 'twAddWeb', text);
            a.href = href;
            a.setAttribute('aria-label', text + ' \u2013 ' + t.n);
            if (!file) {
                a.target = '_blank';
                a.rel = 'noopener noreferrer';
            }
            var li = el('li');
            li.appendChild(a);
            ul.appendChild(li);
        }
        // The links are made when first opened: a long list stays light.
        box.addEventListener('toggle', function fill() {
            box.removeEventListener('toggle', fill);
            if (t.fs) {
                item(W.thisDate, t.f, true);
                item(W.series, t.fs, true);
            } else {
                item(W.file, t.f, true);
            }
            WEB_CALENDARS.forEach(function (c) {
                item(W.openIn.replace('%s', c[0]), c[1](t), false);
            });
        });
        box.appendChild(ul);
        return box;
    }

    // The month's events for search engines, as schema.org Event items.
    function structuredData() {
        if (!(D.main & 1) || !D.take || !D.take.dates.length)
            return;
        var page = location.href.split('#')[0];
        var items = D.take.dates.map(function (d, i) {
            var t = takeOf(i);
            var item = {
                '@context': 'https://schema.org',
                '@type': 'Event',
                name: t.n,
                startDate: t.s,
                endDate: t.e,
                eventStatus: 'https://schema.org/' + (t.x ? 'EventCancelled' : 'EventScheduled'),
                url: /^https?:/i.test(t.u) ? t.u : page
            };
            if (t.d)
                item.description = t.d;
            if (t.l)
                item.location = {'@type': 'Place', name: t.l, address: t.l};
            return item;
        });
        var data = el('script', 'twData');
        data.type = 'application/ld+json';
        // Kept inert even where the page's markup is written out again.
        data.textContent = JSON.stringify(items).replace(/</g, '\\u003c');
        root.appendChild(data);
    }

    // The controls' own looks, and a printed page that holds the shown month
    // and nothing else: the page's other content, the navigation, the mini
    // calendar and the opened day are left out, and the month fits one A4 or
    // Letter page, portrait. Placed first, so that the site's rules win.
    var STYLE = '.tidewell details.twAdd{margin:0.2em 0 0.3em;white-space:normal}' +
        '.tidewell summary.twAddOpen{cursor:pointer;font-size:0.9em;color:var(--tw-spot-text,inherit)}' +
        '.tidewell ul.twAddLinks{list-style:none;margin:0.2em 0 0 1em;padding:0;font-size:0.9em}' +
        '.tidewell ul.twAddLinks li{margin:0.15em 0}' +
        '.tidewell ul.twAddLinks a{color:inherit}' +
        '@media print{' +
        '@page{size:portrait;margin:10mm}' +
        '.twPrintPath>:not(.twPrintPath):not(.twPrinted){display:none!important}' +
        '.twPrintPath{margin:0!important;padding:0!important;border:0!important;width:auto!important;' +
        'max-width:none!important;min-height:0!important;height:auto!important;position:static!important;' +
        'float:none!important;transform:none!important;box-shadow:none!important;background:#fff!important}' +
        '.tidewell.twPrinted{width:100%!important;margin:0!important;color:#000!important;' +
        'background:#fff!important;font-size:10pt!important}' +
        '.tidewell.twPrinted button:not(.twMore),.tidewell.twPrinted .twViews,.tidewell.twPrinted .twLinks,' +
        '.tidewell.twPrinted .twMiniBox,.tidewell.twPrinted .twDayPanel,.tidewell.twPrinted .twAdd,' +
        '.tidewell.twPrinted .twSr{display:none!important}' +
        '.tidewell.twPrinted .twMain{width:100%!important;float:none!important;margin:0!important}' +
        '.tidewell.twPrinted .twNav{justify-content:center}' +
        '.tidewell.twPrinted .twMore{border:0!important;background:none!important;color:#000!important}' +
        '.tidewell.twPrinted table{width:100%!important;table-layout:fixed;break-inside:avoid}' +
        '.tidewell.twPrinted table.twMonth td.twDay{height:33mm!important;max-height:33mm;padding:1pt 2pt!important;' +
        'border:0.5pt solid #777!important;box-shadow:none!important;background:#fff!important}' +
        '.tidewell.twPrinted td.twDay ul.twEvents{max-height:29mm;overflow:hidden}' +
        '.tidewell.twPrinted li.twEvent{font-size:7pt!important;line-height:1.15;white-space:normal!important;' +
        'overflow-wrap:anywhere;color:#000!important}' +
        '.tidewell.twPrinted .twEventTitle,.tidewell.twPrinted .twTime,.tidewell.twPrinted .twDayNumber' +
        '{color:#000!important;text-decoration:none!important}' +
        '.tidewell.twPrinted table.twList{display:block}' +
        '.tidewell.twPrinted table.twList tbody{display:block;columns:2;column-gap:6mm}' +
        '.tidewell.twPrinted table.twList tr{display:flex;break-inside:avoid}' +
        '.tidewell.twPrinted table.twList th{flex:0 0 4em;text-align:left}' +
        '.tidewell.twPrinted table.twList td{flex:1 1 auto;min-width:0}' +
        '.tidewell.twPrinted table.twList ul.twEvents{content-visibility:visible!important}' +
        '.tidewell.twPrinted table.twList li.twEvent{font-size:7.5pt!important;white-space:normal!important}' +
        '}';

    function prepareForPrint() {
        if (!doc.getElementById('twStyle')) {
            var style = el('style');
            style.id = 'twStyle';
            style.textContent = STYLE;
            var head = doc.head || doc.documentElement;
            head.insertBefore(style, head.firstChild);
        }
        // The first main calendar of the page is the one printed.
        if (!(D.main & 1) || doc.querySelector('.twPrinted'))
            return;
        root.className += ' twPrinted';
        for (var e = root.parentNode; e && e.nodeType === 1 && e !== doc.documentElement; e = e.parentNode)
            e.className += (e.className ? ' ' : '') + 'twPrintPath';
    }

    // ---- The day's events ---------------------------------------------------

    function rove(d) {
        var cells = root.querySelectorAll('td[data-day][tabindex]');
        for (var i = 0; i < cells.length; i++)
            cells[i].tabIndex = +cells[i].getAttribute('data-day') === d ? 0 : -1;
        focusDay = d;
    }

    function cellOf(d) {
        return root.querySelector('table.twMonth td[data-day="' + d + '"]');
    }

    function closeDay(refocus) {
        var old = root.querySelector('.twDayPanel');
        if (old)
            old.parentNode.removeChild(old);
        var cell = panelDay && cellOf(panelDay);
        if (cell)
            cell.setAttribute('aria-expanded', 'false');
        if (refocus && cell)
            cell.focus();
        panelDay = 0;
    }

    function openDay(d, moveFocus) {
        var table = root.querySelector('table.twMonth');
        if (!table)
            return;
        var again = panelDay === d;
        closeDay(false);
        if (again && !moveFocus)
            return;
        panelDay = d;
        rove(d);
        var panel = el('section', 'twDayPanel'), id = uid + 'd';
        panel.setAttribute('aria-labelledby', id);
        var head = el('div', 'twDayPanelHead');
        var h = el('h3', '', dateLabel(d));
        h.id = id;
        h.tabIndex = -1;
        head.appendChild(h);
        var close = el('button', 'twClose', '\u00d7');
        close.type = 'button';
        close.title = D.words.close;
        close.setAttribute('aria-label', D.words.close);
        close.onclick = function () {
            closeDay(true);
        };
        head.appendChild(close);
        panel.appendChild(head);
        if (byDay[d].length)
            panel.appendChild(events(d, true, Infinity, false, true));
        else
            panel.appendChild(el('p', 'twEmpty', countLabel(0)));
        panel.addEventListener('keydown', function (event) {
            if (event.key === 'Escape') {
                event.preventDefault();
                closeDay(true);
            }
        });
        table.parentNode.insertBefore(panel, table.nextSibling);
        var cell = cellOf(d);
        if (cell)
            cell.setAttribute('aria-expanded', 'true');
        if (moveFocus)
            h.focus();
        if (panel.scrollIntoView && panel.getBoundingClientRect().bottom > win.innerHeight)
            panel.scrollIntoView({block: 'nearest'});
    }

    function gridKey(event) {
        var td = event.target, d = td.getAttribute && +td.getAttribute('data-day');
        if (!d)
            return;
        var col = (offset + d - 1) % 7, to = 0;
        switch (event.key) {
        case 'ArrowRight': to = d + 1; break;
        case 'ArrowLeft': to = d - 1; break;
        case 'ArrowDown': to = d + 7; break;
        case 'ArrowUp': to = d - 7; break;
        case 'Home': to = d - col; break;
        case 'End': to = d + 6 - col; break;
        case 'PageDown': to = d + 100; break;
        case 'PageUp': to = d - 100; break;
        case 'Enter':
        case ' ':
            event.preventDefault();
            openDay(d, true);
            return;
        case 'Escape':
            if (panelDay) {
                event.preventDefault();
                closeDay(true);
            }
            return;
        default:
            return;
        }
        event.preventDefault();
        if (event.key === 'Home' || event.key === 'End')
            to = Math.min(Math.max(to, 1), length);
        if (to >= 1 && to <= length) {
            rove(to);
            cellOf(to).focus();
            return;
        }
        // Past the month's edge: the same move in the neighbouring month.
        var y = D.year, m = D.month, day;
        if (to > length) {
            m++;
            day = event.key === 'PageDown' ? d : to - length;
        } else {
            m--;
            day = event.key === 'PageUp' ? d : new Date(Date.UTC(y, m, 0)).getUTCDate() + to;
        }
        go(y, m, view, {day: day});
    }

    // ---- Navigation ---------------------------------------------------------

    var inPlace = !!(win.fetch && win.history && history.pushState && win.Promise && D.data);

    function normal(y, m) {
        if (m < 1)
            return [y - 1, 12];
        if (m > 12)
            return [y + 1, 1];
        return [y, m];
    }

    function dataAddress(y, m) {
        return D.data + '&lang=' + encodeURIComponent(D.lang) + '&main=' + D.main + '&mini=' + D.mini +
            '&preview=' + (D.preview ? 1 : 0) + '&year=' + y + '&month=' + m +
            (inLocal ? '&tz=' + encodeURIComponent(localZone) : '');
    }

    function prefetch(y, m) {
        var ym = normal(y, m), key = ym[0] + '-' + ym[1] + (inLocal ? '-local' : '');
        if (!inPlace)
            return null;
        if (!cache[key]) {
            cache[key] = fetch(dataAddress(ym[0], ym[1]), {credentials: 'omit'}).then(function (r) {
                if (!r.ok)
                    throw new Error('HTTP ' + r.status);
                return r.json();
            });
            cache[key].catch(function () {
                delete cache[key];
            });
        }
        return cache[key];
    }

    // The page's address with the navigation state, as the service's redirect writes it.
    function stateAddress(y, m, v) {
        var kept = location.search.replace(/^\?/, '').split('&').filter(function (pair) {
            return pair && STATE.indexOf(pair.split('=')[0]) < 0;
        });
        kept.push('twYear=' + y, 'twMonth=' + m, 'twView=' + encodeURIComponent(v),
            'twPage=' + encodeURIComponent(first.page));
        if (inLocal)
            kept.push('twZone=local');
        return location.pathname + '?' + kept.join('&') + location.hash;
    }

    function fallback(y, m, v) {
        if (typeof win.timeTravel === 'function')
            win.timeTravel(y, m, v, first.page);
        else
            location.search = '?twYear=' + y + '&twMonth=' + m + '&twView=' + v + '&twPage=' + first.page;
    }

    // Shows month m of year y in view v; `how` says what to focus afterwards
    // ({focus: selector} or {day: n}) and whether the address is already in step.
    function go(y, m, v, how) {
        var ym = normal(y, m);
        y = ym[0];
        m = ym[1];
        v = allowed(v);
        how = how || {};
        if (!inPlace) {
            fallback(y, m, v);
            return;
        }
        var ticket = ++pending;
        var show = function (data) {
            if (ticket !== pending)
                return;
            var active = doc.activeElement, hadFocus = root.contains(active);
            D = data;
            view = v;
            if (how.day)
                focusDay = how.day;
            draw();
            status.textContent = D.months[D.month - 1] + ' ' + D.year;
            if (!how.restore) {
                try {
                    history.pushState({tidewell: first.page}, '', stateAddress(y, m, v));
                } catch (e) {
                    // A page without an address of its own (a preview file) keeps its address.
                }
                win.dispatchEvent(new CustomEvent('tidewellstate', {detail: first.page}));
            }
            if (how.day && cellOf(focusDay))
                cellOf(focusDay).focus();
            else if (how.focus && hadFocus) {
                var again = root.querySelector(how.focus);
                if (again)
                    again.focus();
            }
        };
        if (y === D.year && m === D.month && D.visitorZone === inLocal)
            show(D);
        else
            prefetch(y, m).then(show, function () {
                if (ticket === pending)
                    fallback(y, m, v);
            });
    }

    // Back, forward, and another calendar of the same page having moved.
    function follow() {
        var state = addressState() || {year: first.today[0], month: first.today[1], view: ''};
        var v = allowed(state.view);
        inLocal = !!(state.local && localZone && localZone !== first.pageZone);
        if (state.year + '-' + state.month + '-' + v + (inLocal ? '-local' : '') === shown)
            return;
        var firstKey = first.year + '-' + first.month + (first.visitorZone ? '-local' : '');
        if (!cache[firstKey])
            cache[firstKey] = Promise.resolve(first);
        go(state.year, state.month, v, {restore: true});
    }

    if (inPlace) {
        win.addEventListener('popstate', follow);
        win.addEventListener('tidewellstate', function (event) {
            if (event.detail === first.page)
                follow();
        });
        cache[D.year + '-' + D.month + (inLocal ? '-local' : '')] = Promise.resolve(D);
    }

    // Phones and wide screens draw differently: redraw when the width crosses.
    if (win.ResizeObserver)
        new ResizeObserver(function () {
            if ((widthNow() < NARROW) !== narrow)
                draw();
        }).observe(host);

    prepareForPrint();
    draw();
    // When the calendar was drawn, for measurements.
    root.setAttribute('data-tw-ms', win.performance ? performance.now().toFixed(1) : '0');
    // The next month is the likeliest step: ask for it now so that it is at hand.
    prefetch(D.year, D.month + 1);
});
