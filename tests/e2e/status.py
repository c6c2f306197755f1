#!/usr/bin/env python3
"""The status endpoint, black-box: kordo-station on the demo plant's Torfresma
line with --http, a conveyor and a printer sink written here; /metrics is read
with a parser of its own (the Prometheus text format, a few lines) and its
counters are held against the run's event rows, /status against /metrics;
bad requests get 4xx; the page / is shot in headless Chromium (skipped with a
message when Chromium is missing). Then the station's screen (kordo-host) with
the workstation setting KORDO_HTTP serves the same, and on the reader-and-scale
line (kordo-linesim's scale and reader) the links' states follow the devices.

  tests/e2e/status.py --bin build/bin [--out DIR]
"""
import argparse
import csv
import io
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from peers import (FIRST_PRE_LABEL, TEMPLATE_LINE, Database, Station, Tools, box_string, count,  # noqa: E402
                   free_port, torfresma_plant)

GOOD = 6
ACCEPTED = "Gerado Lote Entrada"

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})?[ \t]+(\S+)(?:[ \t]+-?\d+)?$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)"(,|$)')


def parse_exposition(text):
    """{family: type}, [(name, {label: value}, float)]; raises on any line
    outside the text format, a sample before its family's TYPE, or a family
    declared twice."""
    types, samples = {}, []
    for line in text.splitlines():
        if not line.strip():
            continue
        if line.startswith("#"):
            parts = line.split(None, 3)
            if len(parts) >= 4 and parts[1] == "TYPE":
                if parts[2] in types or parts[3] not in ("counter", "gauge", "histogram", "summary", "untyped"):
                    raise ValueError("bad TYPE line: " + line)
                types[parts[2]] = parts[3]
            continue
        m = SAMPLE.match(line)
        if not m:
            raise ValueError("not a sample: " + line)
        name, label_text, value = m.groups()
        labels, pos = {}, 0
        while label_text and pos < len(label_text):
            lm = LABEL.match(label_text, pos)
            if not lm:
                raise ValueError("bad labels: " + line)
            labels[lm.group(1)] = lm.group(2)
            pos = lm.end()
        family = name if name in types else re.sub(r"_(bucket|sum|count)$", "", name)
        if family not in types:
            raise ValueError("sample without TYPE: " + line)
        samples.append((name, labels, float(value)))
    return types, samples


def value(samples, name, **labels):
    found = [v for n, ls, v in samples if n == name and all(ls.get(k) == str(x) for k, x in labels.items())]
    return found[0] if len(found) == 1 else None


def outcome_code(message):
    if message == ACCEPTED:
        return "0"
    m = re.match(r"ERROR_(\d{4})", message or "")
    return str(int(m.group(1))) if m else "nenhum"


def event_counts(tools, db, after_id):
    out = tools.query(db.url, "SELECT NVL(id_linha_producao, 0) linha, mensagem_erro FROM kordo_pcp.producao_automatica "
                              "WHERE id_producao_automatica > :depois", depois=after_id)
    counts = {}
    for row in list(csv.reader(io.StringIO(out)))[1:]:
        key = (str(int(float(row[0].replace(",", ".")))), outcome_code(row[1]))
        counts[key] = counts.get(key, 0) + 1
    return counts


def http(url, method="GET", body=None):
    req = urllib.request.Request(url, method=method, data=body)
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, r.headers.get("Content-Type", ""), r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("Content-Type", ""), ""


def send(sock, text):
    sock.settimeout(20)
    sock.sendall(text.encode("cp1252"))
    return sock.recv(4096).decode("cp1252", "replace")


def wait_for_url(st, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        m = re.search(r"status em (http://\S+)", st.output())
        if m:
            return m.group(1)
        if st.proc.poll() is not None:
            break
        time.sleep(0.05)
    raise RuntimeError("the station did not say where its status is:\n" + st.output())


def screenshot(url, png):
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        return "skipped: chromium is not installed"
    profile = tempfile.mkdtemp(prefix="kordo-chromium.")
    try:
        subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        f"--user-data-dir={profile}", "--hide-scrollbars", "--window-size=1100,760",
                        f"--screenshot={png}", url], capture_output=True, timeout=60)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if not os.path.exists(png) or os.path.getsize(png) < 5000:
        raise RuntimeError("chromium made no screenshot of " + url)
    return png


def check_headless(tools, db, port, sink, out, failures):
    last_event = count(tools, db, "SELECT NVL(MAX(id_producao_automatica), 0) n FROM kordo_pcp.producao_automatica")
    st = Station(tools, db, TEMPLATE_LINE, port, args=["--http", "127.0.0.1:0"])
    try:
        base = wait_for_url(st)
        sock = st.connect()
        replies = [send(sock, box_string(FIRST_PRE_LABEL + i)) for i in range(GOOD)]
        replies.append(send(sock, box_string(FIRST_PRE_LABEL)))    # already recorded
        replies.append(send(sock, box_string(9_999_999)))          # no such pre-label
        replies.append(send(sock, "ERRO3"))                        # the conveyor's own error
        if [r[:3] for r in replies] != ["200"] * GOOD + ["400"] * 3:
            failures.append(f"replies {replies}")
        if not sink.wait_for(GOOD):
            failures.append(f"{sink.labels} of {GOOD} labels")

        status, ctype, text = http(base + "metrics")
        if status != 200 or not ctype.startswith("text/plain; version=0.0.4"):
            failures.append(f"/metrics answered {status} {ctype}")
        with open(os.path.join(out, "metrics.txt"), "w") as f:
            f.write(text)
        types, samples = parse_exposition(text)

        rows = event_counts(tools, db, last_event)
        scraped = {(ls["linha"], ls["codigo"]): int(v) for n, ls, v in samples if n == "kordo_caixas_total"}
        if types.get("kordo_caixas_total") != "counter" or scraped != rows:
            failures.append(f"kordo_caixas_total {scraped} but the event rows say {rows}")
        if rows.get((str(TEMPLATE_LINE), "0")) != GOOD or sum(rows.values()) != GOOD + 3:
            failures.append(f"event rows {rows}")

        buckets = sorted(((float(ls["le"]), v) for n, ls, v in samples if n == "kordo_resposta_segundos_bucket"))
        answered = len(replies)
        if (types.get("kordo_resposta_segundos") != "histogram" or any(b[1] > c[1] for b, c in zip(buckets, buckets[1:]))
                or buckets[-1] != (math.inf, answered) or value(samples, "kordo_resposta_segundos_count") != answered
                or not 0 < value(samples, "kordo_resposta_segundos_sum") < answered * 5):
            failures.append(f"reply histogram {buckets} sum {value(samples, 'kordo_resposta_segundos_sum')}")
        checks = {
            "boxes per minute": (value(samples, "kordo_caixas_por_minuto"), answered),
            # the sink also gets the error pre-labels of the refused boxes, which this counter leaves out
            "labels printed": (value(samples, "kordo_etiquetas_total", resultado="impressa"), GOOD),
            "labels failed": (value(samples, "kordo_etiquetas_total", resultado="falha"), 0),
            "conveyor link": (value(samples, "kordo_ligacao_ativa", ligacao="esteira"), 1),
            "printer link": (value(samples, "kordo_ligacao_ativa", ligacao="impressora"), 1),
            "run state": (value(samples, "kordo_execucao_estado", estado="em_execucao"), 1),
            "restarts": (value(samples, "kordo_execucao_reinicios_total"), 0),
            "database up": (value(samples, "kordo_banco_disponivel"), 1),
            "current order": (value(samples, "kordo_ordem_atual", linha=TEMPLATE_LINE),
                              count(tools, db, "SELECT id_tabela_pcp n FROM kordo_pcp.lote_entrada WHERE id_pre_etiqueta = "
                                               f"{FIRST_PRE_LABEL + GOOD - 1}")),
        }
        lot = tools.query(db.url, "SELECT ls.sequencia_lote n FROM kordo_pcp.pre_etiqueta pe JOIN kordo_pcp.lote_separacao ls "
                                  "ON ls.id_lote_separacao = pe.id_lote_separacao WHERE pe.id_pre_etiqueta = :p",
                          p=FIRST_PRE_LABEL + GOOD - 1).splitlines()[1:]
        checks["separation lot"] = (value(samples, "kordo_lote_separacao_atual", linha=TEMPLATE_LINE),
                                    float(lot[0].replace(",", ".")) if lot else None)
        for what, (got, expected) in checks.items():
            if got != expected:
                failures.append(f"{what}: scraped {got}, expected {expected}")
        rtt = value(samples, "kordo_banco_ida_volta_segundos")
        if rtt is None or not 0 < rtt < 5:
            failures.append(f"database round trip {rtt}")

        status, ctype, body = http(base + "status")
        j = json.loads(body) if status == 200 else {}
        if (ctype != "application/json" or sum(e["caixas"] for e in j.get("eventos", [])) != sum(rows.values())
                or j["resposta"]["caixas"] != answered or j["ligacoes"]["esteira"]["ativa"] is not True):
            failures.append(f"/status {status} {ctype} {body[:200]}")
        for method, path, want in (("POST", "metrics", 405), ("GET", "nada", 404)):
            got = http(base + path, method, b"x" if method == "POST" else None)[0]
            if got != want:
                failures.append(f"{method} /{path} answered {got}, expected {want}")
        with socket.create_connection(("127.0.0.1", int(base.rsplit(":", 1)[1].strip("/")))) as s:
            s.sendall(b"GET / HTTP/1.1\r\nX: " + b"a" * 20000 + b"\r\n\r\n")
            s.settimeout(10)
            first = s.recv(200)
        if not first.startswith(b"HTTP/1.1 413"):
            failures.append(f"an oversized request got {first[:40]!r}")

        shot = screenshot(base, os.path.join(out, "status.png"))
        print(f"headless: {answered} boxes, /metrics parsed ({len(samples)} samples) and equal to the event rows {rows}; "
              f"page: {shot}")
    finally:
        st.stop()
    if st.proc.returncode != 0:
        failures.append(f"the station ended with {st.proc.returncode}:\n{st.output()[-2000:]}")


def check_screen(tools, db, port, failures):
    http_port = free_port()
    screen = Station(tools, db, TEMPLATE_LINE, port, screen=True, env_extra={"KORDO_HTTP": f"127.0.0.1:{http_port}"})
    try:
        reply = send(screen.connect(), box_string(FIRST_PRE_LABEL + GOOD))
        _, samples = parse_exposition(http(f"http://127.0.0.1:{http_port}/metrics")[2])
        got = value(samples, "kordo_caixas_total", linha=TEMPLATE_LINE, codigo=0)
        if not reply.startswith("200") or got != 1:
            failures.append(f"screen with KORDO_HTTP: reply {reply!r}, scraped {got} recorded boxes")
        else:
            print("screen: KORDO_HTTP serves /metrics; 1 box recorded and counted")
    finally:
        screen.proc.send_signal(signal.SIGTERM)
        try:
            screen.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            screen.proc.kill()
            failures.append("the screen did not close on SIGTERM")


def check_serial_links(tools, folder, failures):
    """The reader-and-scale line: a scale that is there, a reader that is not
    yet; the scale unplugged, then back at the same link: each state and the
    reconnection in /metrics."""
    db = Database("sqlite", folder, name="links")
    tools.init(db.url)
    scale_link, reader_link = os.path.join(folder, "balanca"), os.path.join(folder, "leitor")

    def sim(role, link):
        proc = subprocess.Popen([tools.path("kordo-linesim"), role, "--pty", link, "--peso", "12,5"] if role == "scale" else
                                [tools.path("kordo-linesim"), role, "--pty", link, "--intervalo", "600000"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not os.path.islink(link) and time.monotonic() < end:
            time.sleep(0.05)
        return proc

    def links_until(base, wanted, what):
        end, seen = time.monotonic() + 15, None
        while time.monotonic() < end:
            _, samples = parse_exposition(http(base + "metrics")[2])
            seen = {(n, ls["ligacao"]): v for n, ls, v in samples if n.startswith("kordo_ligacao_") and "desde" not in n}
            if all(seen.get(k) == v for k, v in wanted.items()):
                return
            time.sleep(0.2)
        failures.append(f"{what}: links {seen}, expected {wanted}")

    scale = sim("scale", scale_link)
    st = Station(tools, db, 5, None, args=["--http", "127.0.0.1:0"],
                 env_extra={"KORDO_PORTAS": f"COM1={scale_link};COM2={reader_link}"})
    reader = None
    try:
        base = wait_for_url(st)
        active = "kordo_ligacao_ativa"
        links_until(base, {(active, "balanca"): 1, (active, "leitor"): 0}, "scale there, reader not yet")
        reader = sim("reader", reader_link)
        links_until(base, {(active, "leitor"): 1, ("kordo_ligacao_reconexoes_total", "leitor"): 0}, "reader plugged in")
        scale.kill()
        scale.wait()
        if os.path.islink(scale_link):
            os.remove(scale_link)
        links_until(base, {(active, "balanca"): 0}, "scale unplugged")
        scale = sim("scale", scale_link)
        links_until(base, {(active, "balanca"): 1, ("kordo_ligacao_reconexoes_total", "balanca"): 1}, "scale back")
        print("serial links: scale and reader states, the scale's unplugging and its reconnection in /metrics")
    finally:
        st.stop()
        for p in (scale, reader):
            if p and p.poll() is None:
                p.terminate()
                p.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", help="keep the scrape and the page's screenshot here")
    a = ap.parse_args()
    tools = Tools(a.bin)
    folder = tempfile.mkdtemp(prefix="kordo-status.")
    out = a.out or folder
    os.makedirs(out, exist_ok=True)
    failures = []
    try:
        db, port, sink = torfresma_plant(tools, folder, GOOD + 1)
        check_headless(tools, db, port, sink, out, failures)
        check_screen(tools, db, port, failures)
        check_serial_links(tools, folder, failures)
    finally:
        if not a.out:
            shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    print("status endpoint: " + ("ok" if not failures else f"{len(failures)} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
