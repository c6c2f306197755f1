/*
 * Maps configured port names to Linux device paths. Overrides are parsed from a semicolon list and
 * stored under upper-case names, so lookups ignore case. A lookup tries the overrides first, then
 * an explicit path, then the COM and LPT patterns.
 */
#include "devices/NomesPorta.h"

#include <QRegularExpression>

namespace devices {

namespace {
bool ehCaminho(const QString& nome) { return nome.contains(QLatin1Char('/')); }
} // namespace

QString NormalizarNomePorta(const QString& nome)
{
    return ehCaminho(nome) ? nome : nome.toUpper();
}

ResolvedorPortas::ResolvedorPortas(QMap<QString, QString> substituicoes)
{
    // Keys must be stored trimmed and upper-cased, because substituto() searches with the name in
    // that form.
    for (auto it = substituicoes.cbegin(); it != substituicoes.cend(); ++it)
        m_substituicoes.insert(it.key().trimmed().toUpper(), it.value().trimmed());
}

ResolvedorPortas ResolvedorPortas::doAmbiente()
{
    return deLista(qEnvironmentVariable("KORDO_PORTAS"));
}

ResolvedorPortas ResolvedorPortas::deLista(const QString& lista)
{
    QMap<QString, QString> mapa;
    for (const QString& item : lista.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype igual = item.indexOf(QLatin1Char('='));
        // Zero means an empty name and -1 a missing separator; the first equals sign splits, so a
        // path may contain more of them.
        if (igual <= 0) continue;
        const QString nome = item.left(igual).trimmed(), caminho = item.mid(igual + 1).trimmed();
        if (!nome.isEmpty() && !caminho.isEmpty()) mapa.insert(nome, caminho);
    }
    return ResolvedorPortas(mapa);
}

std::optional<QString> ResolvedorPortas::substituto(const QString& nome) const
{
    const auto s = m_substituicoes.constFind(nome.trimmed().toUpper());
    if (s == m_substituicoes.cend()) return std::nullopt;
    return *s;
}

QString ResolvedorPortas::dispositivo(const QString& nome) const
{
    const QString limpo = nome.trimmed();
    if (const std::optional<QString> s = substituto(limpo)) return *s;
    if (ehCaminho(limpo)) return limpo;
    // COM1 to COM999 match, COM0 and COM01 do not; COM names count from one but ttyS from zero, so
    // COM3 opens /dev/ttyS2.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(limpo);
    if (m.hasMatch()) return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    static const QRegularExpression lpt(QStringLiteral("^LPT([1-9])$"), QRegularExpression::CaseInsensitiveOption);
    const auto l = lpt.match(limpo);
    if (l.hasMatch()) return QStringLiteral("/dev/usb/lp%1").arg(l.captured(1).toInt() - 1);
    return limpo;
}

} // namespace devices
