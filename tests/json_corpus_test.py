#!/usr/bin/env python3
"""Every JSON document of the seeded corpus against the schema and the report.

usage: json_corpus_test.py PROGRAM CORPUS_GENERATOR SCHEMA GOLDEN_DIR

For each input of the seeded corpus (written by the corpus generator), each
golden input and a few inputs of our own, the program runs twice, without
options and with --format=json. Both runs must end with the same exit status
and the same standard error. Every JSON document must be valid against the
schema (Debian's python3-jsonschema). Each number in it must be written in
the shortest form that reads back to its double (the digits of Python's
repr, also a shortest round trip) with a fraction or an exponent, and
formatting the doubles with the report's rules, here written independently
with Python's correctly rounded '%.*f', must give the report line for line.
"""

import decimal
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

JSON_NUMBER = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?\Z")
NON_FINITE = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}

# Inputs beyond the corpus: values the report cannot show, non-finite
# results, and every input message.
EXTRA_INPUTS = {
    "tiny_and_huge": "2\n1e-12 0\n0 1e10\n",
    "negative_tiny": "1\n-1e-300\n",
    "subnormal": "1\n5e-324\n",
    "largest": "1\n1.7976931348623157e308\n",
    "overflowing_modulus": "2\n1e300 0\n0 1e300\n",
    "incomplete": "2\n1 2 3\n",
    "order_zero": "0\n",
    "order_31": "31\n",
    "malformed": "1\nx\n",
}


class Raw(str):
    """The text of a JSON number as the document wrote it."""


def fixed(value, width, decimals):
    """One fixed-point field of the report."""
    if math.isnan(value):
        text = "NaN"
    elif math.isinf(value):
        text = "-Infinity" if value < 0 else "Infinity"
    else:
        # '%.*f' keeps the minus of a negative zero and of a negative value
        # that rounds to zero, and rounds the exact binary value.
        text = "%.*f" % (decimals, value)
    return "*" * width if len(text) > width else text.rjust(width)


def to_double(value, where):
    """The double of a value written as a JSON number or string."""
    if isinstance(value, Raw):
        if not JSON_NUMBER.match(value) or not re.search(r"[.eE]", value):
            raise AssertionError(f"{where}: {value!r} is not a JSON number with a fraction or exponent")
        double = float(value)
        # Shortest and closest: the same decimal as Python's repr.
        if decimal.Decimal(value) != decimal.Decimal(repr(double)):
            raise AssertionError(f"{where}: {value} is not the shortest text of {double!r}")
        return double
    if value in NON_FINITE:
        return NON_FINITE[value]
    raise AssertionError(f"{where}: {value!r} is not a double")


def expected_report(doc, where):
    """The report's lines as the document's doubles give them."""
    lines = []
    # A failed solve's first line: the program's prefix (error_code in
    # driver/run.cpp) and the status, as tests/golden/failure.out shows it.
    if doc["status"] != 0:
        lines.append("? ERROR CODE %d" % doc["status"])
    if len(doc["eigenvalues"]) != doc["order"]:
        raise AssertionError(f"{where}: {len(doc['eigenvalues'])} eigenvalues for order {doc['order']}")
    for j, ev in enumerate(doc["eigenvalues"], 1):
        here = f"{where}: eigenvalue {j}"
        lines.append("E " + fixed(to_double(ev["re"], here), 20, 10) + " "
                     + fixed(to_double(ev["im"], here), 20, 10) + "   "
                     + fixed(to_double(ev["share"], here), 6, 2))
        for key, label in (("vector", "V"), ("unit", "N"), ("scaled", "W")):
            if len(ev[key]) != doc["order"]:
                raise AssertionError(f"{here}: {key} has {len(ev[key])} components")
            for re_part, im_part in ev[key]:
                lines.append(label + " " + fixed(to_double(re_part, here), 20, 10) + " "
                             + fixed(to_double(im_part, here), 20, 10))
    return lines


def run(program, args, path):
    with open(path, "rb") as stdin:
        done = subprocess.run([program, *args], stdin=stdin, capture_output=True, check=False)
    return done.returncode, done.stdout.decode("ascii"), done.stderr


def check(program, validator, path):
    where = os.path.basename(path)
    report_status, report, report_err = run(program, [], path)
    json_status, text, json_err = run(program, ["--format=json"], path)
    if json_status != report_status or json_err != report_err:
        raise AssertionError(f"{where}: JSON run ended with {json_status} {json_err!r}, "
                             f"report run with {report_status} {report_err!r}")
    if report_status in (2, 3):
        if text:
            raise AssertionError(f"{where}: JSON written with exit status {report_status}")
        return False
    validator.validate(json.loads(text))
    if report_status == 1:
        if json.loads(text) != {"error": report.rstrip("\n")}:
            raise AssertionError(f"{where}: {text!r} for the message {report!r}")
        return True
    if report_status not in (0, 4):
        raise AssertionError(f"{where}: exit status {report_status}")
    doc = json.loads(text, parse_float=Raw)
    if (report_status == 4) != (doc["status"] != 0):
        raise AssertionError(f"{where}: status {doc['status']} with exit status {report_status}")
    expected = expected_report(doc, where)
    got = report.split("\n")
    if got[-1] != "":
        raise AssertionError(f"{where}: report does not end a line")
    for k, (want, have) in enumerate(zip(expected, got[:-1]), 1):
        if want != have:
            raise AssertionError(f"{where}: report line {k} is\n{have!r}\nthe JSON gives\n{want!r}")
    if len(expected) != len(got) - 1:
        raise AssertionError(f"{where}: {len(got) - 1} report lines, the JSON gives {len(expected)}")
    return True


def main():
    program, generator, schema_path, golden = sys.argv[1:5]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([generator, work], check=True)
        inputs = sorted(os.path.join(work, f) for f in os.listdir(work))
        generated = len(inputs)
        if generated < 300:
            raise AssertionError(f"only {generated} generated inputs")
        inputs += sorted(os.path.join(golden, f) for f in os.listdir(golden) if f.endswith(".in"))
        for name, text in EXTRA_INPUTS.items():
            path = os.path.join(work, "extra-" + name)
            with open(path, "w", encoding="ascii") as f:
                f.write(text)
            inputs.append(path)
        documents = 0
        failed = 0
        for path in inputs:
            try:
                documents += check(program, validator, path)
            except (AssertionError, jsonschema.ValidationError, ValueError) as e:
                failed += 1
                print(f"FAILED: {e}")
    print(f"{len(inputs)} inputs ({generated} generated), {documents} JSON documents "
          "valid and equal to their reports")
    print(f"{len(inputs) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
