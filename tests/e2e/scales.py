#!/usr/bin/env python3
"""Scales of three habits, run black-box against the built station on the
demo plant's reader-and-scale line: a scale that streams its weight, one that
streams and then falls silent with a box still on it, and one that sends a
single frame when a box settles (before or after its pre-label is read). The
scale and the reader are pseudo-terminals of this script, speaking the demo
scale's frame (STX, six digits with three decimals, ETX); nothing is shared
with the station. Each box must take the weight of its own weighing, never
the previous box's, or be refused with ERROR_0002 and its event row.

  tests/e2e/scales.py --bin build/bin
"""
import argparse
import csv
import io
import os
import shutil
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import (SERIAL_FIRST, SERIAL_LINE, SERIAL_TEMPLATE, refused_unweighed, reading, wait_until,  # noqa: E402
                    weighed)
from peers import (Database, PrinterSink, Station, Tools, add_pre_labels, check_invariants,  # noqa: E402
                   keep_order_open, point_printer)

WINDOW_MS = 1000  # the line's weighing window, shortened from the demo's 3 s


class PtyDevice:
    """A serial device: a pseudo-terminal whose far end is linked at `link`."""

    def __init__(self, link):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.link = link
        os.symlink(os.ttyname(self.slave), link)

    def write(self, data):
        os.write(self.master, data)

    def close(self):
        os.remove(self.link)
        os.close(self.master)
        os.close(self.slave)


def events(tools, db, pre_label):
    """(message, string_plc) of each event row of a pre-label, label-printing failures aside."""
    out = tools.query(db.url, "SELECT mensagem_erro, string_plc FROM kordo_pcp.producao_automatica "
                              "WHERE id_pre_etiqueta = :p AND mensagem_erro NOT LIKE 'ERROR_9992%' "
                              "ORDER BY id_producao_automatica", p=pre_label)
    return [tuple(r) for r in list(csv.reader(io.StringIO(out)))[1:]]


def boxes_as_expected(got, boxes, want):
    """Each event as wanted: (message, string_plc), or None for a box refused unweighed."""
    return len(got) == len(want) and all(refused_unweighed(e, p) if w is None else e == w
                                         for e, p, w in zip(got, boxes, want))


def frame(grams):
    return b"\x02" + f"{grams:06d}".encode() + b"\x03"


class Scale(PtyDevice):
    """Streams `grams` every 100 ms while `streaming`; once() sends one frame."""

    def __init__(self, link):
        super().__init__(link)
        self.grams = None
        self.cond = threading.Condition()
        self.stopped = False
        self.thread = threading.Thread(target=self._stream, daemon=True)
        self.thread.start()

    def stream(self, grams):
        with self.cond:
            self.grams = grams
            self.cond.notify()

    def silence(self):
        self.stream(None)

    def once(self, grams):
        self.write(frame(grams))

    def _stream(self):
        with self.cond:
            while not self.stopped:
                if self.grams is None:
                    self.cond.wait()
                    continue
                self.write(frame(self.grams))
                self.cond.wait(0.1)

    def close(self):
        with self.cond:
            self.stopped = True
            self.cond.notify()
        self.thread.join()
        super().close()


class Line:
    """The reader-and-scale line on SQLite with this script's scale and reader."""

    def __init__(self, tools, folder, name, boxes, every_frame_stable=False):
        self.tools = tools
        self.db = Database("sqlite", folder, name=name)
        tools.init(self.db.url)
        add_pre_labels(tools, self.db, SERIAL_LINE, SERIAL_FIRST, boxes, template=SERIAL_TEMPLATE)
        keep_order_open(tools, self.db, boxes, template=SERIAL_TEMPLATE)
        tools.query(self.db.url, "UPDATE kordo_pcp.linha_producao SET timeout_pesagem = :ms WHERE id_linha_producao = :l",
                    ms=WINDOW_MS, l=SERIAL_LINE)
        if every_frame_stable:  # a scale that only ever sends settled weights
            tools.query(self.db.url, "UPDATE kordo_pcp.parametro_balanca_item SET protocolo_captura_peso = 1 "
                                     "WHERE id_parametro_balanca_item = 1")
        self.sink = PrinterSink()
        self.sink.start()
        point_printer(tools, self.db, self.sink.port)
        self.scale = Scale(os.path.join(folder, name + "-balanca"))
        self.reader = PtyDevice(os.path.join(folder, name + "-leitor"))
        self.station = Station(tools, self.db, SERIAL_LINE, None, args=("--monitor",),
                               env_extra={"KORDO_PORTAS": f"COM1={self.scale.link};COM2={self.reader.link}"})
        self.wait_said("Aguardando leitura do leitor serial")

    def said(self, text):
        return self.station.output().count(text)

    def wait_said(self, text, times=1, timeout=30):
        wait_until(lambda: self.said(text) >= times, f"{text!r} ({times}x) from the station", timeout)

    def scan(self, pre_label):
        """Reads a pre-label; returns once its weighing window is open."""
        windows = self.said("status: Lendo Peso...")
        self.reader.write(reading(pre_label).encode())
        self.wait_said("status: Lendo Peso...", windows + 1)

    def box(self, pre_label):
        """Reads a pre-label; the (message, string_plc) of its event."""
        self.scan(pre_label)
        return self.event(pre_label)

    def event(self, pre_label):
        rows = wait_until(lambda: self.events(pre_label), f"event of pre-label {pre_label}")
        return rows[0]

    def events(self, pre_label):
        return events(self.tools, self.db, pre_label)

    def close(self):
        self.station.stop()
        self.scale.close()
        self.reader.close()
        self.sink.close()


def settle():
    """Long enough for a streaming scale to repeat a weight into stability."""
    time.sleep(0.5)


def streaming_then_silent(tools, folder):
    boxes = list(range(SERIAL_FIRST, SERIAL_FIRST + 4))
    line = Line(tools, folder, "scales_streaming", len(boxes))
    try:
        line.scale.stream(12500)
        settle()
        got = [line.box(boxes[0])]
        line.scale.stream(0)  # the box taken off, the next one put on
        settle()
        line.scale.stream(12800)
        settle()
        got.append(line.box(boxes[1]))
        line.scale.silence()  # with that box still on it
        time.sleep(0.3)
        got.append(line.box(boxes[2]))
        line.scale.stream(12900)
        settle()
        got.append(line.box(boxes[3]))
    finally:
        line.close()
    want = [weighed(boxes[0], 12500), weighed(boxes[1], 12800), None, weighed(boxes[3], 12900)]
    return line, boxes, got, want, ("streams: each box its own weight; silent with a box on it: the next box "
                                    "refused (ERROR_0002, its own reading, no weight lent); streams again: weighed")


def print_on_stable(tools, folder):
    boxes = list(range(SERIAL_FIRST, SERIAL_FIRST + 4))
    line = Line(tools, folder, "scales_print", len(boxes))
    try:
        line.scale.once(11900)  # settled before its pre-label is read
        time.sleep(0.2)
        got = [line.box(boxes[0])]
        line.scale.once(12200)
        time.sleep(0.2)
        got.append(line.box(boxes[1]))
        got.append(line.box(boxes[2]))  # nothing settled: no frame at all
        line.scan(boxes[3])
        line.scale.once(12600)  # settles inside the window
        got.append(line.event(boxes[3]))
        frames = line.said("Peso lido:")
    finally:
        line.close()
    want = [weighed(boxes[0], 11900), weighed(boxes[1], 12200), None, weighed(boxes[3], 12600)]
    return line, boxes, got, want, (f"one frame per settled box, before or inside the window: each weighed once "
                                    f"({frames} weights read); a box with no frame refused (ERROR_0002)")


def equal_boxes(tools, folder):
    boxes = list(range(SERIAL_FIRST, SERIAL_FIRST + 2))
    line = Line(tools, folder, "scales_equal", len(boxes), every_frame_stable=True)
    try:
        line.scale.once(12500)
        time.sleep(0.2)
        got = [line.box(boxes[0])]
        line.scale.once(12500)
        time.sleep(0.2)
        got.append(line.box(boxes[1]))
    finally:
        line.close()
    return line, boxes, got, [weighed(boxes[0], 12500), None], (
        "print-on-stable, never zero, two boxes of exactly one weight: the second refused (safe side)")


RUNS = {
    "streaming scale, then silent with a box on it": streaming_then_silent,
    "print-on-stable scale": print_on_stable,
    "print-on-stable scale, two equal boxes": equal_boxes,
}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    a = ap.parse_args()
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-scales.")
    failed = 0
    for name, run in RUNS.items():
        print(f"== {name}", flush=True)
        try:
            line, boxes, got, want, story = run(tools, folder)
            ok_inv, inv = check_invariants(tools, line.db)
            ok = boxes_as_expected(got, boxes, want) and ok_inv
            print(f"   {'ok' if ok else 'FAILED'}: {story if ok else got} ({inv})", flush=True)
        except Exception as e:  # a run that breaks is a failure, with its reason
            ok = False
            print(f"   FAILED: {type(e).__name__}: {e}"[:400], flush=True)
        failed += not ok
    shutil.rmtree(folder, ignore_errors=True)
    print(f"scales: {len(RUNS) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
