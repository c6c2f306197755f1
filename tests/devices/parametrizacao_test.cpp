/*
 * Checks how stored text and numbers become peripheral settings, first through the plain
 * conversion functions and then through the loaders that read a test database. The fixture writes
 * one workstation row, number 10, and one scale model; the tests add parametro_balanca_item rows
 * on top of it and load by company, workstation and scale row. A loaded record is a merge in which
 * values on the scale row win and the workstation fills the gaps, with the buffer size as the
 * exception. The TEST_P bodies run once for each database engine.
 */
#include "support/TestDatabase.h"
#include "db/Query.h"
#include "devices/ParametrizacaoPeriferico.h"

using namespace devices;
using kordo::test::DatabaseTest;

namespace {

// Matching ignores case, accented letters included, but not the accent itself: "ÍMPAR" is odd
// parity, while "IMPAR" is unknown text. Unknown and empty parity both end as ppEspaco, so
// ppEspaco in a record does not prove that anybody chose it.
TEST(Mapeamento, ParityFlowControlAndStopBits)
{
    struct { const char* texto; TParidadePeriferico paridade; } paridades[] = {
        {"NENHUM", TParidadePeriferico::ppNenhum}, {"par", TParidadePeriferico::ppPar},
        {"ímpar", TParidadePeriferico::ppImpar}, {"ÍMPAR", TParidadePeriferico::ppImpar},
        {"Ímpar", TParidadePeriferico::ppImpar}, {"IMPAR", TParidadePeriferico::ppEspaco},
        {"marca", TParidadePeriferico::ppMarca}, {"ESPAÇO", TParidadePeriferico::ppEspaco},
        {"", TParidadePeriferico::ppEspaco},
    };
    for (const auto& c : paridades) EXPECT_EQ(ParidadeDoTexto(QString::fromUtf8(c.texto)), c.paridade) << c.texto;

    EXPECT_EQ(ControleFluxoDoTexto(QStringLiteral("hardware")), TControleFluxo::cfHardware);
    EXPECT_EQ(ControleFluxoDoTexto(QStringLiteral("Software")), TControleFluxo::cfSoftware);
    // Unknown flow control text falls back to none, unlike parity. The fixture's row stores 'XON'
    // and relies on this.
    EXPECT_EQ(ControleFluxoDoTexto(QStringLiteral("XON")), TControleFluxo::cfNenhum);
    EXPECT_EQ(ControleFluxoDoTexto(QString()), TControleFluxo::cfNenhum);

    EXPECT_EQ(BitsParadaDoValor(1), TBitsParada::Um);
    EXPECT_EQ(BitsParadaDoValor(1.5), TBitsParada::UmEMeio);
    // Only 1 and 1.5 have a match of their own. The other values tried here give two stop bits,
    // even 0.
    for (double outro : {2.0, 0.0, 3.0}) EXPECT_EQ(BitsParadaDoValor(outro), TBitsParada::Dois) << outro;
}

// A workstation 'EST-A' of company 7; each test adds the scale rows it needs.
class ParametrizacaoTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        // The base must run first, because it can skip the test. A skip inside it returns only
        // from the base's SetUp, so without the check below the inserts would still run.
        DatabaseTest::SetUp();
        if (IsSkipped()) return;
        // The values are chosen to need conversion: lower-case model and port, a two-character
        // 'Sx', a fractional speed of 4800.4, an accented parity and a NULL reader parity.
        // Changing one of them changes what the first loading test expects.
        exec("INSERT INTO kordo_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, balanca, porta,"
             " sleep, caracter_estab, utiliza_estabilizacao_balanca, tamanho_string, numero_decimais, inicio_string,"
             " fim_string, posicoes_peso, bits_segundos, bits_dados, bits_parada, paridade, controle_fluxo,"
             " porta_leitor, string_fim_leitor, bits_segundos_leitor, paridade_leitor, terminal_sem_porta_serial)"
             " VALUES (10, 7, 'EST-A', 'modelo x', 'com4', 50, 'Sx', 1, 6, 3, 2, 3, 1, 4800.4, 7, 1.5, 'ímpar',"
             " 'XON', '/dev/serial/by-id/Leitor', NULL, 57600, NULL, 0)");
        // Scale rows refer to this model with id_balanca 1; row 22 further down leaves the
        // reference NULL.
        exec("INSERT INTO kordo_pcp.balanca (id_balanca, nome_modelo_balanca, rotina) VALUES (1, 'prix', 'g')");
    }
    void exec(const char* sql)
    {
        db::Query q;
        // The SQL literals hold accented text such as 'ímpar', so they have to be read as UTF-8
        // for the parity to be recognised after loading.
        q.setSql(QString::fromUtf8(sql));
        q.execSql();
    }
};

TEST_P(ParametrizacaoTest, WorkstationRowAloneWhenItHasNoScaleRows)
{
    // The last argument is the scale row wanted; 0 asks for no particular one. With no scale rows
    // at all, the workstation row alone is enough to set Parametrizado.
    const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(7, QStringLiteral("EST-A"), 0);
    ASSERT_TRUE(p.Parametrizado);
    EXPECT_EQ(p.Balanca, QStringLiteral("MODELO X"));
    EXPECT_EQ(p.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_EQ(p.PortaComunicacao, QStringLiteral("COM4"));
    // COM names are upper-cased, but a device path keeps its case, since Linux file names are
    // case-sensitive.
    EXPECT_EQ(p.PortaComunicacaoLeitor, QStringLiteral("/dev/serial/by-id/Leitor"));
    // Just the first character of 'Sx' is kept.
    EXPECT_EQ(p.CaracterEstab, QStringLiteral("S"));
    // The speed becomes a whole number, 4800.4 giving 4800, while the stop bits stay fractional
    // because 1.5 is a real setting.
    EXPECT_EQ(p.BitsSegundos, 4800);
    EXPECT_DOUBLE_EQ(p.BitsParada, 1.5);
    EXPECT_EQ(p.Paridade, TParidadePeriferico::ppImpar);
    EXPECT_EQ(p.ControleFluxo, TControleFluxo::cfNenhum);
    // The NULL in paridade_leitor ends the same way as empty text in the mapping test.
    EXPECT_EQ(p.ParidadeLeitor, TParidadePeriferico::ppEspaco);
    EXPECT_EQ(p.BitsSegundosLeitor, 57600);
    EXPECT_EQ(p.CaracterInicio, 2);
    EXPECT_EQ(p.TamanhoBuffer, 0);
    EXPECT_TRUE(p.balancaComunicacao.isEmpty());
}

TEST_P(ParametrizacaoTest, ScaleRowOverridesAndBufferSizeHasNoFallback)
{
    // Raises the length from the fixture's 6 to 8. Neither scale row sets it, so the 8 expected
    // below can only come from the workstation.
    exec("UPDATE kordo_pcp.parametro_balanca SET tamanho_string = 8 WHERE id_parametro_balanca = 10");
    exec("INSERT INTO kordo_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca,"
         " padrao, comunicacao, porta, numero_decimais, tamanho_buffer, protocolo_captura_peso, detectar_porta_serial)"
         " VALUES (21, 10, 1, 1, 'S', 'com2', 2, NULL, 1, 1)");
    exec("INSERT INTO kordo_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca,"
         " padrao, comunicacao, ip, ip_porta, tamanho_buffer) VALUES (22, 10, NULL, 0, 'I', '10.0.0.5', 4001, 10)");

    // With 0 as the scale row, the one marked padrao is taken: row 21, not row 22.
    const TParametrizacaoPeriferico padrao = CarregarParametrizacaoPeriferico(7, QStringLiteral("EST-A"), 0);
    EXPECT_EQ(padrao.PortaComunicacao, QStringLiteral("COM2"));
    // The workstation says 3 decimals; the 2 on the scale row wins.
    EXPECT_EQ(padrao.NumeroDecimais, 2);
    EXPECT_EQ(padrao.TamanhoString, 8);         // from the workstation
    EXPECT_EQ(padrao.TamanhoBuffer, 0);         // never from the workstation
    EXPECT_EQ(padrao.protocoloBalancaPrix, 1);
    EXPECT_EQ(padrao.detectar_porta_serial, 1);
    EXPECT_DOUBLE_EQ(padrao.id_parametro_balanca_item, 21);
    EXPECT_EQ(padrao.TipoRotinaBalanca, QStringLiteral("G"));

    // An explicit id picks its row even though padrao is 0 there.
    const TParametrizacaoPeriferico tcp = CarregarParametrizacaoPeriferico(7, QStringLiteral("EST-A"), 22);
    EXPECT_EQ(tcp.balancaComunicacao, QStringLiteral("I"));
    EXPECT_EQ(tcp.balancaIP, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(tcp.balancaIpPorta, 4001);
    EXPECT_EQ(tcp.TamanhoBuffer, 10);
    EXPECT_EQ(tcp.PortaComunicacao, QStringLiteral("COM4")); // no port on the row: the workstation's

    EXPECT_FALSE(CarregarParametrizacaoPeriferico(7, QStringLiteral("OUTRA"), 0).Parametrizado);
    // The same workstation name under another company finds nothing, so both are part of the key.
    // The record returned still carries defaults: stabilisation on, port empty.
    const TParametrizacaoPeriferico vazio = CarregarParametrizacaoPeriferico(8, QStringLiteral("EST-A"), 0);
    EXPECT_EQ(vazio.UtilizaEstabilizacaoBalanca, 1);
    EXPECT_TRUE(vazio.PortaComunicacao.isEmpty());
}

TEST_P(ParametrizacaoTest, ScaleListAndTheDefaultScalesEntry)
{
    EXPECT_FALSE(CarregarBalancaPadrao(7, QStringLiteral("EST-A")));
    exec("INSERT INTO kordo_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca,"
         " padrao, comunicacao, porta) VALUES (31, 10, 1, 0, 'S', 'COM1')");
    // Row 33 is inserted before row 32 and shares its port, so insertion order cannot explain
    // which of the two the list keeps.
    exec("INSERT INTO kordo_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca,"
         " padrao, comunicacao, porta) VALUES (33, 10, 1, 1, 'S', 'COM2')");
    exec("INSERT INTO kordo_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca,"
         " padrao, comunicacao, porta) VALUES (32, 10, 1, 0, 'S', 'COM2')");
    exec("INSERT INTO kordo_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca,"
         " padrao, comunicacao, ip, ip_porta) VALUES (34, 10, 1, 0, 'I', '10.0.0.5', 4001)");

    const QVector<ItemListaBalanca> lista = CarregarListaBalanca(7, QStringLiteral("EST-A"));
    // Four rows give three entries, because rows 32 and 33 are both on COM2 and the list holds
    // that port once.
    ASSERT_EQ(lista.size(), 3);
    EXPECT_EQ(lista[0].porta, QStringLiteral("COM1"));
    EXPECT_EQ(lista[1].porta, QStringLiteral("COM2"));
    // Of the two rows on COM2 the lower id stays, although 33 is the default one.
    EXPECT_DOUBLE_EQ(lista[1].idParametroBalancaItem, 32);
    // The network scale has no port of its own, and the list does not fill in the workstation's
    // COM4 as the loader does.
    EXPECT_TRUE(lista[2].porta.isEmpty());

    const auto padrao = CarregarBalancaPadrao(7, QStringLiteral("EST-A"));
    ASSERT_TRUE(padrao);
    // The default entry keeps its own id, 33, although the list shows row 32 for that port. Its
    // indice is the position of COM2 in the list, so looking the default up in the list by id
    // would fail.
    EXPECT_DOUBLE_EQ(padrao->idParametroBalancaItem, 33);
    EXPECT_EQ(padrao->indice, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, ParametrizacaoTest, ::testing::ValuesIn(kordo::test::engines()),
                         kordo::test::engineName);

} // namespace
