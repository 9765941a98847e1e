/* Tidewell calendar script.
 *
 * The service serves this function applied to the page's data:
 *   (function (D) { ... })({page, year, month, events, ...});
 * and the page loads it with <script src="visitURL&lang=..&main=..&mini=..&preview=..">.
 * It draws the calendar just before its own script element.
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
 * Navigation calls the page's timeTravel(year, month, view, page), which posts the
 * page's hidden form to the service; the service sends the browser back to the page
 * with ?twYear=..&twMonth=..&twView=..&twPage=.. and this script reads that state.
 * A month other than the one served is fetched by loading the script again with
 * &year=..&month=..&view=..
 *
 * Event texts arrive as plain text and go into the page as text nodes; only the
 * description and the link labels the author marked as HTML are parsed as HTML.
 *
 * Each event is [day, start "HH:MM" or "", end "HH:MM" or "", title, notes, link].
 */
(function (D) {
    'use strict';
    var doc = document;
    var me = doc.currentScript || (function () {
        var all = doc.getElementsByTagName('script');
        return all[all.length - 1];
    })();
    var CAL = 'monthCalendarView', LIST = 'monthListView';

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
    var view = D.view;
    if (!D.fixed) {
        var statePage = query('twPage');
        if (statePage === null || statePage === D.page) {
            var y = parseInt(query('twYear'), 10), m = parseInt(query('twMonth'), 10), v = query('twView');
            if (v !== CAL && v !== LIST)
                v = '';
            if (y > 0 && y < 10000 && m >= 1 && m <= 12 && (y !== D.year || m !== D.month)) {
                var again = doc.createElement('script');
                again.src = me.src + '&year=' + y + '&month=' + m + (v ? '&view=' + v : '');
                me.parentNode.insertBefore(again, me.nextSibling);
                return;
            }
            if (v)
                view = v;
        }
    }
    if (view !== CAL && view !== LIST)
        view = D.first;
    if (view === LIST ? !D.listView : !D.calView)
        view = D.calView || !D.listView ? CAL : LIST;

    var firstWeekday = new Date(Date.UTC(D.year, D.month - 1, 1)).getUTCDay();
    var length = new Date(Date.UTC(D.year, D.month, 0)).getUTCDate();
    var offset = (firstWeekday - D.weekStart + 7) % 7; // empty cells before day 1
    var byDay = [], i;
    for (i = 0; i <= length; i++)
        byDay.push([]);
    for (i = 0; i < D.events.length; i++) {
        var event = D.events[i];
        if (event[0] >= 1 && event[0] <= length)
            byDay[event[0]].push(event);
    }

    function el(tag, cls, text) {
        var e = doc.createElement(tag);
        if (cls)
            e.className = cls;
        if (text !== undefined)
            e.textContent = text;
        return e;
    }

    function isToday(d) {
        return D.today[0] === D.year && D.today[1] === D.month && D.today[2] === d;
    }

    function go(y, m, v) {
        if (m < 1) {
            m = 12;
            y--;
        } else if (m > 12) {
            m = 1;
            y++;
        }
        if (typeof window.timeTravel === 'function')
            window.timeTravel(y, m, v, D.page);
        else
            location.search = '?twYear=' + y + '&twMonth=' + m + '&twView=' + v + '&twPage=' + D.page;
    }

    function button(cls, label, text, y, m, v) {
        var b = el('button', cls, text);
        b.type = 'button';
        b.title = label;
        b.setAttribute('aria-label', label);
        b.onclick = function () {
            go(y, m, v);
        };
        return b;
    }

    // ISO 8601 week number of a date (days may run outside the month).
    function isoWeek(y, m, d) {
        var t = new Date(Date.UTC(y, m - 1, d));
        t.setUTCDate(t.getUTCDate() + 3 - (t.getUTCDay() + 6) % 7);
        var jan4 = new Date(Date.UTC(t.getUTCFullYear(), 0, 4));
        return 1 + Math.round(((t - jan4) / 864e5 - 3 + (jan4.getUTCDay() + 6) % 7) / 7);
    }

    function eventItem(e, withEnd) {
        var li = el('li', 'twEvent');
        if (e[4])
            li.title = e[4];
        var time = e[1] ? e[1] + (withEnd && e[2] ? '\u2013' + e[2] : '') : withEnd ? D.words.allDay : '';
        if (time) {
            li.appendChild(el('span', 'twTime', time));
            li.appendChild(doc.createTextNode(' '));
        }
        var title;
        if (e[5]) {
            title = el('a', 'twEventTitle', e[3]);
            title.href = e[5];
            if (D.target) {
                title.target = D.target;
                title.rel = 'noopener';
            }
        } else {
            title = el('span', 'twEventTitle', e[3]);
        }
        li.appendChild(title);
        return li;
    }

    function events(d, withEnd) {
        var ul = el('ul', 'twEvents');
        for (var k = 0; k < byDay[d].length; k++)
            ul.appendChild(eventItem(byDay[d][k], withEnd));
        return ul;
    }

    function weekdayRow(names, numbers) {
        var tr = el('tr');
        if (numbers)
            tr.appendChild(el('th', 'twWeekNumber', D.weekHeader));
        for (var c = 0; c < 7; c++)
            tr.appendChild(el('th', 'twWeekday', names[(c + D.weekStart) % 7]));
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

    function grid() {
        var table = el('table', 'twMonth'), head = el('thead'), body = el('tbody');
        head.appendChild(weekdayRow(D.days, D.weekNumbers));
        eachCell(body, function (tr, monday) {
            if (D.weekNumbers)
                tr.appendChild(el('td', 'twWeekNumber', String(isoWeek(D.year, D.month, monday))));
        }, function (d) {
            if (!d)
                return el('td', 'twDay twOutside');
            var td = el('td', 'twDay' + (isToday(d) ? ' twToday' : '') + (byDay[d].length ? ' twBusy' : ''));
            td.setAttribute('data-day', d);
            td.appendChild(el('div', 'twDayNumber', String(d)));
            if (byDay[d].length)
                td.appendChild(events(d, false));
            return td;
        });
        table.appendChild(head);
        table.appendChild(body);
        return table;
    }

    function list() {
        var table = el('table', 'twList'), body = el('tbody');
        for (var d = 1; d <= length; d++) {
            if (!byDay[d].length)
                continue;
            var tr = el('tr', 'twListDay' + (isToday(d) ? ' twToday' : ''));
            tr.setAttribute('data-day', d);
            tr.appendChild(el('th', 'twListDate', D.days[(firstWeekday + d - 1) % 7] + ' ' + d));
            var td = el('td');
            td.appendChild(events(d, true));
            tr.appendChild(td);
            body.appendChild(tr);
        }
        if (!body.firstChild)
            return el('p', 'twEmpty', D.words.none);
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
        thead.appendChild(weekdayRow(D.miniDays, false));
        eachCell(body, function () {}, function (d) {
            if (!d)
                return el('td', 'twOutside');
            var td = el('td', (isToday(d) ? 'twToday' : '') + (byDay[d].length ? ' twBusy' : ''));
            td.setAttribute('data-day', d);
            if (byDay[d].length && D.mini & 8)
                td.appendChild(button('twMiniDay', D.words.list, String(d), D.year, D.month,
                    D.listView ? LIST : CAL));
            else
                td.textContent = String(d);
            return td;
        });
        table.appendChild(thead);
        table.appendChild(body);
        box.appendChild(table);
        return box;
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

    function main() {
        var box = el('div', 'twMain');
        if (D.main & 2) {
            var head = el('div', 'twHeader');
            head.appendChild(button('twPrev', D.words.prev, '\u2039', D.year, D.month - 1, view));
            head.appendChild(el('span', 'twTitle', D.months[D.month - 1] + ' ' + D.year));
            head.appendChild(button('twNext', D.words.next, '\u203a', D.year, D.month + 1, view));
            if (D.calView && D.listView) {
                var views = el('span', 'twViews');
                [[CAL, D.words.cal], [LIST, D.words.list]].forEach(function (p) {
                    var b = button('twView' + (p[0] === view ? ' twCurrent' : ''), p[1], p[1], D.year, D.month, p[0]);
                    b.setAttribute('data-view', p[0]);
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
        }
        box.appendChild(view === LIST ? list() : grid());
        if (D.main & 2)
            links(box);
        return box;
    }

    var root = el('div', 'tidewell');
    if (D.mini & 32 || !(D.main & 1))
        root.className += ' tidewellSidebar';
    else if (D.main & 4 || !(D.mini & 1))
        root.className += ' twFull';
    else
        root.className += ' twWithMini';
    root.setAttribute('data-tw-page', D.page);
    root.setAttribute('data-tw-year', D.year);
    root.setAttribute('data-tw-month', D.month);
    root.setAttribute('data-tw-view', view);
    root.setAttribute('lang', D.lang);
    if (D.spot)
        root.style.setProperty('--tw-spot', D.spot);
    if (D.mini & 1)
        root.appendChild(mini());
    if (D.main & 1)
        root.appendChild(main());
    me.parentNode.insertBefore(root, me);
    // When the calendar was drawn, for measurements.
    root.setAttribute('data-tw-ms', window.performance ? performance.now().toFixed(1) : '0');
})
