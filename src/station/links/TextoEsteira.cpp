/*
 * Translates between the texts of the conveyor suppliers and the station's own terms: supplier
 * names, error words and Aplipack frames. The functions keep no state. An Aplipack frame is cut at
 * fixed positions, checked field by field, matched to its pre-label through the caller's look-up
 * and rebuilt as a box string; the first check that fails decides the error code.
 */
#include "TextoEsteira.h"
#include "base/NumeroDecimal.h"

#include <cmath>

namespace station::links {

Fornecedor fornecedorDoTexto(const QString& texto)
{
    if (texto == QLatin1String("Asuan")) return Fornecedor::Asuan;
    if (texto == QLatin1String("Aplipack")) return Fornecedor::Aplipack;
    if (texto == QLatin1String("Torfresma")) return Fornecedor::Torfresma;
    // The match is exact, including case and accents. This name needs a UTF-16 literal because
    // QLatin1String would misread its accented letters.
    if (texto == QStringLiteral("WR Automação")) return Fornecedor::WRAutomacao;
    return Fornecedor::Nenhum;
}

QString nomeFornecedor(Fornecedor f)
{
    switch (f) {
    case Fornecedor::Asuan: return QStringLiteral("Asuan");
    case Fornecedor::Aplipack: return QStringLiteral("Aplipack");
    case Fornecedor::Torfresma: return QStringLiteral("Torfresma");
    case Fornecedor::WRAutomacao: return QStringLiteral("WR Automação");
    case Fornecedor::Nenhum: break;
    }
    return {};
}

int codigoPalavraErro(Fornecedor f, const QString& texto)
{
    if (f == Fornecedor::Torfresma) {
        static const char* const palavras[] = {"ERRO1", "ERRO2", "ERRO3", "ERRO4"};
        // The order of the list decides, not the position in the text: a message with ERRO4 before
        // ERRO2 gives 25.
        for (int i = 0; i < 4; ++i)
            if (texto.contains(QLatin1String(palavras[i]))) return 24 + i;
    } else if (f == Fornecedor::WRAutomacao) {
        if (texto.contains(QLatin1String("NO READ"))) return 28;
    }
    return 0;
}

QString CompletaZeros(const QString& texto, int tamanho)
{
    return texto.size() >= tamanho ? texto : QString(tamanho - texto.size(), QLatin1Char('0')) + texto;
}

CaixaAplipack montarCaixaAplipack(const QString& frame, const BuscaPreEtiquetaAlfa& buscar)
{
    CaixaAplipack r;
    if (frame.contains(QLatin1String("NO LEIDO"))) {
        r.codigoErro = 23;
        return r;
    }
    // mid returns what is there, so a frame that is too short yields empty fields and ends as code
    // 1 or 2.
    const QString idAlfa = frame.mid(2, 7).trimmed();
    QString pesoTexto = frame.mid(20, 5).trimmed();
    const int ponto = pesoTexto.indexOf(QLatin1Char('.'));
    if (ponto >= 0) pesoTexto[ponto] = QLatin1Char(',');

    if (idAlfa.isEmpty() || idAlfa == QLatin1String("000000")) {
        r.codigoErro = 1;
        return r;
    }
    if (pesoTexto.isEmpty() || pesoTexto == QLatin1String("00000") || pesoTexto == QLatin1String("000000")) {
        r.codigoErro = 2;
        return r;
    }
    // An unreadable weight field is a weight that was not read, not a failure of the run.
    const std::optional<double> kg = base::parseNumber(pesoTexto);
    if (!kg || !std::isfinite(*kg) || *kg < 0) {
        r.codigoErro = 2;
        return r;
    }
    QString numero;
    // The look-up runs only once id and weight have passed, and its error code is handed on
    // unchanged.
    r.codigoErro = buscar(idAlfa, numero);
    if (r.codigoErro != 0) return r;

    // Only a frame whose pre-label exists has its product read.
    const QString produtoTexto = frame.mid(10, 6);
    bool ok = false;
    const qlonglong produto = produtoTexto.trimmed().toLongLong(&ok);
    if (!ok || produto < 0) {
        r.codigoErro = 29;
        r.detalhe = QStringLiteral("'%1' não é um código de produto válido").arg(produtoTexto);
        return r;
    }

    // Product 1234, pre-label 56 and 1.005 kg give "000001234", "0000000056", "R1", three
    // characters copied from the frame, then "%1005g". llround matters: 1.005 * 1000 is slightly
    // below 1005 in binary, and truncation would give 1004.
    r.caixa = CompletaZeros(QString::number(produto), 9) + CompletaZeros(numero, 10) + QStringLiteral("R1")
              + frame.mid(16, 3) + QLatin1Char('%') + QString::number(std::llround(*kg * 1000.0)) + QLatin1Char('g');
    return r;
}

} // namespace station::links
