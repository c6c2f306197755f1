// kordo-host: what the ERP's host program does for the station on Linux. It
// opens the database, writes the session hand-over rows, loads
// libkordo_station.so from its own folder and calls its three exports.
#include "db/Segredos.h"
#include "db/DatabaseUrl.h"
#include "db/DbError.h"
#include "db/ErpGateway.h"
#include "base/NumeroDecimal.h"
#include "db/Query.h"
#include "db/Session.h"
#include "forms/Relatorio.h"
#include "station/turno/RelatorioTurno.h"
#include "station/ui/TabelaErros.h"
#include "OperadorTela.h"
#include "FusoHorario.h"
#include "PadraoLog.h"
#include "base/PedidoParada.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <dlfcn.h>

namespace {

using FnDBSync = void (*)(void*, void*, void*);
using FnExibir = void (*)(void*, bool);
using FnLibExit = void (*)();

// The host's session and the query that writes the hand-over rows must use the same name to meet
// on one connection.
const char* const kConexaoHost = "KordoHost";

// Writes one row per KEY=value entry: "LANGUAGE=1" as the first entry gives name "*BDE*LANGUAGE",
// c_value "1" and n_value 1.
void escreverParametrosSessao(const QStringList& linhas)
{
    db::Query q(QString::fromLatin1(kConexaoHost));
    q.setSql(QStringLiteral("insert into kordo.kordo_session (name, c_value, n_value) values (:name, :c_value, :n_value)"));
    int ordem = 0;
    for (const QString& linha : linhas) {
        q.paramByName(QStringLiteral("name")).setText(QStringLiteral("*BDE*") + linha.section(QLatin1Char('='), 0, 0));
        // Takes everything after the first equals sign, so a value may contain further ones.
        q.paramByName(QStringLiteral("c_value")).setText(linha.section(QLatin1Char('='), 1));
        // n_value is the entry's position counted from 1, not a number taken from its value.
        q.paramByName(QStringLiteral("n_value")).setFloat(++ordem);
        q.execSql();
    }
}

// Saves what the operator sees once the first window is up: that window, with
// a dialog open over it drawn where it stands; then closes them so the host ends.
class Fotografo : public QObject {
public:
    // A filter on qApp sees the events of the objects in the main thread, so this must be built
    // after QApplication and before the screen is shown.
    explicit Fotografo(QString arquivo) : m_arquivo(std::move(arquivo)) { qApp->installEventFilter(this); }
    bool salvou() const { return m_salvou; }

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override
    {
        auto* w = qobject_cast<QWidget*>(alvo);
        // Only the first real window or dialog is taken; child widgets, popups and tooltips pass
        // by. m_janela is a QPointer and becomes null if that window is destroyed.
        if (e->type() == QEvent::Show && w && !m_janela && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)) {
            m_janela = w;
            // Offscreen and small virtual screens: give the station a plant monitor's size.
            if (w->width() < 1280 || w->height() < 720) QTimer::singleShot(0, w, [w] {
                // A maximized or full-screen window would not keep the new size, so its state is
                // cleared first.
                w->setWindowState(Qt::WindowNoState);
                w->resize(1366, 768);
            });
            // The wait leaves time for the resize above and for the window's opening steps. The
            // timer also fires inside the event loop of a modal screen, so it works while main is
            // blocked in exibir.
            QTimer::singleShot(1500, this, [this] { fotografar(); });
        }
        // The event is only watched; returning true would keep the window from handling its own
        // Show.
        return false;
    }

private:
    void fotografar()
    {
        // The window may have been closed during the wait. Then m_salvou stays false and main ends
        // with 1.
        if (!m_janela) return;
        // grab() renders this window alone, so a dialog open over it is missing from the picture
        // and has to be painted on separately.
        QPixmap imagem = m_janela->grab();
        QWidget* dialogo = QApplication::activeModalWidget();
        if (dialogo && dialogo != m_janela) {
            QPainter p(&imagem);
            const QPixmap d = dialogo->grab();
            // The dialog is centred on the window: at 400x200 over 1366x768 it lands at (483,
            // 284).
            p.drawPixmap((imagem.width() - d.width()) / 2, (imagem.height() - d.height()) / 2, d);
        }
        m_salvou = imagem.save(m_arquivo, "PNG");
        if (!m_salvou) std::fprintf(stderr, "kordo-host: não foi possível gravar %s\n", qUtf8Printable(m_arquivo));
        else std::fprintf(stdout, "kordo-host: tela gravada em %s\n", qUtf8Printable(m_arquivo));
        fecharTudo();
    }

    // Closes modal windows one at a time and looks again after 100 ms, which lets the nested event
    // loop of each one return before the next is closed. Once none is left, the visible top-level
    // windows are closed, and that lets the host go on to its end.
    void fecharTudo()
    {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            QTimer::singleShot(100, this, [this] { fecharTudo(); });
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
    }

    QString m_arquivo;
    QPointer<QWidget> m_janela;
    // Becomes true only when the PNG was written; main turns false into a failing exit code.
    bool m_salvou = false;
};

} // namespace

// Without a display Qt aborts inside QApplication: a screenshot needs none,
// anything else is told plainly.
bool prepararPlataforma(int argc, char** argv)
{
    // Must run before QApplication exists, because Qt picks its platform in that constructor. A
    // platform or display that is already set is left alone.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return true;
    // The arguments are searched by hand because QCommandLineParser runs only after QApplication.
    // The lengths 13 and 14 cover the option name with its equals sign, so "--screenshot=a.png"
    // matches as well as the two-word form. --shift-report takes no value and is compared whole.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--screenshot") == 0 || qstrncmp(argv[i], "--screenshot=", 13) == 0
            || qstrcmp(argv[i], "--error-table") == 0 || qstrncmp(argv[i], "--error-table=", 14) == 0
            || qstrcmp(argv[i], "--shift-report") == 0) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            return true;
        }
    }
    fprintf(stderr, "kordo-host: sem tela gráfica (DISPLAY não definido); rode numa sessão gráfica, "
                    "use --screenshot ARQUIVO.png, --error-table ARQUIVO.pdf ou defina QT_QPA_PLATFORM=offscreen\n");
    return false;
}

// Ends with 2 for wrong arguments, 1 for a failure and 0 otherwise. The error table and the shift
// report return before the station library is loaded.
int main(int argc, char** argv)
{
    // The time zone and log layout are set first, so that what follows already uses them.
    fixarFusoHorarioDoSistema();
    fixarPadraoDoLog();
    db::segredos::protegerProcesso();
    if (!prepararPlataforma(argc, argv)) return 1;
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kordo-host"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Abre a estação de produção automática (libkordo_station.so) sobre um banco de dados."));
    cli.addHelpOption();
    const QCommandLineOption optBanco(QStringLiteral("db"), QStringLiteral("Banco: sqlite:ARQUIVO, postgresql://usuario@host:porta/banco, oracle://usuario@servico. Senha em KORDO_DB_PASSWORD ou PGPASSWORD."), QStringLiteral("URL"));
    const QCommandLineOption optIdioma(QStringLiteral("language"), QStringLiteral("Idioma da interface: 1 português, 2 espanhol, 3 inglês."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption optEmpresa(QStringLiteral("company"), QStringLiteral("Empresa da sessão."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption optSemModal(QStringLiteral("modeless"), QStringLiteral("Abre a tela sem bloquear o programa (sem conferir o relógio)."));
    const QCommandLineOption optFoto(QStringLiteral("screenshot"), QStringLiteral("Grava a tela em FILE.png e fecha."), QStringLiteral("FILE.png"));
    const QCommandLineOption optTabelaErros(QStringLiteral("error-table"), QStringLiteral("Grava a tabela de erros do PLC em FILE.pdf e sai, sem abrir a estação."), QStringLiteral("FILE.pdf"));
    const QCommandLineOption optLinha(QStringLiteral("line"), QStringLiteral("Escolhe a linha ID na tela quando ela abre."), QStringLiteral("ID"));
    const QCommandLineOption optIniciar(QStringLiteral("start"), QStringLiteral("Pressiona Iniciar quando a tela abre (SIGINT/SIGTERM param e fecham a tela)."));
    const QCommandLineOption optTurno(QStringLiteral("shift-report"), QStringLiteral("Grava o relatório de turno (giveaway) da linha --line de --from a --to em FILE.pdf ou FILE.csv e sai."));
    const QCommandLineOption optDe(QStringLiteral("from"), QStringLiteral("Início do turno: DD/MM/AAAA HH:MM (ou AAAA-MM-DDTHH:MM)."), QStringLiteral("T1"));
    const QCommandLineOption optAte(QStringLiteral("to"), QStringLiteral("Fim do turno, exclusive."), QStringLiteral("T2"));
    cli.addOptions({optBanco, optIdioma, optEmpresa, optSemModal, optFoto, optTabelaErros, optLinha, optIniciar, optTurno, optDe, optAte});
    cli.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("O arquivo do relatório de turno (.pdf ou .csv)."));
    // Handles --help and unknown options by ending the process itself, so the checks below only
    // see options declared above.
    cli.process(app);
    if (!cli.isSet(optBanco)) {
        std::fprintf(stderr, "kordo-host: informe o banco com --db URL (veja --help)\n");
        return 2;
    }
    const auto empresa = base::parseNumber(cli.value(optEmpresa));
    // An absent --company reaches this check as its default, 1; text that is no number gives an
    // empty optional and is refused along with zero and negatives.
    if (!empresa || *empresa <= 0) {
        std::fprintf(stderr, "kordo-host: --company deve ser um código de empresa (número positivo)\n");
        return 2;
    }
    // Stays empty without --line, which tells OperadorTela to leave the screen's choice alone.
    // Zero could not mark that case, since it is itself a valid choice.
    std::optional<double> linha;
    if (cli.isSet(optLinha)) {
        linha = base::parseNumber(cli.value(optLinha));
        if (!linha || *linha < 0) {
            std::fprintf(stderr, "kordo-host: --line deve ser o código de uma linha (0 para TODAS)\n");
            return 2;
        }
    }

    // Read even when no report was asked for; the values are only judged under --shift-report.
    const QDateTime turnoDe = station::turno::lerMomento(cli.value(optDe)), turnoAte = station::turno::lerMomento(cli.value(optAte));
    const QString arquivoTurno = cli.positionalArguments().value(0);
    // These conditions are what allows the report below to dereference linha and rely on a period
    // that is not empty. An end equal to the start is refused too, and exactly one file name is
    // required, with its extension in either case.
    if (cli.isSet(optTurno)
        && (!linha || !turnoDe.isValid() || !turnoAte.isValid() || turnoAte <= turnoDe || cli.positionalArguments().size() != 1
            || !(arquivoTurno.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) || arquivoTurno.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)))) {
        std::fprintf(stderr, "kordo-host: --shift-report --line N --from \"DD/MM/AAAA HH:MM\" --to \"DD/MM/AAAA HH:MM\" ARQUIVO.pdf|.csv "
                             "(o fim depois do início)\n");
        return 2;
    }

    // Declared outside the try because its connection serves the rest of main: the report sessions
    // attach to it and the library is given its name.
    db::Session sessao(QString::fromLatin1(kConexaoHost));
    try {
        sessao.open(db::DatabaseUrl::parse(cli.value(optBanco)));
        db::segredos::esquecerSenhasDoAmbiente(); // the session keeps it for its own logins
        // The host's own login sets the company, as the ERP's programs do.
        db::ErpGateway::daSessao(sessao.name())->setEmpresa(*empresa);
        // Written before the library is called, so that the rows are there when it starts.
        // LANGUAGE gets n_value 1 and DEFAULT COMPANY n_value 2.
        escreverParametrosSessao({QStringLiteral("LANGUAGE=") + cli.value(optIdioma),
                                  QStringLiteral("DEFAULT COMPANY=") + base::formatNumber(*empresa)});
    } catch (const db::DatabaseError& e) {
        std::fprintf(stderr, "kordo-host: %s\n", qUtf8Printable(e.message()));
        return 1;
    }

    if (cli.isSet(optTabelaErros)) {
        // The same pages the station's button previews, straight to a file.
        try {
            // A session under the default name, attached to the host's open connection: queries
            // that name no session can run without a second login. The company is set again
            // because the gateway is looked up by session name.
            db::Session dados;
            dados.attach(sessao.connection().connectionName());
            db::ErpGateway::daSessao(dados.name())->setEmpresa(*empresa);
            station::ui::montarTabelaErros()->salvarPdf(cli.value(optTabelaErros));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kordo-host: %s\n", e.what());
            return 1;
        }
        std::fprintf(stdout, "kordo-host: tabela de erros gravada em %s\n", qUtf8Printable(cli.value(optTabelaErros)));
        return 0;
    }

    if (cli.isSet(optTurno)) {
        try {
            db::Session dados;
            dados.attach(sessao.connection().connectionName());
            db::ErpGateway::daSessao(dados.name())->setEmpresa(*empresa);
            const station::turno::DadosTurno turno = station::turno::lerTurno(*linha, turnoDe, turnoAte);
            if (arquivoTurno.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
                QFile f(arquivoTurno);
                // A failed open or write is thrown as an exception to share the error exit below.
                // Truncate replaces an earlier report of the same name.
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(station::turno::csvTurno(turno).toUtf8()) < 0)
                    throw std::runtime_error(("não foi possível gravar " + arquivoTurno + ": " + f.errorString()).toStdString());
            } else {
                station::turno::PaginasTurno(turno).gravarPdf(arquivoTurno);
            }
            std::fprintf(stdout, "kordo-host: relatório de turno da linha %s gravado em %s (%d produtos)\n",
                         qUtf8Printable(base::formatNumber(*linha)), qUtf8Printable(arquivoTurno), int(turno.produtos.size()));
        } catch (const db::DatabaseError& e) {
            std::fprintf(stderr, "kordo-host: %s\n", qUtf8Printable(e.message()));
            return 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kordo-host: %s\n", e.what());
            return 1;
        }
        return 0;
    }

    // The full path beside the executable is used, so neither the working directory nor the
    // loader's search path decides which library is loaded.
    const QString caminho = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libkordo_station.so"));
    // RTLD_NOW resolves functions at load time: an unresolved one fails here with a message, not
    // halfway through a run. RTLD_LOCAL keeps the library's symbols out of later symbol lookups by
    // others.
    void* biblioteca = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!biblioteca) {
        std::fprintf(stderr, "kordo-host: não foi possível carregar %s: %s\n", qUtf8Printable(caminho), dlerror());
        return 1;
    }
    // The casts are not checked by the compiler, so the function types declared above must match
    // the library's exports exactly.
    auto dbSync = reinterpret_cast<FnDBSync>(dlsym(biblioteca, "DBSync"));
    auto exibir = reinterpret_cast<FnExibir>(dlsym(biblioteca, "Ex_F_ProducaoAutomatizada"));
    auto libExit = reinterpret_cast<FnLibExit>(dlsym(biblioteca, "LibExit"));
    // All three are tested before the first call, so a library that lacks one is refused before
    // any of its exports has run.
    if (!dbSync || !exibir || !libExit) {
        std::fprintf(stderr, "kordo-host: %s não exporta DBSync, Ex_F_ProducaoAutomatizada e LibExit\n", qUtf8Printable(caminho));
        return 1;
    }

    std::unique_ptr<Fotografo> fotografo;
    // This and the operator below wait for a window's Show event, so both must exist before exibir
    // opens the screen.
    if (cli.isSet(optFoto)) fotografo = std::make_unique<Fotografo>(cli.value(optFoto));
    OperadorTela operador(linha, cli.isSet(optIniciar));
    // Declared after operador and so destroyed before it; the callback holds a reference to that
    // object.
    const base::PedidoParada parada([&operador] { operador.encerrar(); });

    // The library gets a bare pointer to these bytes, so they are kept in a variable of main that
    // outlives the calls and not in a temporary.
    const QByteArray nomeConexao = sessao.connection().connectionName().toUtf8();
    dbSync(nullptr, const_cast<char*>(nomeConexao.constData()), nullptr);
    const bool modal = !cli.isSet(optSemModal);
    // In modal mode this returns once the screen has closed; in modeless mode it returns at once,
    // and the event loop has to be run here.
    exibir(nullptr, modal);
    if (!modal) {
        bool aberta = false;
        for (QWidget* w : QApplication::topLevelWidgets()) aberta = aberta || w->isVisible();
        // With no visible window, there would be no last window to close and exec() would not
        // return on its own.
        if (aberta) app.exec();
    }
    // Called while the session is still open, so the library can finish its work on the connection
    // before it is closed.
    libExit();
    // The library stays loaded: Qt keeps pointers into it (meta-objects, resources) until exit.
    sessao.close();
    // Covers both a window that never opened and a picture that could not be written; without
    // --screenshot fotografo is null and the check is skipped.
    if (fotografo && !fotografo->salvou()) {
        std::fprintf(stderr, "kordo-host: nenhuma tela foi aberta para gravar\n");
        return 1;
    }
    return 0;
}
