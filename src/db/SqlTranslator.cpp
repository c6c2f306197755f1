/*
 * Turns statements written in the Oracle style into text for Oracle, SQLite or PostgreSQL. The
 * text is first cut into flat tokens, the tokens are then nested into dotted names and
 * parenthesised groups, and Translator walks that tree, appending its output to pieces and
 * starting a new piece at each parameter. Parameter occurrences are then matched to the list of
 * distinct names. ParsedSql keeps the names and one translation per engine behind its own mutex,
 * and a process-wide cache hands out shared ParsedSql objects by text. A stage that cannot read
 * the text throws DatabaseError.
 */
#include "SqlTranslator.h"
#include "DbError.h"

#include <QHash>
#include <QSet>
#include <mutex>
#include <vector>

namespace db {
namespace {

// Space and Comment are kept as nodes so that the output keeps the layout of the input. lex()
// never makes a Group: structure() builds those from the parentheses, and foldConcat() adds one
// for each || chain.
enum class Kind { Space, Comment, Word, Quoted, String, Number, Param, Op, Group };

// Nodes are built by position, as in Node{kind, text, parts, children}, so the order of the fields
// matters. Quoted and String keep their quote marks in text, doubled ones included, while a Param
// has lost its colon.
struct Node {
    Kind kind = Kind::Op;
    QString text;               // Word: the dotted chain as written; Param: the name
    QStringList parts;          // Word: the chain's parts
    std::vector<Node> children; // Group: the content between the parentheses
};

bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
// $ and # may stand inside a name but not at its start. isParamChar leaves them out, so in :id#
// the parameter ends at id.
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#'); }
bool isParamChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Each branch consumes at least one character and, apart from the colon forms, stores its source
// text unchanged. Quotes and comments are taken as whole tokens, which is why a colon or a
// parenthesis in '(:x' never becomes a parameter or a group.
std::vector<Node> lex(const QString& s)
{
    std::vector<Node> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto push = [&](Kind k, qsizetype from, qsizetype to) { out.push_back(Node{k, s.mid(from, to - from), {}, {}}); };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            qsizetype j = i;
            while (j < n && s[j].isSpace()) ++j;
            push(Kind::Space, i, j);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            // The comment stops before the newline, which goes into the Space token that follows,
            // so the comment still ends at the same place once the text is put together again.
            qsizetype j = s.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            push(Kind::Comment, i, j);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*')) {
            qsizetype j = s.indexOf(QLatin1String("*/"), i + 2);
            if (j < 0) throw DatabaseError(QStringLiteral("Comentário não terminado no comando SQL"));
            push(Kind::Comment, i, j + 2);
            i = j + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            for (;;) {
                if (j >= n) throw DatabaseError(QStringLiteral("Texto entre aspas não terminado no comando SQL"));
                if (s[j] == c) {
                    // A doubled quote is a quote inside the text: in 'it''s' the scan jumps over
                    // both middle marks and stops at the last one. For '' the second mark has no
                    // partner after it, so the token is exactly those two characters, the form
                    // renderList() and renderDecode() test for.
                    if (j + 1 < n && s[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            push(c == QLatin1Char('\'') ? Kind::String : Kind::Quoted, i, j + 1);
            i = j + 1;
        } else if (c == QLatin1Char(':')) {
            if (i + 1 < n && s[i + 1] == QLatin1Char(':')) { // doubled colon: one literal colon
                out.push_back(Node{Kind::Op, QStringLiteral(":"), {}, {}});
                i += 2;
            } else if (i + 1 < n && isParamChar(s[i + 1])) {
                // j - i - 1 is the length of the name without its colon: for :id at i = 0, j stops
                // at 3 and two characters are taken from index 1. A name may begin with a digit,
                // as in :1.
                qsizetype j = i + 1;
                while (j < n && isParamChar(s[j])) ++j;
                out.push_back(Node{Kind::Param, s.mid(i + 1, j - i - 1), {}, {}});
                i = j;
            } else {
                push(Kind::Op, i, i + 1);
                ++i;
            }
        } else if (isIdentStart(c)) {
            qsizetype j = i;
            while (j < n && isIdentChar(s[j])) ++j;
            push(Kind::Word, i, j);
            i = j;
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            qsizetype j = i;
            while (j < n && (s[j].isDigit() || s[j] == QLatin1Char('.'))) ++j;
            // An exponent is taken only when a digit follows it, with or without a sign. In
            // 2.5E-3, j stands on E, jumps past E and the minus, and the loop takes the 3; in 2e
            // the number ends at 2 and e starts a word.
            if (j < n && (s[j] == QLatin1Char('e') || s[j] == QLatin1Char('E')) && j + 1 < n
                && (s[j + 1].isDigit() || ((s[j + 1] == QLatin1Char('+') || s[j + 1] == QLatin1Char('-')) && j + 2 < n && s[j + 2].isDigit()))) {
                j += 2;
                while (j < n && s[j].isDigit()) ++j;
            }
            push(Kind::Number, i, j);
            i = j;
        } else {
            static const QStringList two = {QStringLiteral("||"), QStringLiteral("<="), QStringLiteral(">="),
                                            QStringLiteral("<>"), QStringLiteral("!="), QStringLiteral(":=")};
            // Pairs are tried first; otherwise || would come out as two single bars and
            // foldConcat() would not find it.
            const QString pair = s.mid(i, 2);
            if (two.contains(pair)) { push(Kind::Op, i, i + 2); i += 2; }
            else { push(Kind::Op, i, i + 1); ++i; }
        }
    }
    return out;
}

// Words joined by dots become one chain; parentheses become groups.
std::vector<Node> structure(const std::vector<Node>& toks, size_t& pos, bool nested)
{
    std::vector<Node> out;
    while (pos < toks.size()) {
        const Node& t = toks[pos];
        if (t.kind == Kind::Op && t.text == QLatin1String("(")) {
            ++pos;
            // The recursive call shares pos and returns with it just past the matching
            // parenthesis, so this loop goes on after the group. For f(a, (b)) the outer level
            // holds the word f and one Group, whose last child is another Group.
            Node g{Kind::Group, {}, {}, structure(toks, pos, true)};
            out.push_back(std::move(g));
            continue;
        }
        if (t.kind == Kind::Op && t.text == QLatin1String(")")) {
            if (!nested) throw DatabaseError(QStringLiteral("Parênteses desbalanceados no comando SQL"));
            ++pos;
            return out;
        }
        if (t.kind == Kind::Word || t.kind == Kind::Quoted) {
            Node w{Kind::Word, t.text, {t.text}, {}};
            bool quoted = t.kind == Kind::Quoted;
            ++pos;
            // Spaces are tokens of their own, so only dots written without blanks join a chain. A
            // name must follow the dot: in kordo.t.* the chain is kordo.t, and the dot and the
            // star stay separate operators.
            while (pos + 1 < toks.size() && toks[pos].kind == Kind::Op && toks[pos].text == QLatin1String(".")
                   && (toks[pos + 1].kind == Kind::Word || toks[pos + 1].kind == Kind::Quoted)) {
                quoted = quoted || toks[pos + 1].kind == Kind::Quoted;
                w.parts << toks[pos + 1].text;
                w.text += QLatin1Char('.') + toks[pos + 1].text;
                pos += 2;
            }
            // A lone quoted name stays Quoted, which keeps isWord() from reading it as a keyword.
            // A chain with a quoted part is a Word, whose parts renderWord() handles one at a
            // time.
            if (quoted && w.parts.size() == 1)
                w.kind = Kind::Quoted;
            out.push_back(std::move(w));
            continue;
        }
        out.push_back(t);
        ++pos;
    }
    // The tokens ran out before the group's closing parenthesis came.
    if (nested) throw DatabaseError(QStringLiteral("Parênteses desbalanceados no comando SQL"));
    return out;
}

bool significant(const Node& n) { return n.kind != Kind::Space && n.kind != Kind::Comment; }
// Demands a single part, so a column written t.delete does not pass for the keyword.
bool isWord(const Node& n, const char* w) { return n.kind == Kind::Word && n.parts.size() == 1 && n.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0; }
bool isOp(const Node& n, const char* op) { return n.kind == Kind::Op && n.text == QLatin1String(op); }
bool isArith(const Node& n) { return n.kind == Kind::Op && (n.text == QLatin1String("+") || n.text == QLatin1String("-") || n.text == QLatin1String("*") || n.text == QLatin1String("/")); }
bool isPrimary(const Node& n) { return n.kind == Kind::Word || n.kind == Kind::Quoted || n.kind == Kind::String || n.kind == Kind::Number || n.kind == Kind::Param || n.kind == Kind::Group; }

// When nothing significant is left, nextSig gives v.size() and prevSig gives -1, so callers must
// test the result before using it as an index.
int nextSig(const std::vector<Node>& v, int i) { ++i; while (i < int(v.size()) && !significant(v[i])) ++i; return i; }
int prevSig(const std::vector<Node>& v, int i) { --i; while (i >= 0 && !significant(v[i])) --i; return i; }

// Held in lower case because isErpSchema() lowers the word before the lookup; an entry with
// capitals would never match.
const QSet<QString>& erpSchemas()
{
    static const QSet<QString> s = {QStringLiteral("kordo"), QStringLiteral("kordo_pcp"), QStringLiteral("kordo_ven"),
                                    QStringLiteral("kordo_fis"), QStringLiteral("kordo_mat"), QStringLiteral("kordo_pec")};
    return s;
}

// Tables private to each database session (the ERP's temporary tables).
bool isSessionPrivate(const QString& schema, const QString& table)
{
    const QString q = schema.toLower() + QLatin1Char('.') + table.toLower();
    return q == QLatin1String("kordo.clausula_in") || q == QLatin1String("kordo.kordo_session")
        || q == QLatin1String("kordo_fis.inconsistencia_contabilizacao");
}

// Holds the output of one statement while its tree is walked. An object is good for one run(),
// since m_out is not cleared and a second run would append to the first result.
class Translator {
public:
    explicit Translator(Dialect d) : m_d(d) {}

    TranslatedSql run(const QString& text)
    {
        const std::vector<Node> toks = lex(text);
        size_t pos = 0;
        std::vector<Node> tree = structure(toks, pos, false);
        // put() appends to the last piece, so one must exist before rendering starts. Each
        // parameter then adds one name and one empty piece: a = :x AND b = :y gives "a = ", " AND
        // b = " and an empty piece, with x and y in params.
        m_out.pieces << QString();
        renderList(tree);
        return m_out;
    }

private:
    Dialect m_d;
    TranslatedSql m_out;

    void put(const QString& s) { m_out.pieces.last() += s; }

    // Renders one nesting level and calls itself for groups, so foldConcat() works on each level
    // separately. Where a case uses up a word together with the node after it, it moves i to nx,
    // and blanks or comments between the two are dropped.
    void renderList(const std::vector<Node>& in)
    {
        const std::vector<Node> v = m_d == Dialect::Oracle ? in : foldConcat(in);
        for (int i = 0; i < int(v.size()); ++i) {
            const Node& n = v[i];
            const int nx = nextSig(v, i);
            const bool callFollows = nx < int(v.size()) && v[nx].kind == Kind::Group;
            switch (n.kind) {
            case Kind::Group:
                put(QStringLiteral("("));
                renderList(n.children);
                put(QStringLiteral(")"));
                break;
            case Kind::Param:
                m_out.params << n.text;
                m_out.pieces << QString();
                break;
            case Kind::String:
                // Oracle treats an empty string as NULL, while the other engines keep it as a
                // value, so the literal has to be replaced for them.
                put(m_d != Dialect::Oracle && n.text == QLatin1String("''") ? QStringLiteral("NULL") : n.text);
                break;
            case Kind::Quoted:
                put(quoted(n.text));
                break;
            case Kind::Word:
                if (callFollows && renderMacro(n, v[nx])) { i = nx; break; }
                if (m_d != Dialect::Oracle && isWord(n, "FOR") && nx < int(v.size()) && isWord(v[nx], "UPDATE")) {
                    // SQLite: BEGIN IMMEDIATE already holds the only write lock. PostgreSQL:
                    // as on Oracle, the lock does not hold up inserts of rows that refer to it.
                    if (m_d == Dialect::PostgreSQL) put(QStringLiteral("FOR NO KEY UPDATE"));
                    // Moving past UPDATE keeps renderWord() from taking it for a data change.
                    i = nx;
                    break;
                }
                renderWord(n, v, i, callFollows);
                break;
            // For the division, 7 / 2 becomes 7 * 1.0 / 2, which is evaluated from left to right
            // and gives 3.5 instead of 3. The rewrite is applied for each target, Oracle included.
            default:
                // SQLite and PostgreSQL divide integers as integers; Oracle never does
                put(isOp(n, "/") ? QStringLiteral("* 1.0 /") : n.text);
            }
        }
    }

    // Only a name without lower-case letters is folded: "ITEM" becomes "item", while "Item" is
    // left as it is.
    QString quoted(const QString& q) const
    {
        // Oracle folds unquoted names to upper case, PostgreSQL to lower case.
        if (m_d == Dialect::PostgreSQL && q == q.toUpper())
            return q.toLower();
        return q;
    }

    // Decides by the shape of the chain. A single part is a keyword, a pseudo-column or a plain
    // name; a longer chain is tried as a sequence, a package function and an ERP table before it
    // counts as an ordinary qualified name. The order matters, since a sequence in an ERP schema
    // would otherwise be renamed like a table.
    void renderWord(const Node& n, const std::vector<Node>& v, int i, bool callFollows)
    {
        const QStringList& p = n.parts;
        const QString last = p.last().toUpper();
        // This early return also means that needsWriteLock stays false for Oracle.
        if (m_d == Dialect::Oracle) { put(n.text); return; }

        if (p.size() == 1) {
            if (last == QLatin1String("SYSDATE")) {
                // An Oracle DATE holds whole seconds, so the fraction is cut off before the cast,
                // which would round it. Like SYSDATE, statement_timestamp() moves on between the
                // statements of one transaction.
                put(m_d == Dialect::PostgreSQL ? QStringLiteral("CAST(date_trunc('second', statement_timestamp()) AS timestamp(0))")
                                                : QStringLiteral("datetime('now','localtime')"));
                return;
            }
            if (last == QLatin1String("USER") && !callFollows) {
                put(m_d == Dialect::PostgreSQL ? QStringLiteral("UPPER(SESSION_USER)") : QStringLiteral("kordo_user()"));
                return;
            }
            if (last == QLatin1String("MINUS")) { put(QStringLiteral("EXCEPT")); return; }
            if (last == QLatin1String("DELETE")) {
                put(n.text);
                const int nx = nextSig(v, i);
                // FROM goes right after DELETE and the original blank follows it, so DELETE t
                // becomes DELETE FROM t.
                if (nx < int(v.size()) && !isWord(v[nx], "FROM"))
                    put(QStringLiteral(" FROM"));
                m_out.needsWriteLock = true;
                return;
            }
            if (last == QLatin1String("INSERT") || last == QLatin1String("UPDATE") || last == QLatin1String("MERGE"))
                m_out.needsWriteLock = true;
            put(n.text);
            return;
        }
        // sequence.NEXTVAL / schema.sequence.NEXTVAL
        if (last == QLatin1String("NEXTVAL") || last == QLatin1String("CURRVAL")) {
            // The last part is the operation and the rest names the sequence: kordo.seq_a.NEXTVAL
            // becomes nextval('kordo.seq_a') on PostgreSQL and kordo_nextval('kordo.seq_a') on
            // SQLite. CURRVAL only reads, so it asks for no write lock.
            const QString seq = QStringList(p.mid(0, p.size() - 1)).join(QLatin1Char('.')).toLower();
            if (last == QLatin1String("NEXTVAL")) m_out.needsWriteLock = true;
            const QString fn = m_d == Dialect::PostgreSQL ? last.toLower() : QStringLiteral("kordo_") + last.toLower();
            put(QStringLiteral("%1('%2')").arg(fn, seq));
            return;
        }
        const bool erp = isErpSchema(p[0]);
        // Must come before the table rules below, which would take the package for a table. On
        // SQLite the result, such as kordo__pkg_x__f, has to equal the name
        // registerSqliteFunctions() registers.
        if (erp && p.size() == 3 && p[1].startsWith(QLatin1String("pkg_"), Qt::CaseInsensitive)) {
            // schema.package.function: a function of the emulated package
            const QString fn = m_d == Dialect::PostgreSQL
                ? p[0].toLower() + QLatin1Char('.') + p[1].toLower() + QStringLiteral("__") + p[2].toLower()
                : sqliteObjectName(p[0], p[1] + QStringLiteral("__") + p[2]);
            // Oracle lets a function without arguments be called by its bare name; the other
            // engines need the parentheses.
            put(callFollows ? fn : fn + QStringLiteral("()"));
            return;
        }
        if (erp && m_d == Dialect::SQLite) {
            // Schema and table become one name and further parts are kept as written:
            // kordo.item.id becomes kordo__item.id.
            QString name = isSessionPrivate(p[0], p[1]) ? QStringLiteral("temp.") + sqliteObjectName(p[0], p[1])
                                                        : sqliteObjectName(p[0], p[1]);
            for (int k = 2; k < p.size(); ++k) name += QLatin1Char('.') + p[k];
            put(name);
            return;
        }
        // On PostgreSQL the ERP schemas remain schemas, so only session tables are renamed and
        // other names fall through to the plain case.
        if (erp && m_d == Dialect::PostgreSQL && isSessionPrivate(p[0], p[1])) {
            QString name = QStringLiteral("pg_temp.") + p[0].toLower() + QStringLiteral("__") + p[1].toLower();
            for (int k = 2; k < p.size(); ++k) name += QLatin1Char('.') + p[k];
            put(name);
            return;
        }
        QStringList parts;
        for (const QString& part : p)
            parts << (part.startsWith(QLatin1Char('"')) ? quoted(part) : part);
        put(parts.join(QLatin1Char('.')));
    }

    // Splits a group's content at its top-level commas.
    static std::vector<std::vector<Node>> arguments(const Node& group)
    {
        // Commas inside nested parentheses sit in child groups and do not split: DECODE(a, 1, f(b,
        // c)) has three arguments. An empty pair of parentheses yields one empty argument, not
        // none.
        std::vector<std::vector<Node>> args(1);
        for (const Node& c : group.children) {
            if (isOp(c, ",")) args.emplace_back();
            else args.back().push_back(c);
        }
        return args;
    }

    void renderArg(const std::vector<Node>& arg) { renderList(arg); }

    // Returns false, having written nothing, when the word is not a macro for this dialect;
    // renderList() then writes the word and its group as usual. After true the caller must skip
    // the group, which is already rendered.
    bool renderMacro(const Node& word, const Node& group)
    {
        if (word.parts.size() != 1) return false;
        const QString w = word.text.toUpper();
        const auto args = arguments(group);
        if (m_d == Dialect::PostgreSQL && w == QLatin1String("NVL")) {
            // COALESCE resolves mixed and unknown argument types, which orafce's NVL cannot
            put(QStringLiteral("COALESCE"));
            put(QStringLiteral("(")); renderList(group.children); put(QStringLiteral(")"));
            return true;
        }
        if (m_d == Dialect::PostgreSQL && w == QLatin1String("DECODE")) {
            renderDecode(args);
            return true;
        }
        if (w != QLatin1String("ADD_DAYS") && w != QLatin1String("DAYS_BETWEEN") && w != QLatin1String("KORDO_CONCAT"))
            return false;
        if (w == QLatin1String("KORDO_CONCAT")) { // produced by the || folding
            if (m_d == Dialect::PostgreSQL) {
                put(QStringLiteral("concat("));
            } else {
                put(QStringLiteral("kordo_concat("));
            }
            for (size_t k = 0; k < args.size(); ++k) {
                if (k) put(QStringLiteral(", "));
                renderArg(args[k]);
            }
            put(QStringLiteral(")"));
            return true;
        }
        if (args.size() != 2)
            throw DatabaseError(QStringLiteral("%1 espera dois argumentos").arg(w));
        const bool add = w == QLatin1String("ADD_DAYS");
        switch (m_d) {
        case Dialect::Oracle:
            // The second operand gets its own parentheses so that its operators cannot mix with
            // the outer sign: DAYS_BETWEEN(a, b - 1) must subtract all of b - 1, not b and then 1
            // more.
            put(QStringLiteral("(")); renderArg(args[0]); put(add ? QStringLiteral(" + (") : QStringLiteral(" - (")); renderArg(args[1]); put(QStringLiteral("))"));
            break;
        case Dialect::PostgreSQL:
            if (add) {
                put(QStringLiteral("CAST(date_trunc('second', ")); renderArg(args[0]); put(QStringLiteral(" + ("));
                renderArg(args[1]); put(QStringLiteral(") * interval '1 day') AS timestamp(0))"));
            } else {
                // Subtracting timestamps gives an interval on PostgreSQL; its seconds divided by
                // 86400 are days, so 36 hours give 1.5.
                put(QStringLiteral("(extract(epoch from (")); renderArg(args[0]); put(QStringLiteral(" - ("));
                renderArg(args[1]); put(QStringLiteral("))) / 86400.0)"));
            }
            break;
        case Dialect::SQLite:
            put(add ? QStringLiteral("kordo_add_days(") : QStringLiteral("kordo_days_between("));
            renderArg(args[0]); put(QStringLiteral(", ")); renderArg(args[1]); put(QStringLiteral(")"));
            break;
        }
        return true;
    }

    // DECODE as CASE: PostgreSQL then unifies the types of the results the way
    // Oracle does. A NULL search value matches a NULL expression, as in DECODE.
    void renderDecode(const std::vector<std::vector<Node>>& args)
    {
        if (args.size() < 3) throw DatabaseError(QStringLiteral("DECODE espera ao menos três argumentos"));
        auto isNullLiteral = [](const std::vector<Node>& a) {
            int k = 0; while (k < int(a.size()) && !significant(a[k])) ++k;
            return k < int(a.size()) && (isWord(a[k], "NULL") || (a[k].kind == Kind::String && a[k].text == QLatin1String("''"))) && nextSig(a, k) >= int(a.size());
        };
        bool nullSearch = false;
        // Search values sit at the odd positions, each followed by its result, and k + 1 <
        // args.size() leaves out a trailing default. One NULL among them switches the whole
        // expression to the second form, because CASE a WHEN NULL compares with = and never
        // matches.
        for (size_t k = 1; k + 1 < args.size(); k += 2) nullSearch = nullSearch || isNullLiteral(args[k]);
        if (!nullSearch) { put(QStringLiteral("CASE ")); renderList(args[0]); }
        else put(QStringLiteral("CASE"));
        for (size_t k = 1; k + 1 < args.size(); k += 2) {
            put(QStringLiteral(" WHEN "));
            if (nullSearch) {
                put(QStringLiteral("("));
                // The expression is written again for each WHEN, so a parameter in it occurs once
                // per branch: DECODE(:x, NULL, 0, 1, 5) becomes CASE WHEN (:x) IS NULL THEN 0 WHEN
                // (:x) = (1) THEN 5 END, with x twice in params.
                renderList(args[0]);
                if (isNullLiteral(args[k])) put(QStringLiteral(") IS NULL"));
                else { put(QStringLiteral(") = (")); renderList(args[k]); put(QStringLiteral(")")); }
            } else {
                renderList(args[k]);
            }
            put(QStringLiteral(" THEN ")); renderList(args[k + 1]);
        }
        // An even count leaves a default at the end: DECODE(a, 1, 'x', 'y') has four arguments and
        // gets ELSE 'y'. Without a default, CASE gives NULL as DECODE does.
        if (args.size() % 2 == 0) { put(QStringLiteral(" ELSE ")); renderList(args.back()); }
        put(QStringLiteral(" END"));
    }

    // Oracle's || ignores NULL operands: a chain a || b || c becomes KORDO_CONCAT(a, b, c),
    // rendered as a NULL-ignoring concatenation. An operand is a primary (a name, a
    // literal, a parameter, a call or a parenthesised group) with arithmetic around it.
    static std::vector<Node> foldConcat(const std::vector<Node>& v)
    {
        bool any = false;
        for (const Node& n : v) if (isOp(n, "||")) { any = true; break; }
        if (!any) return v;

        auto primaryStartingAt = [&](int i) -> int { // returns the last index of the primary, or -1
            if (i >= int(v.size())) return -1;
            if (isOp(v[i], "-") || isOp(v[i], "+")) { i = nextSig(v, i); if (i >= int(v.size())) return -1; }
            if (!isPrimary(v[i])) return -1;
            if (v[i].kind == Kind::Word) { const int nx = nextSig(v, i); if (nx < int(v.size()) && v[nx].kind == Kind::Group) return nx; }
            return i;
        };
        auto primaryEndingAt = [&](int i) -> int { // returns the first index of the primary, or -1
            if (i < 0 || !isPrimary(v[i])) return -1;
            if (v[i].kind == Kind::Group) { const int pv = prevSig(v, i); if (pv >= 0 && v[pv].kind == Kind::Word) return pv; }
            return i;
        };
        // Extends the operand over arithmetic to its right, so in a || b * 2 the operand is b * 2.
        // An operator that no primary follows ends it without an error.
        auto operandRight = [&](int i) -> int {
            int end = primaryStartingAt(i);
            if (end < 0) throw DatabaseError(QStringLiteral("Operando inválido para || no comando SQL"));
            for (;;) {
                const int op = nextSig(v, end);
                if (op >= int(v.size()) || !isArith(v[op])) return end;
                const int e2 = primaryStartingAt(nextSig(v, op));
                if (e2 < 0) return end;
                end = e2;
            }
        };
        // The mirror of operandRight, going back from the bar: in x + 1 || y the operand starts at
        // x.
        auto operandLeft = [&](int i) -> int {
            int begin = primaryEndingAt(i);
            if (begin < 0) throw DatabaseError(QStringLiteral("Operando inválido para || no comando SQL"));
            for (;;) {
                const int op = prevSig(v, begin);
                if (op < 0 || !isArith(v[op])) return begin;
                const int b2 = primaryEndingAt(prevSig(v, op));
                if (b2 < 0) return begin;
                begin = b2;
            }
        };

        // Handles one chain per round. For a || b || c the left operand is a; the inner loop
        // appends a comma and b, finds another bar, appends a comma and c, and stops at the end of
        // the list. Nodes before the chain are copied unchanged.
        std::vector<Node> out;
        int i = 0;
        while (i < int(v.size())) {
            // find the next || at this level
            int bar = -1;
            for (int k = i; k < int(v.size()); ++k) if (isOp(v[k], "||")) { bar = k; break; }
            if (bar < 0) { out.insert(out.end(), v.begin() + i, v.end()); break; }
            const int begin = operandLeft(prevSig(v, bar));
            out.insert(out.end(), v.begin() + i, v.begin() + begin);
            Node call{Kind::Group, {}, {}, {}};
            std::vector<Node> args(v.begin() + begin, v.begin() + prevSig(v, bar) + 1);
            call.children = args;
            int end = bar;
            while (end < int(v.size()) && isOp(v[end], "||")) {
                const int last = operandRight(nextSig(v, end));
                call.children.push_back(Node{Kind::Op, QStringLiteral(","), {}, {}});
                call.children.insert(call.children.end(), v.begin() + nextSig(v, end), v.begin() + last + 1);
                end = nextSig(v, last);
            }
            // This word in front of the group is what renderMacro() recognises when renderList()
            // goes through the folded list.
            out.push_back(Node{Kind::Word, QStringLiteral("KORDO_CONCAT"), {QStringLiteral("KORDO_CONCAT")}, {}});
            out.push_back(std::move(call));
            // Resumes right after the last operand, not at the next significant node, so that the
            // blank in a || b FROM t is kept and the words do not run together.
            i = end < int(v.size()) ? prevSig(v, end) + 1 : int(v.size());
        }
        return out;
    }
};

} // namespace

bool isErpSchema(const QString& word)
{
    return erpSchemas().contains(word.toLower());
}

QString sqliteObjectName(const QString& schema, const QString& object)
{
    return schema.toLower() + QStringLiteral("__") + object.toLower();
}

namespace {

// names must be what parameterNames() gives for the same text. Occurrences are matched without
// regard to case: for :x, :Y, :X the names are x and Y and the slots are 0, 1, 0.
TranslatedSql translateWithNames(const QString& oracleText, Dialect target, const QStringList& names)
{
    TranslatedSql t = Translator(target).run(oracleText);
    t.paramSlots.reserve(std::size_t(t.params.size()));
    for (const QString& p : t.params) {
        qsizetype slot = 0;
        while (slot < names.size() && names[slot].compare(p, Qt::CaseInsensitive) != 0) ++slot;
        if (slot == names.size()) throw DatabaseError(QStringLiteral("Parâmetro :%1 não reconhecido").arg(p), oracleText);
        t.paramSlots.push_back(int(slot));
    }
    return t;
}

} // namespace

TranslatedSql translateSql(const QString& oracleText, Dialect target)
{
    return translateWithNames(oracleText, target, parameterNames(oracleText));
}

// Only the lexer runs here, so an unterminated quote or comment throws now, while unbalanced
// parentheses throw from translated().
ParsedSql::ParsedSql(const QString& oracleText) : m_text(oracleText), m_names(db::parameterNames(oracleText)) {}

const TranslatedSql& ParsedSql::translated(Dialect target) const
{
    // The lock is held during the translation, so concurrent callers wait and the slot is filled
    // once. A filled slot is never replaced, which keeps the returned reference valid as long as
    // this object lives.
    std::lock_guard lock(m_mutex);
    auto& slot = m_byEngine.at(std::size_t(target));
    if (!slot) slot = std::make_unique<const TranslatedSql>(translateWithNames(m_text, target, m_names));
    return *slot;
}

std::shared_ptr<const ParsedSql> parseSqlCached(const QString& oracleText)
{
    // A station's statements are a few dozen texts run over and over.
    constexpr qsizetype kMaxEntries = 2000;
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const ParsedSql>> entries;
    {
        std::lock_guard lock(mutex);
        const auto it = entries.constFind(oracleText);
        if (it != entries.cend()) return *it;
    }
    auto parsed = std::make_shared<const ParsedSql>(oracleText); // throws for a malformed text: nothing is kept then
    // The text was parsed without the lock so as not to hold up other threads. Two threads may
    // thus parse the same new text; the later insert replaces the entry, and both objects stay
    // usable through their shared_ptr.
    std::lock_guard lock(mutex);
    // Drops all entries at once; a statement still in use lives on because its holder has a share
    // in it.
    if (entries.size() >= kMaxEntries) entries.clear();
    return *entries.insert(oracleText, parsed);
}

// Works on tokens, so a colon inside a literal or a comment gives no name.
QStringList parameterNames(const QString& oracleText)
{
    QStringList names;
    QSet<QString> seen;
    for (const Node& n : lex(oracleText)) {
        if (n.kind == Kind::Param && !seen.contains(n.text.toUpper())) {
            seen.insert(n.text.toUpper());
            names << n.text;
        }
    }
    return names;
}

} // namespace db
