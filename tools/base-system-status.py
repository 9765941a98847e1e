#!/usr/bin/env python3
"""Writes a dpkg status file that holds only a base Debian system: the
essential and required packages of this machine's status file and what they
depend on. apt-get -o Dir::State::status=FILE install --dry-run PACKAGE.deb
then shows what a fresh machine would need to install the package.
    base-system-status.py OUT [STATUS]"""
import re
import sys

status = sys.argv[2] if len(sys.argv) > 2 else "/var/lib/dpkg/status"
packages = {}
provides = {}
for para in open(status, encoding="utf-8").read().split("\n\n"):
    name = re.search(r"^Package: (\S+)", para, re.M)
    if not name or not re.search(r"^Status: install ok installed", para, re.M):
        continue
    packages[name.group(1)] = para.strip()
    for field in re.findall(r"^Provides: (.*)$", para, re.M):
        for item in field.split(","):
            provides.setdefault(item.split()[0].split(":")[0], name.group(1))


def dependencies(para):
    names = []
    for field in re.findall(r"^(?:Pre-)?Depends: (.*)$", para, re.M):
        for group in field.split(","):
            for alternative in group.split("|"):
                dep = alternative.split()[0].split(":")[0]
                dep = dep if dep in packages else provides.get(dep)
                if dep:
                    names.append(dep)
                    break
    return names


wanted = [n for n, p in packages.items()
          if re.search(r"^(Essential: yes|Priority: required)", p, re.M)]
kept = set()
while wanted:
    name = wanted.pop()
    if name in kept:
        continue
    kept.add(name)
    wanted.extend(dependencies(packages[name]))
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write("\n\n".join(packages[n] for n in sorted(kept)) + "\n")
print(f"{len(kept)} base packages")
