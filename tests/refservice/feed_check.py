#!/usr/bin/env python3
"""Reads a page's RSS feed and subscription file the way strict readers do.

  feed_check.py FEED.xml CALENDAR.ics EXPECTED.json

EXPECTED holds "summary", "description" and "location": the texts an event
must show in both files. Prints one line per fault and exits 1 when there is one.
"""
import json
import sys
import xml.etree.ElementTree as ET
from html.parser import HTMLParser

import icalendar

faults = []


class Text(HTMLParser):
    """The text a reader shows for an HTML fragment, with the tags it met."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = ""
        self.tags = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "br":
            self.text += "\n"

    def handle_data(self, data):
        self.text += data


def shown(html):
    parser = Text()
    parser.feed(html)
    parser.close()
    return parser


def check_feed(data, expected):
    try:
        root = ET.fromstring(data)  # expat: any character XML 1.0 cannot hold is fatal
    except ET.ParseError as error:
        faults.append("feed: not well-formed XML: %s" % error)
        return
    items = root.findall("./channel/item")
    mine = [i for i in items if (i.findtext("title") or "") == expected["summary"]]
    if not mine:
        faults.append("feed: no item titled %r among %r" % (expected["summary"], [i.findtext("title") for i in items]))
        return
    for item in mine:
        page = shown(item.findtext("description") or "")
        if set(page.tags) - {"br"}:
            faults.append("feed: event text became markup: %r" % page.tags)
        for key in ("description", "location"):
            if expected[key] not in page.text:
                faults.append("feed: the description shows %r, not %r" % (page.text, expected[key]))
    channel = shown(root.findtext("./channel/description") or "")
    if expected.get("channelIsText", True) and set(channel.tags) - {"br"}:
        faults.append("feed: the channel's plain description became markup: %r" % channel.tags)


def check_calendar(data, expected):
    if not data.endswith(b"\r\n"):
        faults.append("calendar: the last line does not end with CRLF")
    lines = data.split(b"\r\n")[:-1]
    for number, line in enumerate(lines, 1):
        if b"\r" in line or b"\n" in line:
            faults.append("calendar: line %d holds a bare line break" % number)
        if len(line) > 75:
            faults.append("calendar: line %d is %d octets long" % (number, len(line)))
        try:
            text = line.decode("utf-8")  # a fold must not split a character
        except UnicodeDecodeError as error:
            faults.append("calendar: line %d is not UTF-8 on its own: %s" % (number, error))
            continue
        for ch in text:
            code = ord(ch)
            if (code < 0x20 and ch != "\t") or code == 0x7F or code in (0xFFFE, 0xFFFF):
                faults.append("calendar: line %d holds U+%04X" % (number, code))
    try:
        calendar = icalendar.Calendar.from_ical(data.decode("utf-8"))
    except Exception as error:  # the reader's own refusal
        faults.append("calendar: refused by the iCalendar reader: %s" % error)
        return
    events = [e for e in calendar.walk("VEVENT") if str(e.get("SUMMARY", "")) == expected["summary"]]
    if not events:
        faults.append("calendar: no event titled %r" % expected["summary"])
        return
    for key in ("description", "location"):
        value = str(events[0].get(key.upper(), ""))
        if value != expected[key]:
            faults.append("calendar: %s reads %r, not %r" % (key, value, expected[key]))


def main():
    feed, ics, expected = sys.argv[1:4]
    with open(expected, encoding="utf-8") as f:
        wanted = json.load(f)
    with open(feed, "rb") as f:
        check_feed(f.read(), wanted)
    with open(ics, "rb") as f:
        check_calendar(f.read(), wanted)
    for fault in faults:
        print(fault)
    print("checked: %d faults" % len(faults))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
