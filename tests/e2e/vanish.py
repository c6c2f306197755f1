#!/usr/bin/env python3
"""A peer host that vanishes without closing, run black-box against the built
station: the reader-and-scale line weighs on a TCP scale that lives on a host
of this script's own (a network namespace behind a veth pair). The host's link
is taken down and the namespace deleted, so no FIN or RST ever reaches the
station; then a new host comes up at the same address. The station must warn
once, record the boxes meanwhile as refused with their event rows, connect
again by itself and weigh the next box.

  tests/e2e/vanish.py --bin build/bin

Needs root and network namespaces (`ip netns add`); skipped otherwise.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import (SERIAL_FIRST, SERIAL_LINE, SERIAL_TEMPLATE, refused_unweighed, reading, wait_until,  # noqa: E402
                    weighed)
from peers import Database, PrinterSink, Station, Tools, add_pre_labels, check_invariants, keep_order_open, point_printer  # noqa: E402
from scales import WINDOW_MS, PtyDevice, events  # noqa: E402

DETECT_BOUND_S = 30
RECONNECT_BOUND_S = 15  # the station's longest pause between tries is 5 s
SCALE_PORT = 9201


def ip(*args, check=True):
    return subprocess.run(["ip", *args], capture_output=True, text=True, check=check)


class StationSide:
    """The station's end of the test network: a bridge holding 10.213.N.1/24
    that outlives the peer hosts, as a plant's switch port does, and an
    unreachable route behind it, so nothing for the test's addresses ever
    takes the default route off this machine."""

    def __init__(self, tag, subnet):
        self.bridge = f"kvb{tag}"
        self.subnet = f"10.213.{subnet}.0/24"
        self.here, self.address = f"10.213.{subnet}.1", f"10.213.{subnet}.2"
        ip("route", "add", "unreachable", self.subnet, "metric", "4000")
        ip("link", "add", self.bridge, "type", "bridge")
        ip("addr", "add", self.here + "/24", "dev", self.bridge)
        ip("link", "set", self.bridge, "up")

    def stays_here(self):
        """True while the peer's address is routed over the test network only."""
        route = ip("route", "get", self.address, check=False)
        return route.returncode != 0 or (" via " not in route.stdout and self.bridge in route.stdout)

    def remove(self):
        ip("link", "del", self.bridge, check=False)
        ip("route", "del", "unreachable", self.subnet, "metric", "4000", check=False)


class PeerHost:
    """A host at the test network's peer address, in a namespace of its own
    plugged into the station side's bridge by a veth pair."""

    def __init__(self, side, tag):
        self.ns = f"kordo-vanish-{tag}"
        self.outer, self.inner = f"kvo{tag}", f"kvi{tag}"
        self.address = side.address
        self.peer = None
        ip("netns", "add", self.ns)
        ip("link", "add", self.outer, "type", "veth", "peer", "name", self.inner)
        ip("link", "set", self.inner, "netns", self.ns)
        ip("link", "set", self.outer, "master", side.bridge)
        ip("link", "set", self.outer, "up")
        ip("-n", self.ns, "addr", "add", self.address + "/24", "dev", self.inner)
        ip("-n", self.ns, "link", "set", self.inner, "up")
        ip("-n", self.ns, "link", "set", "lo", "up")

    def run_scale(self, grams):
        self.peer = subprocess.Popen(["ip", "netns", "exec", self.ns, sys.executable, os.path.abspath(__file__),
                                      "--peer-scale", str(SCALE_PORT), str(grams)])
        # listening once the port answers from here
        def listening():
            try:
                socket.create_connection((self.address, SCALE_PORT), timeout=1).close()
                return True
            except OSError:
                return False
        wait_until(listening, f"scale peer on {self.address}:{SCALE_PORT}", 10)

    def vanish(self):
        """Cable pulled, then the host gone with all its kernel state: nothing is said to the station."""
        ip("-n", self.ns, "link", "set", self.inner, "down")
        if self.peer:
            self.peer.kill()
            self.peer.wait()
        # The pair goes now: the namespace itself lingers unseen while the
        # killed peer's socket still holds it.
        ip("link", "del", self.outer)
        ip("netns", "del", self.ns)

    def remove(self):
        if self.peer and self.peer.poll() is None:
            self.peer.kill()
            self.peer.wait()
        ip("link", "del", self.outer, check=False)
        ip("netns", "del", self.ns, check=False)


def peer_scale(port, grams):
    """A TCP scale (runs inside the namespace): every 100 ms, to each client,
    STX and ten characters with the weight in positions 2 to 7."""
    frame = b"\x02" + f" {grams:06d} kg".encode()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("0.0.0.0", port))
    server.listen(8)

    def serve(conn):
        with conn:
            try:
                while True:
                    conn.sendall(frame)
                    time.sleep(0.1)
            except OSError:
                pass

    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def scale_vanishes(tools, folder, tag, subnet):
    boxes = list(range(SERIAL_FIRST, SERIAL_FIRST + 4))
    db = Database("sqlite", folder, name="vanish_scale")
    tools.init(db.url)
    add_pre_labels(tools, db, SERIAL_LINE, SERIAL_FIRST, len(boxes), template=SERIAL_TEMPLATE)
    keep_order_open(tools, db, len(boxes), template=SERIAL_TEMPLATE)
    tools.query(db.url, "UPDATE kordo_pcp.linha_producao SET timeout_pesagem = :ms WHERE id_linha_producao = :l",
                ms=WINDOW_MS, l=SERIAL_LINE)
    sink = PrinterSink()
    sink.start()
    point_printer(tools, db, sink.port)
    side = StationSide(tag, subnet)
    host = PeerHost(side, tag)
    tools.query(db.url, f"UPDATE kordo_pcp.parametro_balanca_item SET padrao = DECODE(id_parametro_balanca_item, 2, 1, 0), "
                        f"ip = '{host.address}', ip_porta = {SCALE_PORT} WHERE id_parametro_balanca = 1")
    reader = PtyDevice(os.path.join(folder, "vanish-leitor"))
    station = None
    where = f'Balança "{host.address}:{SCALE_PORT}"'
    said = lambda text: station.output().count(text)  # noqa: E731

    def box(pre_label):
        windows = said("status: Lendo Peso...")
        reader.write(reading(pre_label).encode())
        wait_until(lambda: said("status: Lendo Peso...") > windows, f"weighing window of {pre_label}")
        return wait_until(lambda: events(tools, db, pre_label), f"event of pre-label {pre_label}")[0]

    try:
        host.run_scale(12500)
        station = Station(tools, db, SERIAL_LINE, None, args=("--monitor",), env_extra={"KORDO_PORTAS": f"COM2={reader.link}"})
        wait_until(lambda: said(where + " conectada"), "the scale connected")
        got = [box(boxes[0])]
        host.vanish()
        gone = time.monotonic()
        got.append(box(boxes[1]))  # the station does not know yet
        wait_until(lambda: said(where + " desconectada"), "the vanished scale noticed", DETECT_BOUND_S + 10)
        detected = time.monotonic() - gone
        got.append(box(boxes[2]))  # it knows: refused at once
        offsite = not side.stays_here()
        back = time.monotonic()
        host = PeerHost(side, tag)
        host.run_scale(12800)
        wait_until(lambda: said(where + " conectada") >= 2, "the scale connected again", RECONNECT_BOUND_S + 10)
        reconnected = time.monotonic() - back
        got.append(box(boxes[3]))
        warnings = [line for line in station.output().splitlines() if "Advertência" in line and where in line]
    finally:
        if station:
            station.stop()
        host.remove()
        side.remove()
        reader.close()
        sink.close()
    ok_inv, inv = check_invariants(tools, db)
    want = [weighed(boxes[0], 12500), None, None, weighed(boxes[3], 12800)]
    as_expected = all(refused_unweighed(e, p) if w is None else e == w for e, p, w in zip(got, boxes, want))
    ok = (as_expected and ok_inv and len(warnings) == 1 and detected < DETECT_BOUND_S
          and reconnected < RECONNECT_BOUND_S and not offsite)
    story = (f"scale host gone without a word: noticed in {detected:.1f} s, one warning, boxes meanwhile refused "
             f"(ERROR_0002) with their event rows; new host at the same address: connected in {reconnected:.1f} s, "
             f"next box weighed" if ok else f"{got} detected={detected:.1f}s reconnected={reconnected:.1f}s "
             f"warnings={warnings} routed off this machine={offsite}")
    return ok, story, inv


def namespaces_allowed():
    if os.geteuid() != 0:
        return "not root"
    if not shutil.which("ip"):
        return "no `ip` (iproute2)"
    probe = f"kordo-vanish-probe{os.getpid()}"
    r = ip("netns", "add", probe, check=False)
    if r.returncode != 0:
        return "`ip netns add` refused: " + r.stderr.strip()
    ip("netns", "del", probe, check=False)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin")
    ap.add_argument("--peer-scale", nargs=2, type=int, metavar=("PORT", "GRAMS"), help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.peer_scale:
        peer_scale(*a.peer_scale)
        return 0
    why_not = namespaces_allowed()
    if why_not:
        print(f"vanish: skipped: network namespaces not allowed here ({why_not})")
        return 0
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-vanish.")
    tag = str(os.getpid() % 100000)
    print("== TCP scale's host vanishes and comes back at the same address", flush=True)
    try:
        ok, story, inv = scale_vanishes(tools, folder, tag, 20 + os.getpid() % 200)
    except Exception as e:  # a run that breaks is a failure, with its reason
        ok, story, inv = False, f"{type(e).__name__}: {e}"[:400], "-"
    print(f"   {'handled' if ok else 'NOT HANDLED'}: {story} ({inv})", flush=True)
    shutil.rmtree(folder, ignore_errors=True)
    print(f"vanish: {int(ok)} passed, {int(not ok)} failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
