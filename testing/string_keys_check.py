#!/usr/bin/env python3
"""Checks that a program's string tables hold every key its code asks for.

    string_keys_check.py --program PATH --resource-dir share/... --sources LIST --tables TABLE...
                         [--installed PREFIX]

Gathers from the sources the keys passed as literals to the string lookups and the key-like literals
kept elsewhere (key tables, base keys, prefixes a number completes), then looks each one up in the tables
the program finds, beside it and installed, the way its lookup does: the first table with a non-empty
text answers, a dictionary answers with its "Name", and "::/path" and "::key" references are followed.
A key given format arguments must have a text that takes them. A key built from a prefix or a format
must be listed in DYNAMIC_KEYS below, so that a new kind of built key is looked at once, not skipped.
"""

import argparse
import os
import plistlib
import re
import sys

# Lookups whose first argument is a key path; with a second literal argument the two are group and key.
LOOKUPS = ("HfFindStringWithArgs", "XfFindStringWithArgs", "HfFindString", "XfFindString", "GaText",
           "DevPaletteView::Text", "Text", "text", "FindString", "GetStringFromXML")

# Lookups that also take a group and a key.
GROUP_LOOKUPS = ("HfFindString", "XfFindString", "FindString", "GetStringFromXML", "DevPaletteView::Text")

# Keys the code completes at run time, by prefix or format, and what completes them: a list of the
# members that must all be there, or None when the members come from outside (a camera's values, a
# file's mode): then the group must hold at least one text, and the code shows a fallback for the rest.
DYNAMIC_KEYS = {
    "Strings/Rating/": ["1", "2", "3", "4", "5"],
    "Strings/Find/Rating%ld%s": ["Strings/Find/Rating1", "Strings/Find/Rating2", "Strings/Find/Rating3",
                                 "Strings/Find/Rating4", "Strings/Find/Rating5", "Strings/Find/Rating1_5",
                                 "Strings/Find/Rating2_5", "Strings/Find/Rating3_5", "Strings/Find/Rating4_5"],
    "InformationPanel/%d": None,
    "WBPreset/": None,
    "ColorMode/": None,
    "Remote/MainWindow/Drive/": None,
    "Remote/MainWindow/WhiteBalance/": None,
    "Remote/MainWindow/CCFilter/": None,
    "Remote/MainWindow/TRE/": None,
    "Remote/MainWindow/PictureQuality/": None,
    "Remote/MainWindow/ImageSize/": None,
    "Remote/MainWindow/AspectRatio/": None,
    # Each camera setting's label and tool tip, by the setting's name.
    "Remote/MainWindow/Label/": ["Drive", "WhiteBalance", "ColorTemp", "CCFilter", "TRE", "PictureQuality",
                                 "ImageSize", "AspectRatio"],
    "Remote/MainWindow/Tip/": ["Drive", "WhiteBalance", "ColorTemp", "CCFilter", "TRE", "PictureQuality",
                               "ImageSize", "AspectRatio"],
    # The progress dialog's texts below the base key its caller gives.
    "Messages/DocumentWrite": ["Progress/Title", "Progress/0", "Progress/1"],
    "Messages/DocumentPrint": ["Progress/Title", "Progress/0"],
    # An error code's message falls back to its category's "Other" by design.
    "Errors/": [],
}

# Groups of other tables (the lens table, the file-type table) that share the lookup's name.
OTHER_TABLES = {"LensTable", "FileType"}

LITERAL = r'"((?:[^"\\\n]|\\.)*)"'
CALL = re.compile(r"(?<![\w.>:])(" + "|".join(re.escape(name) for name in LOOKUPS) + r")\s*\(\s*\(?\s*" + LITERAL +
                  r"\s*(?:,\s*" + LITERAL + r"\s*\)|(\+|,))?")
KEY_LIKE = re.compile(r'"([A-Za-z][A-Za-z0-9_-]*(?:/[A-Za-z0-9_%.\-]*)+)"')


def without_comments(source):
    """The source with its comments blanked out (line breaks kept), literals untouched."""
    out = []
    i = 0
    n = len(source)
    while i < n:
        c = source[i]
        if c == "/" and source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif c == "/" and source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in source[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and source[j] != c and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def gather(paths):
    """(keys asked for as literals, key-like literals) as {text: [where, ...]}."""
    asked = {}
    key_like = {}
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            source = without_comments(f.read())

        def where(offset):
            return "%s:%d" % (path, source.count("\n", 0, offset) + 1)

        for m in CALL.finditer(source):
            function, first, second, rest = m.groups()
            if first.split("/")[0] in OTHER_TABLES:
                continue
            if second is not None:
                key = first + "/" + second
            elif rest == "+":
                key = first + "..."  # a prefix the code completes
            elif rest == "," and function in GROUP_LOOKUPS:
                key = first + "/*"  # a group and a key the code computes
            elif "/" in first:
                key = first
                if rest == "," and function.endswith("WithArgs"):
                    key += " %"  # formatted with the arguments that follow: the text must take them
            else:
                continue
            asked.setdefault(key, []).append(where(m.start()))
        for m in KEY_LIKE.finditer(source):
            key_like.setdefault(m.group(1), []).append(where(m.start()))
    return asked, key_like


class Tables:
    def __init__(self, paths):
        self.roots = []
        for path in paths:
            with open(path, "rb") as f:
                self.roots.append(plistlib.load(f))

    def groups(self):
        return {name for root in self.roots for name in root}

    @staticmethod
    def _node(root, path):
        node = root
        for part in path.split("/"):
            if not isinstance(node, dict) or part not in node:
                return None, None
            parent, node = node, node[part]
        return parent, node

    def _resolve(self, root, path, depth=0):
        if depth > 32:
            return ""
        parent, node = self._node(root, path)
        if isinstance(node, dict):
            parent, node = node, node.get("Name")
        if not isinstance(node, str):
            return ""
        if node.startswith("::/"):
            return self._resolve(root, node[3:], depth + 1)
        if node.startswith("::"):
            group = path.rsplit("/", 1)[0] if "/" in path else ""
            return self._resolve(root, (group + "/" if group else "") + node[2:], depth + 1)
        return node

    def text(self, path):
        for root in self.roots:
            found = self._resolve(root, path)
            if found:
                return found
        return ""

    def exists(self, path):
        return any(self._node(root, path)[1] is not None for root in self.roots)

    def has_texts_below(self, group):
        for root in self.roots:
            _, node = self._node(root, group)
            if isinstance(node, dict) and any(self._resolve(root, group + "/" + k) for k in node):
                return True
        return False


def resource_folder(program, installed_name):
    """Where the program finds its tables: a "Resources" folder beside it, or installed, <prefix>/share/...."""
    folder = os.path.dirname(os.path.abspath(program))
    beside = os.path.join(folder, "Resources")
    if os.path.isdir(beside):
        return beside
    if os.path.basename(folder) == "bin":
        return os.path.join(os.path.dirname(folder), installed_name)
    return beside


def check(name, folder, table_names, asked, key_like):
    """The problems of the tables in folder, one line each, and how many keys were looked up."""
    missing_files = [n for n in table_names if not os.path.isfile(os.path.join(folder, n))]
    if missing_files:
        return ["%s not in %s" % (", ".join(missing_files), folder)], 0
    tables = Tables([os.path.join(folder, n) for n in table_names])
    groups = tables.groups() | {key.split("/")[0] for key in asked}
    keys = {}
    for key, places in asked.items():
        keys.setdefault(key, []).extend(places)
    for key, places in key_like.items():
        if key.split("/")[0] in groups and key.split("/")[0] not in OTHER_TABLES:
            keys.setdefault(key, []).extend(places)

    problems = []
    checked = 0
    for key in sorted(keys):
        place = sorted(set(keys[key]))[0]
        if key.endswith("/*"):
            checked += 1
            if not tables.has_texts_below(key[:-2]):
                problems.append("no text in the group %r (%s)" % (key[:-2], place))
            continue
        if key.endswith(" %"):
            checked += 1
            text = tables.text(key[:-2])
            if not text:
                problems.append("missing %r (%s)" % (key[:-2], place))
            elif not re.search(r"%[-+ #0-9.]*[a-zA-Z]", text.replace("%%", "")):
                problems.append("%r is given arguments but its text %r takes none (%s)" % (key[:-2], text, place))
            continue
        pattern = key[:-3] if key.endswith("...") else key
        if pattern in DYNAMIC_KEYS:
            members = DYNAMIC_KEYS[pattern]
            checked += 1
            if members is None:
                group = pattern[:pattern.rfind("/")] if "/" in pattern else pattern
                if not tables.has_texts_below(group):
                    problems.append("no text under %r (%s)" % (pattern, place))
                continue
            for member in members:
                full = member if "%" in pattern else pattern.rstrip("/") + "/" + member
                if not tables.text(full):
                    problems.append("missing %r (%s)" % (full, place))
            continue
        if key.endswith(("...", "/")) or "%" in key:
            problems.append("built key %r: list what completes it in DYNAMIC_KEYS (%s)" % (pattern, place))
            continue
        checked += 1
        if key not in asked and tables.exists(key):
            continue  # a group's or key's name kept for a lookup elsewhere
        if not tables.text(key):
            problems.append("missing %r (%s)" % (key, place))
    return problems, checked


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the built program")
    parser.add_argument("--resource-dir", required=True, help="the installed resources' folder below the prefix")
    parser.add_argument("--sources", required=True, help="a file naming the sources, one a line")
    parser.add_argument("--tables", nargs="+", required=True, help="the tables in lookup order")
    parser.add_argument("--installed", metavar="PREFIX",
                        help="also check the program as installed into this prefix (cmake --install)")
    args = parser.parse_args()
    name = os.path.basename(args.program)
    with open(args.sources, encoding="utf-8") as f:
        sources = [line.strip() for line in f if line.strip()]
    asked, key_like = gather(sources)
    if not asked:
        print("%s: no string lookups found in %s" % (name, args.sources))
        return 1

    failed = False
    places = [("built", resource_folder(args.program, args.resource_dir), None)]
    if args.installed:
        installed = os.path.join(args.installed, "bin", name)
        places.append(("installed", resource_folder(installed, args.resource_dir), installed))
    for kind, folder, program in places:
        if program is not None and not os.access(program, os.X_OK):
            print("%s: the program is not installed as %s" % (name, program))
            failed = True
            continue
        problems, checked = check(name, folder, args.tables, asked, key_like)
        for problem in problems:
            print("%s (%s): %s" % (name, kind, problem))
        print("%s (%s): %d keys looked up in %s, %d problems" % (name, kind, checked, folder, len(problems)))
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
