// Feeds arbitrary bytes to everything that parses what comes from outside the
// station: scale frames (serial and network layouts), reader packets, conveyor
// frames, the box string, numbers, and the statement lexer. Expected refusals
// are exceptions of the documented kinds; anything else is a finding.
#include "db/DbError.h"
#include "db/OracleFormat.h"
#include "db/SqlTranslator.h"
#include "devices/Balanca.h"
#include "devices/SeparadorPacotes.h"
#include "station/box/StringCaixa.h"
#include "station/links/Cp1252.h"
#include "station/links/TextoEsteira.h"

#include <cstddef>
#include <cstdint>

namespace {

devices::TBalanca balanca(bool rede)
{
    devices::TBalanca b;
    devices::TBalanca::Configuracao c;
    c.FPosicaoCaracterEstabilizacao = 1;
    c.FCaracterPesoEstavel = QStringLiteral("S");
    c.FPosicaoInicioPeso = 2;
    c.FTamanhoPeso = 6;
    c.FCasasDecimaisPeso = 3;
    c.FUtilizaEstabilizacaoBalanca = 1;
    c.FQuantidadeVerificacoesPeso = 2;
    if (rede) { c.FCaracterInicioString = 2; c.FTamanhoBuffer = 10; }
    b.configurar(c);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString texto = station::links::deCp1252(bytes);
    const QString utf8 = QString::fromUtf8(bytes);

    devices::TBalanca serial = balanca(false);
    serial.processarString(texto);
    devices::TBalanca rede = balanca(true);
    for (int i = 0; i < 3; ++i) rede.processarString(rede.geraStringLeitura(texto));

    devices::SeparadorPacotes pacotes;
    pacotes.definir(QStringLiteral("\x02"), QStringLiteral("\r"));
    pacotes.receber(texto);
    devices::SeparadorPacotes semMarcas;
    semMarcas.receber(texto);
    semMarcas.descarregarOcioso();

    const station::StringCaixa caixa{texto};
    try { station::codigoProdutoDaParte(caixa.parteProduto()); } catch (const station::FalhaGeral&) {}
    station::numeroPreEtiqueta(caixa.partePreEtiqueta());
    station::pecasDaParte(caixa.partePecas());
    station::pesoKgDaParte(caixa.partePeso());

    try {
        station::links::montarCaixaAplipack(texto.trimmed(), [](const QString&, QString& n) { n = QStringLiteral("1"); return 0; });
    } catch (const station::links::FrameInvalido&) {}
    db::parseNumber(utf8);

    try {
        db::translateSql(utf8, db::Dialect::SQLite);
        db::translateSql(utf8, db::Dialect::PostgreSQL);
    } catch (const db::DatabaseError&) {}
    return 0;
}
