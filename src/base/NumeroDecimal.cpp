/*
 * Turns doubles into decimal-comma text and back, and lays them out through a picture. The plain
 * pair works on its own: one trims a fixed ten-decimal text, the other rebuilds the input with a
 * point and converts that. For pictures, a parsing pass splits the mask into whole and decimal
 * parts, then the formatter rounds to the decimal places found, trims or pads the digits and
 * merges them with the literals, the whole part from right to left and the decimals from left to
 * right.
 */
#include "NumeroDecimal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace base {

QString formatNumber(double value)
{
    if (std::isnan(value) || std::isinf(value)) return QString();
    // Ten decimals at most survive, and the padding is then cut: 12.5 gives "12.5000000000", then
    // "12.5", then "12,5"; 100 loses its zeros and then its bare point.
    QString s = QString::number(value, 'f', 10);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    // A tiny negative such as -0.00000000001 rounds to "-0.0000000000" and is trimmed to "-0".
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

std::optional<double> parseNumber(const QString& text)
{
    // As the ERP converts text: blanks around, a sign, digits with at most one decimal
    // comma, an exponent. No group separators: "12.500" is no number rather than 12,5.
    const QString t = text.trimmed();
    QByteArray c;
    c.reserve(t.size());
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) c += char(t[i++].unicode());
        return i - start;
    };
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) c += char(t[i++].unicode());
    qsizetype mantissa = digits();
    if (i < t.size() && t[i] == QLatin1Char(',')) { c += '.'; ++i; mantissa += digits(); }
    // Digits on both sides of the comma are counted together, so one side may be empty but "," or
    // a lone sign is refused.
    if (mantissa == 0) return std::nullopt;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        c += 'e';
        ++i;
        if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) c += char(t[i++].unicode());
        if (digits() == 0) return std::nullopt;
    }
    // Anything left over refuses the whole text: "12.500" stops at its point, with i at 2 of 6.
    if (i != t.size()) return std::nullopt;
    bool ok = false;
    const double v = QString::fromLatin1(c).toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

namespace {

struct ParteMascara {
    enum class Tipo { Zero, Opcional, Texto } tipo;
    QString texto;
    bool digito() const { return tipo != Tipo::Texto; }
};

// The picture cut into digits and literal text, before and after its decimal point.
struct Mascara {
    std::vector<ParteMascara> inteira, decimal;
    bool agrupar = false;
};

// Only the first point splits the picture, and a comma groups only before it; later ones are
// copied as literals.
std::optional<Mascara> lerMascara(const QString& mascara)
{
    Mascara m;
    bool naDecimal = false;
    for (qsizetype i = 0; i < mascara.size(); ++i) {
        const QChar c = mascara[i];
        std::vector<ParteMascara>& partes = naDecimal ? m.decimal : m.inteira;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype fim = mascara.indexOf(c, i + 1);
            if (fim < 0) return std::nullopt;
            partes.push_back({ParteMascara::Tipo::Texto, mascara.mid(i + 1, fim - i - 1)});
            // Leaves i on the closing quote, which the loop's increment then skips.
            i = fim;
        } else if (c == QLatin1Char('0')) {
            partes.push_back({ParteMascara::Tipo::Zero, {}});
        } else if (c == QLatin1Char('#')) {
            partes.push_back({ParteMascara::Tipo::Opcional, {}});
        } else if (c == QLatin1Char('.') && !naDecimal) {
            naDecimal = true;
        } else if (c == QLatin1Char(',') && !naDecimal) {
            m.agrupar = true;
        } else {
            partes.push_back({ParteMascara::Tipo::Texto, QString(c)});
        }
    }
    const auto temDigito = [](const std::vector<ParteMascara>& p) {
        return std::any_of(p.begin(), p.end(), [](const ParteMascara& x) { return x.digito(); });
    };
    if (!temDigito(m.inteira) && !temDigito(m.decimal)) return std::nullopt;
    return m;
}

} // namespace

std::optional<QString> formatarMascara(double valor, const QString& mascara)
{
    const std::optional<Mascara> m = lerMascara(mascara);
    if (!m || !std::isfinite(valor)) return std::nullopt;
    const auto contar = [](const std::vector<ParteMascara>& p, auto condicao) { return std::count_if(p.begin(), p.end(), condicao); };
    const int casas = int(contar(m->decimal, [](const ParteMascara& p) { return p.digito(); }));
    const double escala = std::pow(10.0, casas);
    // Rounds the absolute value, so both signs round alike; the sign returns at the end. With
    // "#,##0.00", 1234.5 becomes "1234.50" here and finally "1.234,50".
    const double arredondado = std::round(std::abs(valor) * escala) / escala;
    const QString fixo = QString::number(arredondado, 'f', casas);
    QString inteiros = fixo.section(QLatin1Char('.'), 0, 0);
    QString decimais = fixo.section(QLatin1Char('.'), 1);

    // Whole part: the zeros from the first "0" on are the least digits written.
    qsizetype minimo = 0;
    // Once a "0" is met, the "#" places after it count too: "#0#" demands two digits.
    bool contando = false;
    for (const ParteMascara& p : m->inteira) {
        contando = contando || p.tipo == ParteMascara::Tipo::Zero;
        if (contando && p.digito()) ++minimo;
    }
    // A zero whole part is written only if the picture demands it: 0.5 through "#.0" gives ",5",
    // through "0.0" gives "0,5".
    if (inteiros == QLatin1String("0")) inteiros.clear();
    if (inteiros.size() < minimo) inteiros.prepend(QString(minimo - inteiros.size(), QLatin1Char('0')));
    // Decimal part: the optional digits after the last "0" drop their trailing zeros.
    qsizetype exigidas = 0;
    // n numbers the digit places, skipping literals. "0.0##" sets exigidas to 1, so 1.5 goes from
    // "500" to "5".
    for (qsizetype i = 0, n = 0; i < qsizetype(m->decimal.size()); ++i) {
        if (!m->decimal[size_t(i)].digito()) continue;
        ++n;
        if (m->decimal[size_t(i)].tipo == ParteMascara::Tipo::Zero) exigidas = n;
    }
    while (decimais.size() > exigidas && decimais.endsWith(QLatin1Char('0'))) decimais.chop(1);

    // Right to left through the whole part; the first digit of the picture takes what is left.
    const qsizetype primeiro = std::find_if(m->inteira.begin(), m->inteira.end(), [](const ParteMascara& p) { return p.digito(); })
                               - m->inteira.begin();
    QString inteira;
    qsizetype restantes = inteiros.size();
    auto escreverDigito = [&] {
        // Counts the digits already written, so the point goes in before the fourth, the seventh
        // and so on, wherever the picture had its comma.
        const qsizetype posicao = inteiros.size() - restantes; // from the right
        if (m->agrupar && posicao > 0 && posicao % 3 == 0) inteira.prepend(QLatin1Char('.'));
        inteira.prepend(inteiros[--restantes]);
    };
    for (qsizetype i = qsizetype(m->inteira.size()) - 1; i >= 0; --i) {
        const ParteMascara& p = m->inteira[size_t(i)];
        if (!p.digito()) inteira.prepend(p.texto);
        else if (i == primeiro) while (restantes > 0) escreverDigito();
        else if (restantes > 0) escreverDigito();
    }
    if (primeiro == qsizetype(m->inteira.size())) inteira += inteiros; // a picture of decimals only

    QString decimal;
    qsizetype usados = 0;
    for (const ParteMascara& p : m->decimal) {
        if (!p.digito()) decimal += p.texto;
        else if (usados < decimais.size()) decimal += decimais[usados++];
    }
    QString texto = inteira;
    // No decimal digit written means no comma: 3 through "0.##" is "3".
    if (usados > 0) texto += QLatin1Char(',');
    texto += decimal;
    // Tests the rounded value, so -0.004 through "0.00" is "0,00" without a minus. The sign goes
    // ahead of any leading literal.
    if (valor < 0 && arredondado != 0) texto.prepend(QLatin1Char('-'));
    return texto;
}

} // namespace base
