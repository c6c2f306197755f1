/*
 * Checks how production events are written to kordo_pcp.producao_automatica. A test fills an
 * EventoProducao, hands it to InsereProducaoAutomatica, which returns the new row's id, and reads
 * the row back with a plain query. Covered are the columns filled without the caller, the fields
 * left unset, the tie between an event and the transaction around it, and the cutting of texts
 * that exceed their column. The suite runs once per database engine.
 */
#include "support/TestDatabase.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "db/Session.h"
#include "station/ErrorCodes.h"
#include "db/EventoProducao.h"

#include <thread>

using namespace station;
using kordo::test::DatabaseTest;

namespace {

class EventRowsTest : public DatabaseTest {
protected:
    int rows()
    {
        db::Query q;
        q.setSql(QStringLiteral("SELECT COUNT(*) FROM kordo_pcp.producao_automatica"));
        q.open();
        return int(q.field(0).asInteger());
    }
};

TEST_P(EventRowsTest, RowCarriesTheBoxAndTheServersClockUserAndOrigin)
{
    // Sets the optional fields as well, so that a column mapped to the wrong field shows up as a
    // wrong number; the values are all different for that reason.
    db::EventoProducao ok;
    ok.idLinhaProducao = 3;
    ok.idPreEtiqueta = 1234567;
    ok.idLoteEntrada = 77;
    ok.dataProducao = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    ok.stringPlc = QStringLiteral("000001234000123456721 04%12500g");
    ok.mensagemErro = QString::fromUtf8(MensagemSucesso);
    ok.idTabelaPcp = 500;
    const double id1 = InsereProducaoAutomatica(ok);

    db::EventoProducao erro;
    erro.mensagemErro = textoErro(2);
    const double id2 = InsereProducaoAutomatica(erro);
    // Ids must grow with each insert: the query below sorts by them and expects the complete event
    // first.
    EXPECT_GT(id2, id1);

    // The comparison time is taken through the database layer, not from the test machine, whose
    // clock may differ. The difference is taken without sign and may reach 60 seconds.
    const QDateTime agora = db::DataHoraServidor();
    db::Query q;
    q.setSql(QStringLiteral("SELECT * FROM kordo_pcp.producao_automatica ORDER BY id_producao_automatica"));
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_producao_automatica")).asFloat(), id1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_linha_producao")).asFloat(), 3);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_pre_etiqueta")).asFloat(), 1234567);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_lote_entrada")).asFloat(), 77);
    EXPECT_EQ(q.fieldByName(QStringLiteral("data_producao")).asDateTime(), *ok.dataProducao);
    EXPECT_EQ(q.fieldByName(QStringLiteral("string_plc")).asString(), ok.stringPlc);
    EXPECT_EQ(q.fieldByName(QStringLiteral("mensagem_erro")).asString(), QStringLiteral("Gerado Lote Entrada"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("id_tabela_pcp")).asFloat(), 500);
    EXPECT_EQ(q.fieldByName(QStringLiteral("origem_automatica")).asFloat(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("usuario_criacao")).asString(), db::UsuarioBanco());
    EXPECT_LE(std::abs(q.fieldByName(QStringLiteral("data_criacao")).asDateTime().secsTo(agora)), 60);

    // In the second event only the message was set. Its unset fields must be stored as NULL, not
    // as 0 or an empty text, while the automatic origin is still 1.
    q.next();
    for (const char* column : {"id_linha_producao", "id_pre_etiqueta", "id_lote_entrada", "data_producao", "string_plc", "id_tabela_pcp"})
        EXPECT_TRUE(q.fieldByName(QString::fromLatin1(column)).isNull()) << column;
    EXPECT_EQ(q.fieldByName(QStringLiteral("mensagem_erro")).asString(), QStringLiteral("ERROR_0002: Não leitura de peso na balança"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("origem_automatica")).asFloat(), 1);
}

TEST_P(EventRowsTest, WorkerThreadWritesInsideItsOwnTransaction)
{
    db::Session& s = session();
    std::thread worker([&] {
        // An exception that leaves a std::thread ends the whole process, so it is caught here and
        // turned into a test failure.
        try {
            {
                // The block ends without a commit, so the destructor rolls back and the event with
                // code 4 disappears.
                db::Transaction t(s);
                db::EventoProducao e;
                e.mensagemErro = textoErro(4);
                InsereProducaoAutomatica(e);
                // not committed: the event goes with the transaction
            }
            // Commits once the function returns normally, so the event with code 8 stays.
            db::runInTransaction(s, [] {
                db::EventoProducao e;
                e.mensagemErro = textoErro(8);
                InsereProducaoAutomatica(e);
            });
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    });
    // The worker must be finished before the count, otherwise its second event might not be there
    // yet.
    worker.join();
    db::Query q;
    q.setSql(QStringLiteral("SELECT mensagem_erro FROM kordo_pcp.producao_automatica"));
    q.open();
    // Exactly one row: two would mean the insert had committed on its own, outside the caller's
    // transaction.
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field(0).asString(), textoErro(8));
}

// A conveyor message longer than its column is cut to fit, and the event
// says so; an over-long message is cut too and keeps its code in front.
TEST_P(EventRowsTest, TextLongerThanItsColumnIsCutAndTheEventSaysSo)
{
    db::EventoProducao e;
    // 50 characters over the 4000 the column takes. The message is short, so the notice about the
    // cut fits behind it in full.
    e.stringPlc = QString(4050, QLatin1Char('7'));
    e.mensagemErro = textoErro(29, QStringLiteral("x"));
    db::EventoProducao longa;
    longa.stringPlc = QString(3999, QLatin1Char('a')) + QStringLiteral("çç"); // 4001 characters, 4003 bytes
    // Each é takes two bytes in UTF-8, so this tail alone is 10000 bytes. Both columns of this
    // event are too long, and the message has to make room for the notice as well.
    longa.mensagemErro = textoErro(9999) + QLatin1Char('-') + QString(5000, QChar(0xE9));
    const double id1 = InsereProducaoAutomatica(e);
    const double id2 = InsereProducaoAutomatica(longa);

    db::Query q;
    q.setSql(QStringLiteral("SELECT id_producao_automatica, string_plc, mensagem_erro FROM kordo_pcp.producao_automatica "
                            "WHERE id_producao_automatica IN (:a, :b) ORDER BY id_producao_automatica"));
    q.paramByName(QStringLiteral("a")).setFloat(id1);
    q.paramByName(QStringLiteral("b")).setFloat(id2);
    q.open();
    ASSERT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.fieldByName(QStringLiteral("string_plc")).asString(), QString(4000, QLatin1Char('7')));
    EXPECT_EQ(q.fieldByName(QStringLiteral("mensagem_erro")).asString(),
              textoErro(29, QStringLiteral("x")) + QStringLiteral(" [string_plc de 4050 caracteres cortada para caber na coluna]"));
    q.next();
    const QString plc = q.fieldByName(QStringLiteral("string_plc")).asString();
    const QString mensagem = q.fieldByName(QStringLiteral("mensagem_erro")).asString();
    // The limit counts bytes: after 3999 letters one byte is left, and ç needs two, so the whole
    // character goes and the text ends at 3999.
    EXPECT_EQ(plc, QString(3999, QLatin1Char('a'))); // a character never split
    // Measured in bytes, not characters. The message is shortened in the middle, marked with
    // "...", so that both its code in front and the notice at the end survive. The notice gives
    // the original length in characters, 4001, not 4003 bytes.
    EXPECT_LE(mensagem.toUtf8().size(), 4000);
    EXPECT_TRUE(mensagem.startsWith(textoErro(9999) + QLatin1Char('-'))) << mensagem.left(40).toStdString();
    EXPECT_TRUE(mensagem.endsWith(QStringLiteral("... [string_plc de 4001 caracteres cortada para caber na coluna]")));
}

INSTANTIATE_TEST_SUITE_P(Engines, EventRowsTest, ::testing::ValuesIn(kordo::test::engines()), kordo::test::engineName);

} // namespace
