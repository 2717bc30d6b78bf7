#!/usr/bin/env python3
"""Packs a built page into one zip, every file of the page under one folder:

    python3 web_zip.py PAGE_DIR FOLDER_NAME OUTPUT.zip

Run by the target web_zip (cmake/web_archive.cmake). The entries are sorted, and each carries
one fixed time and mode and no owner, so that the same page makes the same bytes whoever
builds it, wherever and whenever.
"""
import os
import sys
import zipfile

FIXED_TIME = (2026, 1, 1, 0, 0, 0)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: web_zip.py PAGE_DIR FOLDER_NAME OUTPUT.zip")
    page, folder, output = sys.argv[1:]
    if not os.path.isfile(os.path.join(page, "index.html")):
        sys.exit(f"web_zip.py: no page in {page}")
    files = []
    for root, dirs, names in os.walk(page):
        dirs.sort()
        files += [os.path.relpath(os.path.join(root, n), page) for n in names]
    partial = output + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in sorted(files):
            entry = zipfile.ZipInfo(f"{folder}/{name}".replace(os.sep, "/"), FIXED_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o100644 << 16  # a plain file, rw-r--r--
            with open(os.path.join(page, name), "rb") as f:
                archive.writestr(entry, f.read(), compresslevel=9)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
