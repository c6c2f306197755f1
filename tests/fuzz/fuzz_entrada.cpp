// Feeds arbitrary bytes to everything that parses what comes from outside the
// station: scale frames (serial and network layouts), reader packets, conveyor
// frames and their framing, the box string, numbers, label templates, and the statement lexer with its parameters.
// Expected refusals are exceptions of the documented kinds; anything else, and
// a result that breaks what its parser promises, is a finding.
#include "db/DbError.h"
#include "base/NumeroDecimal.h"
#include "db/SqlTranslator.h"
#include "devices/Balanca.h"
#include "devices/SeparadorPacotes.h"
#include "labels/ParametrosEtiqueta.h"
#include "station/box/StringCaixa.h"
#include "base/Cp1252.h"
#include "station/links/EnquadradorMensagens.h"
#include "station/links/TextoEsteira.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

void exigir(bool condicao)
{
    if (!condicao) std::abort(); // libFuzzer keeps the input that got here
}

// A number the station writes reads back as itself, to the ten decimals it writes.
void numeroVoltaIgual(const uint8_t* data, size_t size)
{
    if (size < sizeof(double)) return;
    double v;
    std::memcpy(&v, data, sizeof v);
    if (!std::isfinite(v) || std::fabs(v) > 1e15) return;
    const QString escrito = base::formatNumber(v);
    const std::optional<double> lido = base::parseNumber(escrito);
    exigir(lido.has_value() && std::fabs(*lido - v) <= 1e-10 + std::fabs(v) * 1e-15);
    exigir(base::formatNumber(*lido) == escrito);
}

// Each statement is cut at every parameter, and its names are among them.
void parametrosCoerentes(const QString& sql, db::Dialect dialeto)
{
    try {
        const db::TranslatedSql t = db::translateSql(sql, dialeto);
        exigir(t.pieces.size() == t.params.size() + 1);
        for (const QString& nome : db::parameterNames(sql))
            exigir(!nome.isEmpty() && t.params.contains(nome, Qt::CaseInsensitive));
    } catch (const db::DatabaseError&) {}
}

// A template's placeholders take the row's values in one pass: without columns
// the template stays as it is, and a value is printed as it is, whatever it holds.
void etiquetaCoerente(const QString& texto)
{
    const QString modelo = texto.left(texto.size() / 2);
    const QString valor = texto.mid(texto.size() / 2);
    const QStringList coluna{QStringLiteral("C")};
    exigir(labels::SubstituirCampos(modelo, {}, {}) == modelo);
    exigir(labels::SubstituirCampos(QStringLiteral("<<C>>"), coluna, {valor}) == valor);
    const QString saida = labels::SubstituirCampos(modelo, coluna, {valor});
    exigir(saida.size() <= modelo.size() + modelo.count(QStringLiteral("<<")) * valor.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString texto = base::deCp1252(bytes);
    const QString utf8 = QString::fromUtf8(bytes);

    devices::TBalanca serial = balanca(false);
    serial.processarString(texto);
    devices::TBalanca rede = balanca(true);
    for (int i = 0; i < 3; ++i) {
        const QString quadro = rede.geraStringLeitura(texto);
        exigir(quadro.size() <= 10); // the frame length the scale row gives
        rede.processarString(quadro);
    }

    // every byte is a character and goes back to itself
    exigir(base::paraCp1252(texto) == bytes);

    devices::SeparadorPacotes pacotes;
    pacotes.definir(QStringLiteral("\x02"), QStringLiteral("\r"));
    devices::SeparadorPacotes semMarcas;
    // whole, then in two chunks: no packet past the bound either way
    for (const QString& parte : {texto, texto.left(texto.size() / 2), texto.mid(texto.size() / 2)}) {
        for (const QString& p : pacotes.receber(parte)) exigir(p.size() <= devices::SeparadorPacotes::kLimite);
        for (const QString& p : semMarcas.receber(parte)) exigir(p.size() <= devices::SeparadorPacotes::kLimite);
        exigir(semMarcas.descarregarOcioso().size() <= devices::SeparadorPacotes::kLimite);
    }

    const station::StringCaixa caixa{texto};
    try { station::codigoProdutoDaParte(caixa.parteProduto()); } catch (const station::CaixaInvalida&) {}
    station::numeroPreEtiqueta(caixa.partePreEtiqueta());
    station::pecasDaParte(caixa.partePecas());
    station::pesoKgDaParte(caixa.partePeso());

    station::links::montarCaixaAplipack(texto.trimmed(), [](const QString&, QString& n) { n = QStringLiteral("1"); return 0; });

    // Conveyor bytes, whole and torn in two: no message past the maximum, no
    // line break inside one, nothing kept past the end.
    for (qsizetype corte : {bytes.size(), bytes.size() / 2}) {
        station::links::EnquadradorMensagens quadros(true, 64);
        std::vector<station::links::Quadro> todos = quadros.receber(bytes.left(corte));
        for (auto& q : quadros.receber(bytes.mid(corte))) todos.push_back(q);
        for (auto& q : quadros.encerrar()) todos.push_back(q);
        for (const auto& q : todos) exigir(!q.bytes.isEmpty() && q.bytes.size() <= 64 && !q.bytes.contains('\r') && !q.bytes.contains('\n'));
        exigir(!quadros.pendente());
    }
    base::parseNumber(utf8);
    numeroVoltaIgual(data, size);

    etiquetaCoerente(texto);
    parametrosCoerentes(utf8, db::Dialect::SQLite);
    parametrosCoerentes(utf8, db::Dialect::PostgreSQL);
    return 0;
}
