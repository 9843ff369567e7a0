// Highlighting a model file of 100,000 lines in the model language, read
// from disk as the Editor reads it; rates in lines per second.
//   engine:   the LUMEK highlighter alone, token after token over every line.
//   document: the same through QSyntaxHighlighter over a QTextDocument, as
//             the Editor colours a document when it is opened.
//   regex:    the peer: the usual Qt way, a QSyntaxHighlighter with one
//             QRegularExpression rule per token class over the same keywords
//             and the same document.
//   keystroke: one character typed into a line of 100,000 or 1,000,000
//             characters of a model file in the Editor's text control, shown
//             and drawn, with the LUMEK highlighter and (the peer) without
//             one, as a plain text file is shown.
// "tokens" counts what the engine found; "format_ranges" what each
// document highlighter set, so that a faster one that colours less shows.
#include "editor/document_editor.hpp"
#include "editor/highlighter.hpp"
#include "editor/syntax_highlighter.hpp"
#include "editor/text_file.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tarvona::editor;

namespace {

constexpr int kLines = 100000;

// A model of the shape the examples have, with every kind of token.
const char* const kModelBlock[] = {
    "C     A compartment model with a rate that depends on the temperature",
    "C     through an Arrhenius term; the loop sums the inflows.",
    "*     PARAMETER",
    "      REAL KREF = 1.5E-3, EA = 4.2E4, TREF = 298.15",
    "*     VARIABLE",
    "      A, K, Y1, Y2, TEMP, T",
    "*     FUNCTION DY1",
    "      RATE = KREF*EXP(-EA/8.314*(1.0/TEMP - 1.0/TREF))",
    "      DY1 = -RATE*Y1 + SUM(I IN 1..3, A*SIN(I*T)) ! inflow",
    "*     FUNCTION DY2",
    "      IF (Y2 .GT. 0.0 .AND. TEMP .LE. 350.0) THEN",
    "        DY2 = RATE*Y1 - K*SQRT(Y2)/(1.0 + DLOG10(1.0 + Y2))",
    "      ELSE",
    "        DY2 = RATE*Y1",
    "      ENDIF",
    "*     FUNCTION F",
    "      F = Y1 + Y2",
    "*     END",
};

std::string& model_bytes()
{
    static std::string bytes = [] {
        std::string text;
        const int block = static_cast<int>(std::size(kModelBlock));
        for (int i = 0; i < kLines; ++i) (text += kModelBlock[i % block]) += '\n';
        // Written and read back through the file system, as a document is.
        const QString path = QDir::temp().filePath(QStringLiteral("tarvona_bench_model.fun"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), static_cast<qint64>(text.size())) < 0) std::abort();
        out.close();
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) std::abort();
        const QByteArray read = in.readAll();
        in.remove();
        return std::string(read.constData(), static_cast<std::size_t>(read.size()));
    }();
    return bytes;
}

QString model_text()
{
    const TextLines lines = decode_text(model_bytes());
    QStringList all;
    for (const auto& l : lines.lines) all << QString::fromStdU16String(l);
    return all.join(QLatin1Char('\n'));
}

void BM_Engine(benchmark::State& state)
{
    std::vector<std::string> lines;
    {
        const TextLines t = decode_text(model_bytes());
        for (const auto& l : t.lines) ToCodePage(QString::fromStdU16String(l), lines.emplace_back());
    }
    TSynLUMEKSyn h;
    long tokens = 0;
    for (auto _ : state) {
        tokens = 0;
        for (std::size_t i = 0; i < lines.size(); ++i)
            for (h.SetLine(lines[i], static_cast<int>(i)); !h.GetEol(); h.Next()) ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(lines.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

long format_ranges(const QTextDocument& doc)
{
    long n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) n += b.layout()->formats().size();
    return n;
}

void BM_Document(benchmark::State& state)
{
    QTextDocument doc;
    doc.setPlainText(model_text());
    SyntaxHighlighter highlighter(std::make_unique<TSynLUMEKSyn>(), nullptr);
    highlighter.setDocument(&doc);
    for (auto _ : state) highlighter.rehighlight();
    state.SetItemsProcessed(state.iterations() * doc.blockCount());
    state.counters["format_ranges"] = static_cast<double>(format_ranges(doc));
}

// The peer: rules of regular expressions, applied one after the other.
class RegexRules : public QSyntaxHighlighter {
public:
    RegexRules() : QSyntaxHighlighter(static_cast<QObject*>(nullptr))
    {
        QTextCharFormat reserved, op, paren, comment;
        reserved.setFontWeight(QFont::Bold);
        reserved.setForeground(Qt::blue);
        op.setForeground(Qt::red);
        paren.setForeground(Qt::blue);
        comment.setFontItalic(true);
        comment.setForeground(QColor(0, 0x80, 0));
        std::vector<std::string> reservedWords, operatorWords;
        for (const Keyword& k : TSynLUMEKSyn::Keywords().entries)
            (k.kind == model_token::ReservedWord ? reservedWords : operatorWords).emplace_back(k.word);
        auto words = [](const std::vector<std::string>& list) {
            QStringList w;
            for (const std::string& s : list) w << QString::fromStdString(s);
            return QStringLiteral("\\b(?:%1)\\b").arg(w.join('|'));
        };
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        rules_ = {
            {QRegularExpression(words(reservedWords), ci), reserved},
            {QRegularExpression(words(operatorWords), ci), op},
            {QRegularExpression(QStringLiteral("==?|[-+*/%]|\\.(?:GE|GT|LE|LT|NE|EQ|OR|AND|NOT)\\."), ci), op},
            {QRegularExpression(QStringLiteral("[()]")), paren},
            {QRegularExpression(QStringLiteral("!.*$")), comment},
            {QRegularExpression(QStringLiteral("^[Cc].*$")), comment},
        };
    }

protected:
    void highlightBlock(const QString& text) override
    {
        for (const auto& [re, format] : rules_)
            for (auto it = re.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), format);
            }
    }

private:
    std::vector<std::pair<QRegularExpression, QTextCharFormat>> rules_;
};

void BM_RegexPeer(benchmark::State& state)
{
    QTextDocument doc;
    doc.setPlainText(model_text());
    RegexRules highlighter;
    highlighter.setDocument(&doc);
    for (auto _ : state) highlighter.rehighlight();
    state.SetItemsProcessed(state.iterations() * doc.blockCount());
    state.counters["format_ranges"] = static_cast<double>(format_ranges(doc));
}

// A character typed in the middle of a long line, and drawn.
void Keystroke(benchmark::State& state, bool highlighted)
{
    const auto length = static_cast<std::size_t>(state.range(0));
    std::string line = "    ";
    while (line.size() < length) line += "X = A*EXP(-K*T) + B1 ";
    line.resize(length);
    DocumentEditor editor;
    editor.resize(800, 600);
    editor.SetText(decode_text("      W = 0\n" + line + "\n      Z = 2\n"));
    std::unique_ptr<SyntaxHighlighter> highlighter;
    if (highlighted) highlighter = std::make_unique<SyntaxHighlighter>(std::make_unique<TSynLUMEKSyn>(), editor.document());
    editor.show();
    QTextCursor c = editor.textCursor();
    c.setPosition(editor.document()->findBlockByNumber(1).position() + static_cast<int>(length / 2));
    editor.setTextCursor(c);
    QApplication::processEvents();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&editor, &press);
        QApplication::processEvents();
    }
    state.counters["highlighted_blocks"] = highlighter ? static_cast<double>(highlighter->HighlightedBlocks()) : 0.0;
}

void BM_KeystrokeInALongLine(benchmark::State& state) { Keystroke(state, true); }
void BM_KeystrokeInALongLinePlainPeer(benchmark::State& state) { Keystroke(state, false); }

BENCHMARK(BM_KeystrokeInALongLine)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeystrokeInALongLinePlainPeer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexPeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
