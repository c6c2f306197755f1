// Printing one label of a job with its primary or secondary layout: ZPL
// templates, or layouts described field by field whose lines the database
// formats and a temporary file carries to the printer.
#include "labels/GeraEtiquetaTesteira.h"

#include "db/DbUtils.h"
#include "base/NumeroDecimal.h"
#include "db/Query.h"
#include "devices/Rotinas.h"
#include "labels/ArquivoEtiqueta.h"
#include "labels/ParametrosEtiqueta.h"
#include "labels/SaidaImpressora.h"

#include <cmath>

namespace labels {

namespace {

// Passes the number through as it is, so a zero weight or tare reaches the statement as 0.
QVariant numeroOuNulo(double v) { return v; }
// An invalid date becomes a null value, so the statement receives NULL for a date the job never
// had.
QVariant dataOuNulo(const QDateTime& d) { return d.isValid() ? QVariant(d) : QVariant(); }

// The company that owns the production line wins over the job's own. The job's codigoEmpresa is
// the fallback when there is no line (id 0) or when the lookup gives a null or empty company.
QVariant empresaDaLinha(const TEtiqueta& e)
{
    if (e.idLinhaProducao != 0) {
        const QVariant v = db::BuscaValor(QStringLiteral("KORDO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                          QStringLiteral("ID_LINHA_PRODUCAO"), QString(), e.idLinhaProducao);
        if (!v.isNull() && !v.toString().isEmpty()) return v;
    }
    return e.codigoEmpresa;
}

// The row is found by workstation name. Both sides of the comparison are upper-cased, so the case
// in which ESTACAO was typed does not matter.
QVariant maquina()
{
    return db::BuscaValor(QStringLiteral("KORDO_PCP.PARAMETRO_BALANCA"), QStringLiteral("ID_PARAMETRO_BALANCA"),
                          QStringLiteral("upper(ESTACAO)"), QString(), db::NomeEstacao().toUpper());
}

// The values a label statement may ask for, by name. Only names the statement
// uses are looked up, so a layout pays only for what it prints.
TParametrosEtiquetaList parametrosDoJob(const TEtiqueta& e, int quantidadeInternas, const QStringList& nomesUsados)
{
    using T = TipoDados;
    // Parameter names are matched without regard to case, so :peso and :PESO in a layout both ask
    // for PESO.
    auto usado = [&](const QString& n) {
        for (const QString& u : nomesUsados)
            if (u.compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    TParametrosEtiquetaList lista;
    // Each value comes as a callback that runs inside this call, and only when the name is used.
    // Passing the value itself would run the database lookups behind MAQUINA, CODIGO_EMPRESA and
    // EMPRESA for every label. The callbacks capture by reference, so they must not be kept beyond
    // the call.
    auto add = [&](const char* nome, T tipo, const std::function<QVariant()>& valor) {
        const QString n = QString::fromLatin1(nome);
        if (usado(n)) lista.Add(n, tipo, valor());
    };
    add("ID_LOTE_ENTRADA", T::Float, [&] { return e.idLoteEntrada; });
    add("NUMERO_CAIXA", T::String, [&] { return QVariant(e.numeroCaixa); });
    add("ID_IDIOMA", T::Float, [&] { return e.idIdioma; });
    add("MAQUINA", T::String, [&] { return maquina(); });
    add("DATA_IMPRESSA", T::DateTime, [&] { return dataOuNulo(e.dataImpressa); });
    add("DATA_PRODUCAO", T::DateTime, [&] { return dataOuNulo(e.dataProducao); });
    // DATA is a second name for the production date, as PESO below is for the net weight. A change
    // to one name of such a pair must be made to the other too.
    add("DATA", T::DateTime, [&] { return dataOuNulo(e.dataProducao); });
    add("PESO", T::Float, [&] { return numeroOuNulo(e.pesoLiquido); });
    add("NUMERO_LOTE", T::Float, [&] { return numeroOuNulo(e.numeroLote); });
    add("DATA_VALIDADE", T::DateTime, [&] { return dataOuNulo(e.dataValidade); });
    add("QUANTIDADE", T::Float, [&] { return QVariant(qint64(e.qtdPC)); });
    add("CODIGO_PRODUTO", T::String, [&] { return QVariant(e.codigoProduto); });
    add("TARA_CAIXA", T::Float, [&] { return numeroOuNulo(e.taraCaixa); });
    add("TARA_EMBALAGEM", T::Float, [&] { return numeroOuNulo(e.taraEmbalagem); });
    add("PESO_BRUTO", T::Float, [&] { return numeroOuNulo(e.pesoBruto); });
    add("PESO_LIQUIDO", T::Float, [&] { return numeroOuNulo(e.pesoLiquido); });
    add("SEQUENCIAL_PRODUTO", T::Float, [&] { return numeroOuNulo(e.sequencialProduto); });
    add("CODIGO_EMPRESA", T::Float, [&] { return empresaDaLinha(e); });
    // Some names change meaning with the kind of label. On an internal label EMPRESA carries the
    // product code as text, and REPRESENTANTE and QUANTIDADE_ETIQUETAS both carry the number of
    // internal labels. On other labels EMPRESA is the company as a number, and the other three
    // names of this branch are not offered.
    if (e.etiquetaInterna) {
        add("REPRESENTANTE", T::Integer, [&] { return QVariant(quantidadeInternas); });
        add("QUANTIDADE_ETIQUETAS", T::Integer, [&] { return QVariant(quantidadeInternas); });
        add("EMPRESA", T::String, [&] { return QVariant(e.codigoProduto); });
        add("CODIGO_BARRA", T::String, [&] { return QVariant(e.codigoBarrasEtiquetaInterna); });
    } else {
        add("EMPRESA", T::Float, [&] { return empresaDaLinha(e); });
    }
    add("CLIENTE", T::Float, [&] { return e.codigoCliente; });
    add("CODIGO_FABRICA", T::String, [&] { return QVariant(e.codigoFabricaCodBar); });
    add("PRODUTO_SIMILAR", T::String, [&] { return e.codigoProdutoSimilar; });
    add("SEQUENCIAL_PRODUTO_SIMILAR", T::Float, [&] { return e.sequencialProdutoSimilar; });
    add("ID_CARCACA_PESAGEM", T::Float, [&] { return e.idCarcacaPesagem; });
    add("CRACHA", T::String, [&] { return QVariant(e.cracha); });
    add("DATA_ABATE", T::DateTime, [&] { return e.dataAbate; });
    // This is the company of the database session, which can differ from CODIGO_EMPRESA, the
    // company of the production line or of the job.
    add("EMPRESA_CONECTADA", T::Float, [&] { return db::EmpresaAtual(); });
    add("ID_PALLET", T::Float, [&] { return e.idPallet; });
    add("ID_GANCHEIRA", T::Float, [&] { return e.idGancheira; });
    add("BANDA", T::Integer, [&] { return QVariant(e.banda); });
    add("RASTREABILIDADE", T::String, [&] { return QVariant(e.rastreabilidade); });
    add("ID_TABELA_PCP", T::Float, [&] { return e.idTabelaPcp; });
    add("ID_ITEM_TABELA_PCP", T::Float, [&] { return e.idItemTabelaPcp; });
    return lista;
}

// Setting the text is enough for the query object to list its parameters. The statement is not
// opened here, so nothing runs in the database.
QStringList nomesParametros(const QString& sql)
{
    db::Query q;
    q.setSql(sql);
    QStringList nomes;
    for (const db::Param& p : q.params()) nomes << p.name();
    return nomes;
}

// Makes an SQL string literal by doubling the quotes inside it: D'Or becomes 'D''Or'. Layout texts
// and format masks go into the statement through here, and a single quote left as it is would end
// the literal early.
QString literal(const QString& texto) { return QLatin1Char('\'') + QString(texto).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

// Kind of a column of the opened data statement, from its values. A column
// without a value in any row formats to null whatever its kind.
enum class Tipo { Numero, Data, Texto, Nulo };
// The first non-null value decides: a column holding null, null, 12.5 is Numero. The scan moves
// the cursor of dados, which does no harm in MontarCampoLayout because the printed rows come from
// the combined statement and not from this query.
Tipo tipoColuna(db::Query& dados, const QString& coluna)
{
    const auto f = dados.findField(coluna);
    // A name that is not among the columns counts as text, so it goes into the combined statement
    // as a quoted column name and the database decides on it.
    if (!f) return Tipo::Texto;
    const int indice = int(dados.fieldNames().indexOf(f->fieldName()));
    for (dados.first(); !dados.eof(); dados.next()) {
        const QVariant v = dados.field(indice).value();
        if (v.isNull()) continue;
        if (v.typeId() == QMetaType::Double) return Tipo::Numero;
        if (v.typeId() == QMetaType::QDateTime) return Tipo::Data;
        // Anything that is neither a double nor a date-time is text, and text columns are selected
        // without applying FORMATO.
        return Tipo::Texto;
    }
    return Tipo::Nulo;
}

// Oracle compares quoted names with their case, so CONTEUDO has to be written as the column is
// named: a column selected as peso is named PESO. Quotes inside the name are dropped because an
// identifier cannot contain them.
QString quotedIdent(const QString& nome) { return QLatin1Char('"') + QString(nome).remove(QLatin1Char('"')) + QLatin1Char('"'); }

} // namespace

// One select-list expression of a layout field row; empty when the field is skipped.
QString MontarCampoLayout(db::Query& campo, db::Query& dados, bool& impressaoDireta)
{
    const QString tipo = campo.fieldByName(QStringLiteral("TIPO")).asString();
    // The flag is only raised here, never lowered, so one U field among many switches the whole
    // label to direct sending. ImprimirLayoutArquivo lowers it again when it finishes.
    if (tipo == QLatin1String("U")) impressaoDireta = true;
    const QString conteudo = campo.fieldByName(QStringLiteral("CONTEUDO")).asString();
    const bool fixo = campo.fieldByName(QStringLiteral("FIXO")).asString() == QLatin1String("1");
    const bool elimina = campo.fieldByName(QStringLiteral("ELIMINA_ESPACO_VAZIO")).asString() == QLatin1String("1");
    const QString tamanho = base::formatNumber(campo.fieldByName(QStringLiteral("TAMANHO")).asFloat());
    const QString formato = literal(campo.fieldByName(QStringLiteral("FORMATO")).asString());
    // Tells TO_CHAR to write a comma for decimals and a point for groups whatever the session
    // uses. The value has quotes of its own, so it passes through literal and appears in the SQL
    // as 'NLS_NUMERIC_CHARACTERS='',.'''.
    static const QString nls = literal(QStringLiteral("NLS_NUMERIC_CHARACTERS=',.'"));

    QString valor;
    bool aparaNoFixo = false; // numbers are trimmed before padding
    // Only types V and U name a column of the data statement. For the other types CONTEUDO is the
    // text to print and goes in as a literal.
    if (tipo != QLatin1String("V") && tipo != QLatin1String("U")) {
        valor = literal(conteudo);
    } else {
        const QString c = quotedIdent(conteudo);
        switch (tipoColuna(dados, conteudo)) {
        // TO_CHAR keeps a leading blank for the sign of a number. With mask 000 the value 5 gives
        // ' 005', and padding that to 5 would print ' 005 ' instead of '005  ', hence the trim
        // before RPAD.
        case Tipo::Numero: valor = QStringLiteral("TO_CHAR(%1, %2, %3)").arg(c, formato, nls); aparaNoFixo = true; break;
        case Tipo::Data: valor = QStringLiteral("TO_CHAR(%1, %2)").arg(c, formato); break;
        case Tipo::Texto: valor = c; break;
        case Tipo::Nulo: valor = QStringLiteral("NULL"); break;
        }
    }
    QString expressao;
    // Removing blanks takes precedence over a fixed width: a field with both settings is trimmed
    // and not padded. RPAD also cuts, so with TAMANHO 5 the text ABCDEFG prints as ABCDE.
    if (elimina) expressao = QStringLiteral("TRIM(%1)").arg(valor);
    else if (fixo) expressao = QStringLiteral("RPAD(%1, %2)").arg(aparaNoFixo ? QStringLiteral("TRIM(%1)").arg(valor) : valor, tamanho);
    else expressao = valor;
    // The alias is built from the order of the record: order 3 gives X3, or X3UNICODE for a type U
    // field.
    return expressao + QStringLiteral(" AS X") + campo.fieldByName(QStringLiteral("ordem_registro")).asString()
           + (tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString());
}

// Chooses the layout and the way to print it, and keeps the outcome in etiquetaImpressa. A layout
// that does not exist leaves by AbortoSilencioso after its message, before etiquetaImpressa is
// written.
bool TGeraEtiquetaTesteira::ImprimirEtiqueta(bool secundaria)
{
    // Having no secondary layout is normal and counts as success. etiquetaImpressa then keeps the
    // result of the earlier print.
    if (secundaria && std::trunc(etiqueta.idLayoutImpressaoSecundaria) <= 0) return true;
    const double id = secundaria ? etiqueta.idLayoutImpressaoSecundaria : etiqueta.idLayoutImpressao;
    // The settings for a recorded use and for a layout already read belong to the primary layout
    // only. The secondary one is read from the database here and has its use recorded by this
    // print.
    const bool usoGravado = !secundaria && etiqueta.usoLayoutGravado;

    // Declared at function level because layout may refer to it until the end of the function. It
    // stays unopened when the job brings its layout already read.
    db::Query lido(dataBaseNameThread);
    const bool jaLido = !secundaria && etiqueta.layoutLido;
    if (!jaLido) abrirLayout(lido, id);
    const db::Query& layout = jaLido ? *etiqueta.layoutLido : lido;
    if (layout.isEmpty()) {
        MostraMensagem(QStringLiteral("Verifique a existência do Layout Informado(") + TextoId(id) + QStringLiteral(")!"), 20);
        throw AbortoSilencioso();
    }
    const QString sqlLayout = layout.fieldByName(QStringLiteral("SQL")).asString();
    bool resultado = false;
    if (layout.fieldByName(QStringLiteral("NOVO_LAYOUT")).asFloat() == 1) {
        try {
            TParametrosEtiquetaList lista = parametrosDoJob(etiqueta, quantidadeEtiquetasInternas, nomesParametros(sqlLayout));
            // Additional parameters are added after the job's own, as text, and without checking
            // whether the statement uses them.
            for (const auto& [nome, valor] : etiqueta.parametrosAdicionais) lista.Add(nome, TipoDados::String, valor);
            resultado = lista.ImprimirLayoutZPL(etiqueta.portaImpressora, etiqueta.sqlFixaImpressao, id, layout, QString(), usoGravado);
        } catch (const std::exception& e) {
            // A failure of a ZPL layout ends here as a message and a false result, so
            // etiquetaImpressa is still updated below.
            MostraMensagem(QString::fromUtf8(e.what()), 20);
            resultado = false;
        }
    } else {
        resultado = ImprimirLayoutArquivo(layout, id, usoGravado);
    }
    etiquetaImpressa = resultado;
    return resultado;
}

// Works in two stages. Inside the try it builds and opens the label statement, then sends the text
// directly or writes it to the file. After the try it does the finishing steps and sends the file.
// The prefixes given to CancelarEtiqueta tell the stages apart: 02 for no rows, 03 for an
// exception, 04 for a failed sending.
bool TGeraEtiquetaTesteira::ImprimirLayoutArquivo(const db::Query& layout, double id, bool usoGravado)
{
    // Optional so that the file is created inside the try, where a failure is handled like any
    // other, yet still exists after it, when its path is needed for sending.
    std::optional<ArquivoEtiqueta> arquivo;
    bool resultado = false;
    bool enviar = false;
    try {
        arquivo.emplace(etiqueta.numeroCaixa);
        if (layout.fieldByName(QStringLiteral("ATIVO")).asFloat() == 0) {
            MostraMensagem(QStringLiteral("O Layout Informado(") + TextoId(id) + QStringLiteral(") encontra-se inativo! Por favor, verifique!"), 20);
            // Goes to the catch below, which recognises this type and cancels the label without
            // showing a second message.
            throw AbortoSilencioso();
        }
        // A fixed statement on the job replaces the one of the layout. The parameters are
        // collected from whichever text was chosen.
        const QString sqlDados = etiqueta.sqlFixaImpressao.trimmed().isEmpty() ? layout.fieldByName(QStringLiteral("SQL")).asString()
                                                                                : etiqueta.sqlFixaImpressao.trimmed();
        db::Query dados(dataBaseNameThread);
        dados.setSql(sqlDados);
        TParametrosEtiquetaList valores = parametrosDoJob(etiqueta, quantidadeEtiquetasInternas, nomesParametros(sqlDados));
        for (db::Param& p : dados.params()) {
            // A parameter the job does not know stays unbound, and opening the statement says so.
            const PParametrosEtiqueta conhecido = valores.GetParam(p.name());
            if (!conhecido) continue;
            TParametrosEtiqueta v = *conhecido;
            // Changed on a copy, so only this binding becomes a plain date and the entry in the
            // list remains a date-time.
            if (v.nome.compare(QLatin1String("DATA_VALIDADE"), Qt::CaseInsensitive) == 0) v.tipoDados = TipoDados::Date;
            VincularParametro(p, v);
        }
        // Must be open before the fields are assembled, because MontarCampoLayout finds the kind
        // of each column from the rows of this query.
        dados.open();

        db::Query campos(dataBaseNameThread);
        campos.setSql(QStringList{
            QStringLiteral("SELECT r.ordem ordem_registro, l.ID_LAYOUT_EXP_CAMPO, l.ID_LAYOUT_EXP_REGISTRO, l.NOME, l.ORDEM, l.TIPO,"),
            QStringLiteral("       l.FORMATO, l.TAMANHO, l.CONTEUDO, l.ELIMINA_ESPACO_VAZIO, r.FIXO"),
            QStringLiteral("  FROM KORDO_VEN.LAYOUT_EXP_CAMPO l JOIN kordo_ven.layout_exp_registro r ON r.id_layout_exp_registro = l.id_layout_exp_registro"),
            QStringLiteral(" WHERE r.id_layout_exp = :ID_LAYOUT_EXP ORDER BY r.ordem, l.ordem")});
        campos.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setFloat(layout.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat());
        campos.open();
        QString lista;
        // Builds the select list in record and field order. A text field A in record 1 and a text
        // column COD in record 2 give SELECT 'A' AS X1, "COD" AS X2, followed by the data
        // statement as a subquery.
        for (campos.first(); !campos.eof(); campos.next()) {
            const QString expressao = MontarCampoLayout(campos, dados, Impressaodll);
            if (!expressao.isEmpty()) lista += (lista.isEmpty() ? QStringLiteral("SELECT ") : QStringLiteral(", \r")) + expressao;
        }
        db::Query combinada(dataBaseNameThread);
        combinada.setSql((lista.isEmpty() ? QStringLiteral("SELECT NULL LINHA") : lista) + QStringLiteral("   FROM (") + sqlDados
                         + QStringLiteral(") DADOS_LAYOUT"));
        // The data statement is embedded whole, so its parameters appear again here. They take
        // value and type from dados, which keeps both queries on the same rows.
        for (db::Param& p : combinada.params()) {
            const db::Param& origem = dados.paramByName(p.name());
            p.setValue(origem.value());
            p.setDataType(origem.dataType());
        }
        combinada.open();
        // No rows means there is nothing to print. The box is cancelled with the parameter values
        // in the reason, and enviar stays false, so the 04 cancellation below cannot follow.
        if (combinada.isEmpty()) {
            QString texto = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") + TextoId(id) + QStringLiteral(") ! Parametros: ");
            for (const db::Param& p : dados.params()) texto += p.name() + QStringLiteral(" = ") + p.value().toString() + QLatin1Char('\r');
            texto += QStringLiteral("Total parametros: ") + QString::number(dados.params().size());
            CancelarEtiqueta(QStringLiteral("02-") + texto);
            MostraMensagem(texto, 20);
        } else {
            const QString texto = LinhasEtiqueta(combinada, Impressaodll);
            resultado = true;
            if (Impressaodll) {
                try {
                    EnviarDadosPorta(texto, etiqueta.portaImpressora);
                } catch (const std::exception&) {
                    resultado = false;
                }
            } else {
                // The file is only written at this point. enviar is set after the write, so a
                // write that throws leaves it false and the label is cancelled once, with 03.
                arquivo->escrever(texto);
                enviar = true;
            }
        }
    } catch (const std::exception& e) {
        // An AbortoSilencioso has already told the user its cause, so causa stays empty and only
        // the cancellation remains to be done.
        const QString causa = dynamic_cast<const AbortoSilencioso*>(&e) ? QString() : QString::fromUtf8(e.what());
        const QString texto = QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !\r")
                              + layout.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asString() + QStringLiteral(" - ")
                              + layout.fieldByName(QStringLiteral("DESCRICAO")).asString() + QStringLiteral("!\r\r") + causa;
        if (!causa.isEmpty()) MostraMensagem(texto, 9);
        CancelarEtiqueta(QStringLiteral("03-") + texto);
        resultado = false;
    }
    // Finishing steps. An empty or failed label file is not sent: the box is undone once.
    if (id != 0 && !usoGravado) db::SetarDataUtilizacaoLayout(dataBaseNameThread, id);
    if (etiqueta.setaImpressaoClassificacaoFinalRastreabilidade && !etiqueta.cracha.trimmed().isEmpty()) AtualizarRegistroAbate();
    if (enviar) {
        auto mensagem = [this](const QString& t, int tamanho) { MostraMensagem(t, tamanho); };
        // The two senders report in opposite ways: the spool returns 0 for success, while the port
        // function returns true for failure, hence the negation.
        resultado = etiqueta.usaSpoolImpressora ? EnviarArquivoSpool(arquivo->caminho(), QString(), mensagem) == 0
                                                : !EnviarArquivoPorta(arquivo->caminho(), etiqueta.portaImpressora, mensagem);
        if (!resultado) CancelarEtiqueta(QStringLiteral("04-Falha na impressão"));
    }
    // Lowered for the next layout, since MontarCampoLayout only raises it. Left on, it would send
    // the next file layout directly even without a U field.
    Impressaodll = false;
    return resultado;
}

} // namespace labels
