#!/usr/bin/env python3
"""Outages that last, and a stop with boxes in flight, run black-box against
the built headless station with peers written here (a Torfresma conveyor, a
printer sink, a database lock held by another process) and kordo-linesim's
PLC. Each checks what the operator is told (once per outage), what is
recorded and answered, and that the station ran on.

  tests/e2e/outages.py --bin build/bin [--only NAME]
"""
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, PrinterSink, Station, Tools, box_string, check_invariants, count,  # noqa: E402
                   free_port, point_printer, Database)
from faults import Plant, events, recorded, run_table  # noqa: E402

OK_REPLY = "200: Transação OK"
LABEL_FAILED = "400: ERROR_9992: Erro na impressão da etiqueta testeira"
PLC_LINE = 4


def plc_box(pre_label):
    """The 32 characters the line's PLC puts in its data tags for a box of product 1001."""
    return f"{1001:09d}{pre_label:010d}R1004%012500g"


def warnings(station):
    return [l for l in station.output().splitlines() if ".:: Advertência ::." in l]


def exchange(sock, pre_label, expected, timeout=20):
    """Sends one box and reads until every expected reply is in (replies carry no terminator)."""
    sock.settimeout(timeout)
    sock.sendall(box_string(pre_label).encode("cp1252"))
    got = ""
    while not all(e in got for e in expected):
        chunk = sock.recv(4096)
        if not chunk:
            break
        got += chunk.decode("cp1252", "replace")
    return got


def outage_printer_off(tools, folder):
    """Fifty boxes with the printer off, then the printer back at its address."""
    boxes = 50
    db = Database("sqlite", folder, name="printer_off")
    plant = Plant(tools, db, boxes + 1)
    port = free_port()
    plant.printer(port)  # nothing listens there yet
    st = plant.station()
    printer = None
    try:
        sock = st.connect()
        during = [exchange(sock, FIRST_PRE_LABEL + i, [OK_REPLY, LABEL_FAILED]) for i in range(boxes)]
        printer = PrinterSink(port)
        printer.start()
        after = exchange(sock, FIRST_PRE_LABEL + boxes, [OK_REPLY])
        printer.wait_for(1, timeout=10)
        time.sleep(0.3)
        running = st.proc.poll() is None
    finally:
        st.stop()
        if printer:
            printer.close()
    said = warnings(st)
    over = [l for l in st.output().splitlines() if "resolvido:" in l]
    ok_inv, inv = check_invariants(tools, db)
    answered = all(r == OK_REPLY + LABEL_FAILED for r in during)
    n9992 = events(tools, db, "ERROR_9992")
    n_rec = sum(recorded(tools, db, FIRST_PRE_LABEL + i) for i in range(boxes + 1))
    ok = (answered and after == OK_REPLY and running and len(said) == 1 and len(over) == 1 and n9992 == boxes
          and n_rec == boxes + 1 and printer.labels >= 1 and ok_inv)
    seen = (f"{boxes} boxes recorded, each answered \"200\" then \"400: ERROR_9992\" with its event row; the operator "
            f"warned once ({said[0].split('::. ', 1)[-1]!r}); printer back at its address: the next box labelled and "
            "the warning over; the station ran on" if ok else
            f"answered={answered} after={after!r} running={running} warnings={said} over={over} 9992={n9992} "
            f"recorded={n_rec} labels={printer.labels if printer else 0}")
    return ok, seen, inv


def stop_with_boxes_in_flight(tools, folder):
    """Stop pressed while the worker waits on a database lock with more boxes sent behind it."""
    sent = 6
    db = Database("sqlite", folder, name="stop_in_flight")
    plant = Plant(tools, db, sent + 1)
    st = plant.station()
    replies = b""
    try:
        sock = st.connect()
        other = sqlite3.connect(db.url.split(":", 1)[1], timeout=30, isolation_level=None)
        other.execute("BEGIN IMMEDIATE")  # another station's long transaction
        for i in range(sent):
            sock.sendall(box_string(FIRST_PRE_LABEL + i).encode("cp1252"))
            time.sleep(0.05)
        time.sleep(0.3)
        st.proc.send_signal(signal.SIGTERM)  # the stop comes with boxes queued
        time.sleep(0.3)
        late = box_string(FIRST_PRE_LABEL + sent)
        try:
            sock.sendall(late.encode("cp1252"))  # after the stop: not taken, but not lost without a trace
        except OSError:
            pass
        time.sleep(0.3)
        other.execute("COMMIT")
        other.close()
        sock.settimeout(30)
        while True:
            chunk = sock.recv(4096)
            if not chunk:
                break
            replies += chunk
        code = st.proc.wait(timeout=30)
    finally:
        st.stop()
    text = replies.decode("cp1252", "replace")
    n_rec = [recorded(tools, db, FIRST_PRE_LABEL + i) for i in range(sent)]
    late_rows = count(tools, db, "SELECT COUNT(*) n FROM kordo_pcp.producao_automatica "
                                 f"WHERE string_plc = '{late}' AND mensagem_erro LIKE 'ERROR_9999%não processada%'")
    late_recorded = recorded(tools, db, FIRST_PRE_LABEL + sent)
    ok_inv, inv = check_invariants(tools, db)
    ok = (text == OK_REPLY * sent and n_rec == [1] * sent and late_recorded == 0 and late_rows <= 1 and code == 0
          and ok_inv)
    seen = (f"the box in hand and the {sent - 1} queued behind it recorded and answered \"200\" before the station "
            f"ended (exit 0); a box sent after the stop: {'an ERROR_9999 event row, not recorded' if late_rows else 'refused by the closed connection'}"
            if ok else f"replies={text!r} recorded={n_rec} late rows={late_rows} late recorded={late_recorded} exit={code}")
    return ok, seen, inv


def plc_down_for_a_while(tools, folder):
    """The Asuan PLC stops answering for a while, on a line that prints error labels."""
    db = Database("sqlite", folder, name="plc_down")
    tools.init(db.url)
    tools.query(db.url, f"UPDATE kordo_pcp.linha_producao SET imprime_etiqueta_erro = 1 WHERE id_linha_producao = {PLC_LINE}")
    sink = PrinterSink()
    sink.start()
    point_printer(tools, db, sink.port)
    plc_port = free_port()
    tools.query(db.url, f"UPDATE kordo_pcp.parametro_balanca SET plc_tag_server = '127.0.0.1:{plc_port}' "
                        "WHERE estacao = 'DEMO-STATION'")
    log = tempfile.TemporaryFile()
    plc = subprocess.Popen([tools.path("kordo-linesim"), "plc", "--port", str(plc_port), "--tags", "Esteira04",
                            "--box", plc_box(400001), "--box", plc_box(400003),
                            "--down-at-ms", "0", "--down-for-ms", "6000"], stdout=log, stderr=subprocess.STDOUT)
    time.sleep(0.3)
    st = Station(tools, db, PLC_LINE, None, args=["--monitor"])
    try:
        end = time.monotonic() + 30
        back = "Comunicação com o PLC restabelecida"
        while time.monotonic() < end and not (back in st.output() and sink.labels >= 2):
            time.sleep(0.2)
        running = st.proc.poll() is None
    finally:
        st.stop()
        plc.kill()
        plc.wait()
    out = st.output()
    said = [w for w in warnings(st) if "ERROR_9996" in w]
    n9996 = events(tools, db, "ERROR_9996")
    boxes = count(tools, db, f"SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_linha_producao = {PLC_LINE}")
    ok_inv, inv = check_invariants(tools, db)
    # the two boxes' labels and at most one error label for the outage
    ok = (running and n9996 == 1 and sink.labels in (2, 3) and boxes == 2 and len(said) == 1 and back in out
          and "resolvido: ERROR_9996" in out and ok_inv)
    seen = (f"6 s without the PLC: one ERROR_9996 event, {sink.labels - 2} error label, one warning, reads paced up to 5 s; "
            "when it answers again a monitor line, the warning over, and the boxes it then gives recorded" if ok else
            f"running={running} 9996 events={n9996} labels={sink.labels} boxes={boxes} warnings={said} "
            f"back line={back in out}\n{out[-1500:]}")
    return ok, seen, inv


OUTAGES = {
    "printer off for fifty boxes": outage_printer_off,
    "stop with boxes in flight": stop_with_boxes_in_flight,
    "PLC down for a while": plc_down_for_a_while,
}


if __name__ == "__main__":
    sys.exit(run_table(__doc__, OUTAGES, "kordo-outages."))
