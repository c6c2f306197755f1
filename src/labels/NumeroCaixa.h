#pragma once
#include <QString>
#include <stdexcept>

namespace db {
class Query;
}

namespace labels {

// The company's box numbering (kordo_pcp.parametro_numero_etiqueta, one row
// per company): the picture of its numbers and whether they end with the
// line's factory code. Without a row: "00000000", no factory code.
struct NumeracaoEmpresa {
    QString formatoNumeroCaixa;
    bool imprimeEmpresa = false; // imprime_empresa = 1
};
NumeracaoEmpresa lerNumeracaoEmpresa(double codigoEmpresa, const QString& base);
// The numbering columns (formato_numero_caixa, imprime_empresa) of a row that
// joined the company's numbering; null columns when it has none.
NumeracaoEmpresa numeracaoDaConsulta(const db::Query& q);

// A box number the configuration cannot make; causa() says what to fix.
class NumeroCaixaImpossivel : public std::runtime_error {
public:
    explicit NumeroCaixaImpossivel(const QString& causa) : std::runtime_error(causa.toStdString()), m_causa(causa) {}
    QString causa() const { return m_causa; }

private:
    QString m_causa;
};

// The number of the sequence value under the numbering, with the line's
// factory code (a whole number, written with at least three digits) when the
// company prints it. Throws NumeroCaixaImpossivel.
QString formatarNumeroCaixa(qint64 sequencial, const NumeracaoEmpresa& numeracao, const QString& codigoFabrica);

struct NumeroCaixaGerado {
    QString numero;
    QString codigoFabrica; // the line's codigo_fabrica as it stands
};

// Whether the numbering can number the line's boxes, asked before a
// sequence value is taken. Throws NumeroCaixaImpossivel naming the line.
void verificarNumeracao(double idLinhaProducao, const NumeracaoEmpresa& numeracao, const QString& codigoFabrica);

// The next box number of a line, the one rule of every caller: its
// company's numbering over the next KORDO_PCP.SQ_NUMERO_CAIXA value. The
// configuration is checked before a value is taken. Throws
// NumeroCaixaImpossivel (no such line, a bad picture or factory code) or
// db::DatabaseError.
NumeroCaixaGerado GerarNumeroCaixa(double idLinhaProducao, const QString& base);

} // namespace labels
