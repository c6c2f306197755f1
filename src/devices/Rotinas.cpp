/*
 * Cleans and converts device text, and prepares the temporary folder. The text helpers keep no
 * state. PastaTemporaria() passes both folder levels through garantirPastaPrivada(), and a refusal
 * leaves through falharPasta() as an exception.
 */
#include "devices/Rotinas.h"

#include "base/NumeroDecimal.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace devices {

QString SomenteNumeros(const QString& texto)
{
    QString numeros;
    for (const QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) numeros += c;
    return numeros;
}

double TextoParaReal(const QString& texto, double padrao)
{
    QString semPontos = texto;
    // "1.234,5" becomes "1234,5", while "12.5" loses its point and reads as 125.
    semPontos.remove(QLatin1Char('.'));
    return base::parseNumber(semPontos).value_or(padrao);
}

QString Aparar(const QString& texto)
{
    qsizetype inicio = 0, fim = texto.size();
    while (inicio < fim && texto.at(inicio).unicode() <= ' ') ++inicio;
    while (fim > inicio && texto.at(fim - 1).unicode() <= ' ') --fim;
    // Text of blanks alone leaves inicio == fim and gives an empty string; inner blanks stay.
    return texto.mid(inicio, fim - inicio);
}

namespace {

[[noreturn]] void falharPasta(const QString& pasta, const QString& motivo)
{
    throw std::runtime_error(QStringLiteral("Pasta temporária \"%1\" recusada: %2").arg(pasta, motivo).toStdString());
}

// Creates the folder private to us, or accepts it only when it already is.
void garantirPastaPrivada(const QString& pasta)
{
    const QByteArray caminho = QFile::encodeName(pasta);
    if (::mkdir(caminho.constData(), 0700) != 0 && errno != EEXIST)
        falharPasta(pasta, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test below.
    if (::lstat(caminho.constData(), &st) != 0) falharPasta(pasta, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) falharPasta(pasta, QStringLiteral("não é uma pasta"));
    if (st.st_uid != ::geteuid()) falharPasta(pasta, QStringLiteral("pertence a outro usuário"));
    // Mode 0750 leaves 050 under this mask and is refused; 0700 leaves 0.
    if ((st.st_mode & 077) != 0) falharPasta(pasta, QStringLiteral("acessível a outros usuários"));
}

} // namespace

QString PastaTemporaria()
{
    const QString usuario = QDir::tempPath() + QStringLiteral("/kordo-%1").arg(::geteuid());
    // The outer folder comes first because mkdir creates a single level and fails without its
    // parent.
    garantirPastaPrivada(usuario);
    const QString pasta = usuario + QStringLiteral("/DORVANEX");
    garantirPastaPrivada(pasta);
    return pasta + QLatin1Char('/');
}

} // namespace devices
