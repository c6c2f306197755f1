#pragma once

class QAbstractSocket;

namespace devices {

// How soon a TCP peer that vanished without closing (its host rebooted, a
// cable pulled, a switch dead) is given up: keep-alive probes after
// `ociosoS` seconds without a byte from it, `sondas` probes `intervaloS`
// apart, and sent data left unacknowledged for `semRespostaS` (which also
// ends the probing once a probe is out). The defaults give such a peer up
// within 25 s of its last byte.
struct TemposConexaoViva {
    int ociosoS = 10;
    int intervaloS = 3;
    int sondas = 3;
    int semRespostaS = 20;
};
// Process-wide; tests shorten them.
TemposConexaoViva temposConexaoViva();
void definirTemposConexaoViva(const TemposConexaoViva& t);

// Applies those times to a connected socket, so a vanished peer ends in the
// socket's error and disconnect like any dropped connection. Every TCP link
// the station holds open calls it once connected.
void ManterConexaoViva(QAbstractSocket& socket);

} // namespace devices
