#!/usr/bin/env python3
"""A peer host that vanishes without closing, run black-box against the built
station: a host of this script's own (a network namespace behind a veth pair
and a bridge) runs a TCP scale, weighed on by the reader-and-scale line, and
an Aplipack conveyor server, to which the Aplipack line connects. The host's
link is taken down and the host deleted, so no FIN or RST ever reaches the
stations; then a new host comes up at the same address. Each station must
notice within 30 s and say so once, refuse the scale boxes meanwhile with
their event rows, connect again by itself and go on: the next box weighed,
the next Aplipack box recorded.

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
from faults import SERIAL_FIRST, SERIAL_LINE, SERIAL_TEMPLATE, reading, wait_until, weighed  # noqa: E402
from peers import (Database, PrinterSink, Station, Tools, add_pre_labels, check_invariants, count,  # noqa: E402
                   keep_order_open, point_printer)
from scales import WINDOW_MS, PtyDevice, boxes_as_expected, events  # noqa: E402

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
        ip("route", "replace", "unreachable", self.subnet, "metric", "4000")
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
        self.peers = []
        ip("netns", "add", self.ns)
        ip("link", "add", self.outer, "type", "veth", "peer", "name", self.inner)
        ip("link", "set", self.inner, "netns", self.ns)
        ip("link", "set", self.outer, "master", side.bridge)
        ip("link", "set", self.outer, "up")
        ip("-n", self.ns, "addr", "add", self.address + "/24", "dev", self.inner)
        ip("-n", self.ns, "link", "set", self.inner, "up")
        ip("-n", self.ns, "link", "set", "lo", "up")

    def run(self, kind, port, *args):
        """Starts a peer of this script inside the host; returns once it listens."""
        self.peers.append(subprocess.Popen(["ip", "netns", "exec", self.ns, sys.executable, os.path.abspath(__file__),
                                            "--peer", kind, str(port), *map(str, args)]))

        def listening():
            try:
                socket.create_connection((self.address, port), timeout=1).close()
                return True
            except OSError:
                return False
        wait_until(listening, f"{kind} peer on {self.address}:{port}", 10)

    def vanish(self):
        """Cable pulled, then the host gone with all its kernel state: nothing is said to the station."""
        ip("-n", self.ns, "link", "set", self.inner, "down")
        self._kill_peers()
        # The pair goes now: the namespace itself lingers unseen while the
        # killed peers' sockets still hold it.
        ip("link", "del", self.outer)
        ip("netns", "del", self.ns)

    def remove(self):
        self._kill_peers()
        ip("link", "del", self.outer, check=False)
        ip("netns", "del", self.ns, check=False)

    def _kill_peers(self):
        for peer in self.peers:
            if peer.poll() is None:
                peer.kill()
                peer.wait()


def serve_each(port, talk):
    """Runs talk(connection) on its own thread for every client of port, for ever."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("0.0.0.0", port))
    server.listen(8)

    def guarded(conn):
        with conn:
            try:
                talk(conn)
            except OSError:
                pass

    while True:
        conn, _ = server.accept()
        threading.Thread(target=guarded, args=(conn,), daemon=True).start()


def peer_scale(port, grams):
    """A TCP scale: every 100 ms, STX and ten characters with the weight in positions 2 to 7."""
    frame = b"\x02" + f" {int(grams):06d} kg".encode()

    def talk(conn):
        while True:
            conn.sendall(frame)
            time.sleep(0.1)
    serve_each(port, talk)


def peer_aplipack(port, *frames):
    """An Aplipack server: its box frames to each station that connects, then
    the connection held open and quiet, as between boxes."""
    def talk(conn):
        for f in frames:
            time.sleep(0.3)
            conn.sendall(f.encode("cp1252"))
        while conn.recv(1024):
            pass
    serve_each(port, talk)


PEERS = {"scale": peer_scale, "aplipack": peer_aplipack}


def aplipack_frame(id_alfa, product, kg):
    """Pre-label id, product, pieces and weight as that conveyor sends them."""
    return f"01{id_alfa:>7} {product:06d}004 {kg:05.2f}"


class ScaleLine:
    """The reader-and-scale line weighing on the host's TCP scale; the reader is a pseudo-terminal of ours."""

    boxes = list(range(SERIAL_FIRST, SERIAL_FIRST + 4))

    def __init__(self, tools, folder, address):
        self.tools = tools
        self.db = Database("sqlite", folder, name="vanish_scale")
        tools.init(self.db.url)
        add_pre_labels(tools, self.db, SERIAL_LINE, SERIAL_FIRST, len(self.boxes), template=SERIAL_TEMPLATE)
        keep_order_open(tools, self.db, len(self.boxes), template=SERIAL_TEMPLATE)
        tools.query(self.db.url, "UPDATE kordo_pcp.linha_producao SET timeout_pesagem = :ms WHERE id_linha_producao = :l",
                    ms=WINDOW_MS, l=SERIAL_LINE)
        tools.query(self.db.url, "UPDATE kordo_pcp.parametro_balanca_item SET padrao = DECODE(id_parametro_balanca_item, "
                                 f"2, 1, 0), ip = '{address}', ip_porta = {SCALE_PORT} WHERE id_parametro_balanca = 1")
        self.sink = PrinterSink()
        self.sink.start()
        point_printer(tools, self.db, self.sink.port)
        self.reader = PtyDevice(os.path.join(folder, "vanish-leitor"))
        self.where = f'Balança "{address}:{SCALE_PORT}"'
        self.station = None

    def start(self):
        self.station = Station(self.tools, self.db, SERIAL_LINE, None, args=("--monitor",),
                               env_extra={"KORDO_PORTAS": f"COM2={self.reader.link}"})

    def said(self, text):
        return self.station.output().count(text)

    def box(self, pre_label):
        windows = self.said("status: Lendo Peso...")
        self.reader.write(reading(pre_label).encode())
        wait_until(lambda: self.said("status: Lendo Peso...") > windows, f"weighing window of {pre_label}")
        return wait_until(lambda: events(self.tools, self.db, pre_label), f"event of pre-label {pre_label}")[0]

    def warnings(self):
        return [line for line in self.station.output().splitlines() if "Advertência" in line and self.where in line]

    def close(self):
        if self.station:
            self.station.stop()
        self.reader.close()
        self.sink.close()


class AplipackLine:
    """The demo plant's Aplipack line, its conveyor server on the host."""

    LINE = 1
    PORT = 9101
    LOST = "status: Conexão com a esteira Aplipack perdida - reconectando..."
    WAITING = "status: ERP Disponível - Aguardando Retorno Server Aplipack..."

    def __init__(self, tools, folder, address):
        self.tools = tools
        self.db = Database("sqlite", folder, name="vanish_aplipack")
        tools.init(self.db.url)
        tools.query(self.db.url, f"UPDATE kordo_pcp.linha_producao SET host_automatizacao = '{address}', "
                                 f"port_automatizacao = {self.PORT} WHERE id_linha_producao = {self.LINE}")
        self.sink = PrinterSink()
        self.sink.start()
        point_printer(tools, self.db, self.sink.port)
        self.station = None

    def start(self):
        self.station = Station(self.tools, self.db, self.LINE, None, args=("--monitor",))

    def said(self, text):
        return self.station.output().count(text)

    def recorded(self, pre_label):
        return count(self.tools, self.db, "SELECT COUNT(*) n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = "
                                          f"{int(pre_label)}")

    def close(self):
        if self.station:
            self.station.stop()
        self.sink.close()


APLIPACK_BOXES = [(100001, aplipack_frame("A100001", 1001, 12.5)), (100003, aplipack_frame("A100003", 1001, 12.5))]


def host_vanishes(tools, folder, tag, subnet):
    side = StationSide(tag, subnet)
    scale = ScaleLine(tools, folder, side.address)
    aplipack = AplipackLine(tools, folder, side.address)
    boxes = scale.boxes
    host = None

    def bring_up(grams, aplipack_box):
        h = PeerHost(side, tag)
        h.run("scale", SCALE_PORT, grams)
        h.run("aplipack", AplipackLine.PORT, aplipack_box[1])
        return h

    try:
        host = bring_up(12500, APLIPACK_BOXES[0])
        scale.start()
        aplipack.start()
        wait_until(lambda: scale.said(scale.where + " conectada"), "the scale connected")
        got = [scale.box(boxes[0])]
        wait_until(lambda: aplipack.recorded(APLIPACK_BOXES[0][0]), "the first Aplipack box recorded")
        host.vanish()
        gone = time.monotonic()
        got.append(scale.box(boxes[1]))  # the station does not know yet
        wait_until(lambda: scale.said(scale.where + " desconectada"), "the vanished scale noticed", DETECT_BOUND_S + 10)
        wait_until(lambda: aplipack.said(AplipackLine.LOST), "the vanished Aplipack noticed", DETECT_BOUND_S + 10)
        detected = time.monotonic() - gone
        got.append(scale.box(boxes[2]))  # it knows: refused at once
        offsite = not side.stays_here()
        back = time.monotonic()
        host = bring_up(12800, APLIPACK_BOXES[1])
        wait_until(lambda: scale.said(scale.where + " conectada") >= 2, "the scale connected again",
                   RECONNECT_BOUND_S + 10)
        wait_until(lambda: aplipack.recorded(APLIPACK_BOXES[1][0]), "the next Aplipack box recorded",
                   RECONNECT_BOUND_S + 10)
        reconnected = time.monotonic() - back
        got.append(scale.box(boxes[3]))
        warnings = scale.warnings()
        lost = aplipack.said(AplipackLine.LOST)
    finally:
        scale.close()
        aplipack.close()
        if host:
            host.remove()
        side.remove()
    ok_scale, inv_scale = check_invariants(tools, scale.db)
    ok_aplipack, inv_aplipack = check_invariants(tools, aplipack.db)
    want = [weighed(boxes[0], 12500), None, None, weighed(boxes[3], 12800)]
    recorded = [aplipack.recorded(p) for p, _ in APLIPACK_BOXES]
    ok = (boxes_as_expected(got, boxes, want) and ok_scale and ok_aplipack and len(warnings) == 1 and lost == 1 and recorded == [1, 1]
          and detected < DETECT_BOUND_S and reconnected < RECONNECT_BOUND_S and not offsite)
    story = (f"host gone without a word: both links noticed within {detected:.1f} s, one warning each (scale: "
             f"{warnings[0].split('::. ', 1)[-1]!r}; Aplipack: status line), scale boxes meanwhile refused (ERROR_0002) "
             f"with their event rows; new host at the same address: both connected again within {reconnected:.1f} s, "
             f"next scale box weighed, next Aplipack box recorded" if ok else
             f"{got} aplipack recorded={recorded} lost={lost} detected={detected:.1f}s reconnected={reconnected:.1f}s "
             f"warnings={warnings} routed off this machine={offsite}")
    return ok, story, f"scale line {inv_scale}, Aplipack line {inv_aplipack}"


def namespaces_allowed():
    if os.geteuid() != 0:
        return "not root"
    if not shutil.which("ip"):
        return "no `ip` (iproute2)"
    probe = f"kvprobe{os.getpid() % 100000}"
    r = ip("netns", "add", probe, check=False)
    if r.returncode != 0:
        return "`ip netns add` refused: " + r.stderr.strip()
    ip("netns", "del", probe, check=False)
    r = ip("link", "add", probe, "type", "veth", "peer", "name", probe + "p", check=False)
    if r.returncode != 0:
        return "no veth pairs: " + r.stderr.strip()
    ip("link", "del", probe, check=False)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin")
    ap.add_argument("--peer", nargs="+", help=argparse.SUPPRESS)  # KIND PORT ARGS...: a peer inside the host
    a = ap.parse_args()
    if a.peer:
        PEERS[a.peer[0]](int(a.peer[1]), *a.peer[2:])
        return 0
    why_not = namespaces_allowed()
    if why_not:
        print(f"vanish: skipped: network namespaces not allowed here ({why_not})")
        return 0
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-vanish.")
    tag = str(os.getpid() % 100000)
    print("== the host of a TCP scale and an Aplipack server vanishes and comes back at the same address", flush=True)
    try:
        ok, story, inv = host_vanishes(tools, folder, tag, 20 + os.getpid() % 200)
    except Exception as e:  # a run that breaks is a failure, with its reason
        ok, story, inv = False, f"{type(e).__name__}: {e}"[:400], "-"
    print(f"   {'handled' if ok else 'NOT HANDLED'}: {story} ({inv})", flush=True)
    shutil.rmtree(folder, ignore_errors=True)
    print(f"vanish: {int(ok)} passed, {int(not ok)} failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
