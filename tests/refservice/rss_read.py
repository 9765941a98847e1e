#!/usr/bin/env python3
"""Reads an RSS feed with python3-feedparser, as a feed reader does.

  rss_read.py FEED.xml

Prints "self|<address>" for the feed's rel="self" link, then one line per
item: "<guid>|<published, as a UTC instant YYYY-MM-DDTHH:MM:SSZ>|<title>".
Exits 1 when the reader calls the feed malformed.
"""
import calendar
import sys
import time

import feedparser

feed = feedparser.parse(sys.argv[1])
if feed.bozo:
    print("malformed: %s" % feed.bozo_exception)
    sys.exit(1)
for link in feed.feed.get("links", []):
    if link.get("rel") == "self":
        print("self|%s" % link.get("href"))
for entry in feed.entries:
    published = entry.get("published_parsed")
    when = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(calendar.timegm(published))) if published else ""
    print("%s|%s|%s" % (entry.get("id", ""), when, entry.get("title", "")))
