#!/usr/bin/env python3
"""Validates an em_export JSON document against docs/formats/export.schema.json
and prints what the tests compare with the reports, one fact per line:

  root <addr>|-
  tree <addr> <parent>|- <mark>      (mark "_" for a space)
  seen <addr> <mark>
  author <author> <messages> <bytes> <entries> <sum of entry sizes>

Usage: export_summary.py <schema> <document>. Exit 1 when the document is
not valid JSON (RFC 8259, UTF-8) or does not match the schema.
"""
import json
import sys

import jsonschema


def mark(m):
    return "_" if m == " " else m


def main():
    schema_path, doc_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(doc_path, "rb") as f:
        raw = f.read()
    try:
        doc = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        print("invalid JSON:", e)
        return 1
    validator = jsonschema.Draft202012Validator(schema)
    errors = list(validator.iter_errors(doc))
    if errors:
        for e in errors[:5]:
            print("schema:", "/".join(map(str, e.path)), e.message)
        return 1
    tree = doc.get("tree")
    if tree is not None:
        print("root", tree["root"] or "-")
        for n in tree["nodes"]:
            print("tree", n["addr"], n["parent"] or "-", mark(n["mark"]))
    for e in doc.get("seenby", []):
        print("seen", e["addr"], mark(e["mark"]))
    for a in doc.get("traffic", []):
        print("author", a["author"], a["messages"], a["bytes"],
              len(a["entries"]), sum(x["size"] for x in a["entries"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
