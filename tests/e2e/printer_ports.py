#!/usr/bin/env python3
"""A printer port read from the database leads only to a TCP printer, a
character device or a new file in the spool folder (KORDO_SPOOL_DIR). A port
that is a link to a file, and a mistyped printer name, are printers that
cannot be opened: the box is recorded once and answered "200", then
"400: ERROR_9992: ...", the operator reads "Problemas ao abrir conexão com a
porta ... da impressora !", and no file is written or changed anywhere. A port
in the spool folder gets the label as a new file, readable by its owner only.
Black-box: the headless kordo-station on the demo plant's Torfresma line, a
conveyor written here, SQLite.

  tests/e2e/printer_ports.py --bin build/bin
"""
import argparse
import os
import shutil
import socket
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, PRODUCT_CODE, TEMPLATE_LINE, Database, Station, Tools, add_lines,  # noqa: E402
                   add_pre_labels, check_invariants, count, keep_order_open)

VICTIM_TEXT = b"another program's data\n"


def send_box(sock, pre_label, quiet=1.0):
    """The conveyor's side: one box string in Windows-1252; every reply that
    comes until the station has been quiet for `quiet` seconds."""
    sock.settimeout(30)
    sock.sendall(f"{PRODUCT_CODE:09d}{pre_label:010d}R10{4:02d}%12500g".encode("cp1252"))
    replies = sock.recv(4096)
    sock.settimeout(quiet)
    try:
        while True:
            more = sock.recv(4096)
            if not more:
                break
            replies += more
    except (TimeoutError, socket.timeout):
        pass
    return replies.decode("cp1252", "replace")


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    a = ap.parse_args()
    tools = Tools(os.path.abspath(a.bin))
    folder = tempfile.mkdtemp(prefix="kordo-ports.")
    db = Database("sqlite", folder, name="plant")
    tools.init(db.url)
    conveyor = add_lines(tools, db, 1)[TEMPLATE_LINE]
    cases = [("a link to another program's file", os.path.join(folder, "zebra-link"), False),
             ("a mistyped printer name", "ZEBRA01", False),
             ("a file in the spool folder", None, True)]
    add_pre_labels(tools, db, TEMPLATE_LINE, FIRST_PRE_LABEL, len(cases))
    keep_order_open(tools, db, len(cases))

    work = os.path.join(folder, "work")        # the station's working folder: a bare name must not land here
    spool = os.path.join(folder, "spool")
    os.mkdir(work)
    os.mkdir(spool)
    victim = os.path.join(folder, "victim.txt")
    with open(victim, "wb") as f:
        f.write(VICTIM_TEXT)
    os.symlink(victim, cases[0][1])
    cases[2] = (cases[2][0], os.path.join(spool, "zebra01"), True)
    before = files_under(folder)
    os.chdir(work)

    failures = []
    for n, (what, port, prints) in enumerate(cases):
        pre_label = FIRST_PRE_LABEL + n
        tools.query(db.url, f"UPDATE kordo_pcp.parametro_balanca SET porta_impressora_1 = '{port}' "
                            "WHERE estacao = 'DEMO-STATION'")
        st = Station(tools, db, TEMPLATE_LINE, conveyor, env_extra={"KORDO_SPOOL_DIR": spool})
        try:
            replies = send_box(st.connect(), pre_label)
        finally:
            st.stop()
        out = st.output()
        recorded = count(tools, db, f"SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = {pre_label}")
        failed = count(tools, db, "SELECT COUNT(*) n FROM kordo_pcp.producao_automatica "
                                  f"WHERE id_pre_etiqueta = {pre_label} AND mensagem_erro LIKE 'ERROR_9992%'")
        message = f"Problemas ao abrir conexão com a porta {port} da impressora !"
        if prints:
            ok = replies.startswith("200") and "400" not in replies and recorded == 1 and failed == 0
            seen = f"{replies!r}, recorded {recorded}x"
        else:
            ok = (replies.startswith("200") and "400: ERROR_9992" in replies and recorded == 1 and failed == 1
                  and message in out)
            seen = f"{replies!r}, recorded {recorded}x, {failed} ERROR_9992 event(s), operator warned: {message in out}"
        print(f"{what} ({port}): {seen}")
        if not ok:
            failures.append(f"{what}: {seen}\n{out[-1500:]}")

    with open(victim, "rb") as f:
        if f.read() != VICTIM_TEXT:
            failures.append("the file behind the link was changed")
    labels = [f for f in os.listdir(spool) if f.startswith("zebra01_")]
    new = [f for f in files_under(folder) if f not in before and not f.startswith(("plant", os.path.join("spool", "zebra01_")))]
    if new:
        failures.append(f"files written outside the spool: {new}")
    if len(labels) != 1:
        failures.append(f"{len(labels)} label files in the spool folder, not 1: {labels}")
    else:
        path = os.path.join(spool, labels[0])
        mode = stat.S_IMODE(os.stat(path).st_mode)
        with open(path, "rb") as f:
            label = f.read()
        print(f"spool: {labels[0]}, mode {mode:o}, {len(label)} bytes")
        if mode != 0o600 or not label.startswith(b"^XA"):
            failures.append(f"the spool file has mode {mode:o} and starts {label[:20]!r}")
    ok, text = check_invariants(tools, db)
    if not ok:
        failures.append(text)

    if failures:
        print("FAILED:\n" + "\n".join(failures) + f"\n(kept in {folder})")
        return 1
    shutil.rmtree(folder)
    print("ok: no file outside the spool written, every box recorded once and answered")
    return 0


if __name__ == "__main__":
    sys.exit(main())
