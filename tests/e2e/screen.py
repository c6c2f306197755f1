#!/usr/bin/env python3
"""The station on its screen, unattended: kordo-host opens the screen on the
demo plant (offscreen), picks the Torfresma line and presses Iniciar by
itself; a conveyor written here sends boxes; SIGTERM then presses Parar and
closes the screen. Every box is answered and recorded once, labels reach the
printer sink, and the host ends cleanly.

  tests/e2e/screen.py --bin build/bin
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, TEMPLATE_LINE, Database, PrinterSink, Station, Tools, add_lines,  # noqa: E402
                   add_pre_labels, check_invariants, count, keep_order_open, point_printer, run_conveyor)

BOXES = 3


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    tools = Tools(ap.parse_args().bin)
    folder = tempfile.mkdtemp(prefix="kordo-screen.")
    db = Database("sqlite", folder)
    tools.init(db.url)
    port = add_lines(tools, db, 1)[TEMPLATE_LINE]
    add_pre_labels(tools, db, TEMPLATE_LINE, FIRST_PRE_LABEL, BOXES)
    keep_order_open(tools, db, BOXES)
    sink = PrinterSink()
    sink.start()
    point_printer(tools, db, sink.port)

    screen = Station(tools, db, TEMPLATE_LINE, port, screen=True)
    host = screen.proc
    failures = []
    try:
        _, replies = run_conveyor(screen.connect(), range(FIRST_PRE_LABEL, FIRST_PRE_LABEL + BOXES))
        if not all(r.startswith("200") for r in replies):
            failures.append(f"replies {replies}")
        if not sink.wait_for(BOXES):
            failures.append(f"{sink.labels} of {BOXES} labels")
    finally:
        host.send_signal(signal.SIGTERM)
        try:
            code = host.wait(timeout=30)
            if code != 0:
                failures.append(f"the host ended with {code}")
        except subprocess.TimeoutExpired:
            host.kill()
            failures.append("SIGTERM did not close the screen within 30 s")
    recorded = count(tools, db, f"SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta >= {FIRST_PRE_LABEL}")
    ok_inv, inv = check_invariants(tools, db)
    if recorded != BOXES or not ok_inv:
        failures.append(f"{recorded} of {BOXES} boxes recorded; {inv}")
    print(f"screen: {BOXES} boxes answered and recorded, {sink.labels} labels, closed on SIGTERM" if not failures else "")
    for f in failures:
        print("FAILED: " + f + "\n" + screen.output()[-2000:])
    subprocess.run(["rm", "-rf", folder])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
