#!/usr/bin/env python3
"""Every accepted box's label reaches the printer byte-exact, sent directly to
a raw TCP printer and through the spooler's queue, and carries the box's
number and weight. Each accepted box commits its writes once, its label's
(the layout's use) among them, and looks its label's layout up once (its
choice and its row in one statement): read from the station's statement trace.
Black-box: the headless kordo-station on the demo plant's
Torfresma line, a conveyor and a printer sink written here.

  tests/e2e/labels.py --bin build/bin

The spooler run needs the test scheduler of `./run.sh test` (CUPS_SERVER and
KORDO_TEST_CUPS_SINK_PORT, its raw queue's printer port); without it that run
is skipped.
"""
import argparse
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, TEMPLATE_LINE, Database, PrinterSink, Station, Tools, add_lines,  # noqa: E402
                   add_pre_labels, keep_order_open, point_printer, run_conveyor)

BOXES = 5
WEIGHT_TEXT = b"12,500"  # the demo layout prints the net weight with a decimal comma
WRITE = re.compile(r"^\s*(INSERT|UPDATE|DELETE)\b", re.I)
# what chooses a box's layout (the order item's or the material's) or reads its templates
LAYOUT_LOOKUP = re.compile(r"^\s*SELECT\b.*\b(id_layout_exp_reprocesso|LAYOUT_ETIQUETA_300DPI)\b", re.I | re.S)


def commits_that_wrote(trace):
    """Transactions in a statement trace that wrote something and committed;
    a write outside a transaction commits by itself."""
    writing, commits = {}, 0
    with open(trace) as f:
        for line in f:
            o = json.loads(line)
            session = o["c"]
            command = o.get("cmd", "").strip().upper()
            if command.startswith("BEGIN"):
                writing[session] = False
            elif command == "COMMIT":
                commits += writing.pop(session, False)
            elif command == "ROLLBACK":
                writing.pop(session, None)
            elif "sql" in o and WRITE.match(o["sql"]):
                if session in writing:
                    writing[session] = True
                else:
                    commits += 1
    return commits


def layout_lookups(trace):
    with open(trace) as f:
        return sum(1 for line in f if LAYOUT_LOOKUP.match(json.loads(line).get("sql", "")))


def labels_of_a_run(tools, folder, name, printer, sink):
    """A fresh demo plant, BOXES boxes through the station; (labels, box
    numbers, commits that wrote, when the label layout was last used,
    statements that looked the layout up)."""
    db = Database("sqlite", folder, name=name)
    tools.init(db.url)
    port = add_lines(tools, db, 1)[TEMPLATE_LINE]
    add_pre_labels(tools, db, TEMPLATE_LINE, FIRST_PRE_LABEL, BOXES)
    keep_order_open(tools, db, BOXES)
    point_printer(tools, db, printer)
    trace = os.path.join(folder, name + ".trace")
    st = Station(tools, db, TEMPLATE_LINE, port, trace=trace)
    try:
        _, replies = run_conveyor(st.connect(), range(FIRST_PRE_LABEL, FIRST_PRE_LABEL + BOXES))
        if not all(r.startswith("200") for r in replies):
            raise RuntimeError(f"boxes not accepted: {replies}\n{st.output()[-2000:]}")
        if not sink.wait_for(BOXES):
            raise RuntimeError(f"{sink.labels} of {BOXES} labels arrived\n{st.output()[-2000:]}")
    finally:
        st.stop()
    listed = re.findall(r"caixa: evento \d+  pré-etiqueta (\d+) ", st.output())
    if sorted(map(int, listed)) != list(range(FIRST_PRE_LABEL, FIRST_PRE_LABEL + BOXES)):
        raise RuntimeError(f"the station listed boxes {listed}, not each of the {BOXES} once\n{st.output()[-2000:]}")
    numbers = tools.query(db.url, "SELECT numero_caixa FROM kordo_pcp.lote_entrada "
                                  f"WHERE id_pre_etiqueta >= {FIRST_PRE_LABEL} ORDER BY id_pre_etiqueta").split()[1:]
    used = tools.query(db.url, "SELECT data_utilizacao FROM kordo_ven.layout_exp WHERE id_layout_exp = 1").split()[1:]
    return sink.jobs, numbers, commits_that_wrote(trace), used, layout_lookups(trace)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    a = ap.parse_args()
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-labels.")
    failures = []

    sink = PrinterSink(keep=True)
    sink.start()
    direct, numbers, commits, used, lookups = labels_of_a_run(tools, folder, "direct", sink.port, sink)
    sink.close()
    if len(direct) != BOXES or len(numbers) != BOXES:
        failures.append(f"direct: {len(direct)} labels for {len(numbers)} recorded boxes")
    # the sink serves each label's connection on a thread of its own: they may arrive out of order
    for number in numbers:
        label = next((j for j in direct if number.encode() in j), b"")
        if not (label.startswith(b"^XA") and label.rstrip().endswith(b"^XZ")):
            failures.append(f"box {number}: no whole label carries its number: {label[:40]!r}...{label[-20:]!r}")
        if WEIGHT_TEXT not in label:
            failures.append(f"box {number}: its label lacks the weight {WEIGHT_TEXT.decode()}")
    print(f"direct: {len(direct)} labels, {sum(map(len, direct))} bytes, boxes {', '.join(numbers)}")
    if commits != BOXES:
        failures.append(f"{BOXES} accepted boxes committed writes {commits} times, not once each")
    if not used:
        failures.append("the label's layout has no date of use")
    if lookups != BOXES:
        failures.append(f"{BOXES} labels looked their layout up in {lookups} statements, not one each")
    print(f"commits that wrote: {commits}; label layout last used {' '.join(used)}; layout look-ups: {lookups}")

    if os.environ.get("CUPS_SERVER") and os.environ.get("KORDO_TEST_CUPS_SINK_PORT"):
        queue_sink = PrinterSink(port=int(os.environ["KORDO_TEST_CUPS_SINK_PORT"]), keep=True)
        queue_sink.start()
        spooled, numbers2, _, _, _ = labels_of_a_run(tools, folder, "spooled", "GENERIC", queue_sink)
        queue_sink.close()
        # The same boxes on an identical plant: the queue hands on the very same
        # label, without the line break a port writes after it.
        expected = [d[:-2] if d.endswith(b"\r\n") else None for d in direct]
        if numbers2 != numbers or spooled != expected:
            failures.append(f"spooler: {len(spooled)} labels differ from the direct ones (boxes {numbers2})")
        print(f"spooler: {len(spooled)} labels through the queue, byte-identical to the direct ones: {spooled == expected}")
    else:
        print("spooler: skipped (no test scheduler in the environment)")

    os.system(f"rm -rf '{folder}'")
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
