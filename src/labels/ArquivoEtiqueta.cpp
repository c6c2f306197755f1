/*
 * Keeps one label's text in a temporary file that lives as long as its object, and builds such
 * text from a query. The constructor checks the folder, creates the file and holds its descriptor;
 * escrever() writes through that descriptor, and the destructor closes it and unlinks the path.
 * Failed system calls in the constructor and in escrever() are thrown as std::runtime_error with
 * the path in the text. LinhasEtiqueta() touches no file: it walks the rows of the statement it is
 * given.
 */
#include "labels/ArquivoEtiqueta.h"

#include "base/Cp1252.h"
#include "db/DbUtils.h"
#include "db/Query.h"
#include "devices/Rotinas.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace labels {

namespace {

constexpr int kTentativasComHora = 11;

std::runtime_error erro(const QString& texto) { return std::runtime_error(texto.toStdString()); }

QString pastaEtiquetas()
{
    const QString pasta = devices::PastaTemporaria() + QStringLiteral("KORDO");
    const QByteArray nativo = QFile::encodeName(pasta);
    if (::mkdir(nativo.constData(), 0700) != 0 && errno != EEXIST)
        throw erro(pasta + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    // lstat() does not follow a link, so a symbolic link named KORDO fails S_ISDIR even when it
    // points to a folder. The check is needed because mkdir() above accepts a name that already
    // exists.
    if (::lstat(nativo.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw erro(QStringLiteral("Pasta de etiquetas insegura: ") + pasta);
    return pasta + QLatin1Char('/');
}

// Returns -1 when the file cannot be made; the constructor then reads errno, where EEXIST means
// the name is taken.
int criarExclusivo(const QString& caminho)
{
    return ::open(QFile::encodeName(caminho).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

ArquivoEtiqueta::ArquivoEtiqueta(const QString& numeroCaixa)
{
    static const QRegularExpression inseguro(QStringLiteral("[^A-Za-z0-9_-]"));
    // Box "12/3 A" gives "etiqueta_12_3_A", so no slash in the number can lead out of the folder.
    const QString base = pastaEtiquetas() + QStringLiteral("etiqueta_") + QString(numeroCaixa).replace(inseguro, QStringLiteral("_"));
    m_caminho = base;
    m_fd = criarExclusivo(m_caminho);
    // Only a taken name is tried again; another error, such as a full disk, ends the loop at once
    // and is thrown below.
    for (int n = 0; m_fd < 0 && errno == EEXIST && n < kTentativasComHora; ++n) {
        m_caminho = base + QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_HH_mm_ss"));
        m_fd = criarExclusivo(m_caminho);
    }
    if (m_fd < 0) throw erro(m_caminho + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

ArquivoEtiqueta::~ArquivoEtiqueta()
{
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_caminho).constData());
}

void ArquivoEtiqueta::escrever(const QString& texto)
{
    // the printers of field-by-field layouts read the ANSI code page
    const QByteArray dados = base::paraCp1252(texto);
    qsizetype feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = ::write(m_fd, dados.constData() + feito, size_t(dados.size() - feito));
        if (n < 0 && errno == EINTR) continue;
        // write() may take only part of the data, hence the loop; a result of 0 counts as failure,
        // or the loop would never end.
        if (n <= 0) throw erro(m_caminho + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        feito += n;
    }
}

QString LinhasEtiqueta(db::Query& combinada, bool direta)
{
    const QStringList nomes = combinada.fieldNames();
    auto chave = [](const QString& nome) { return nome.section(QLatin1Char('_'), 0, 0); };
    QString texto;
    for (combinada.first(); !combinada.eof(); combinada.next()) {
        // Each row starts its own records: a row never continues or repeats the previous row's last line.
        QString linha;
        // Starting from the first column's own key keeps an empty line from being written ahead of
        // the first record.
        QString anterior = chave(nomes.value(0));
        for (int c = 0; c < combinada.fieldCount(); ++c) {
            const QString valor = combinada.field(c).asString();
            if (direta) {
                texto += nomes[c].contains(QLatin1String("UNICODE")) ? db::HexParaTexto(valor.toLatin1()) : valor;
                continue;
            }
            // Only neighbouring columns join: A_1="x", A_2="y", B_1="z" give "xy" and "z" on two
            // lines, while the order A_1, B_1, A_2 gives three.
            if (chave(nomes[c]) == anterior) {
                linha += valor;
            } else {
                texto += linha.trimmed() + QStringLiteral("\r\n");
                linha = valor;
            }
            anterior = chave(nomes[c]);
        }
        if (!direta) texto += linha.trimmed() + QStringLiteral("\r\n");
    }
    return texto;
}

} // namespace labels
