// The scanning engine shared by all highlighters: the keyword recogniser
// (hash, slot, comparison) and the identifier procedure.
#include "editor/highlighter.hpp"

namespace tarvona::editor {

namespace {
// Look-ahead of the scanners stays within this many characters past the
// end of the line (the dot procedure reads six), so the line is padded.
constexpr std::size_t kPadding = 8;
} // namespace

KeywordTable BuildKeywordTable(std::vector<Keyword> entries, int slotCount, int (*wordHash)(std::string_view))
{
    KeywordTable table;
    table.entries = std::move(entries);
    table.slotEntries.resize(static_cast<std::size_t>(slotCount));
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const int h = wordHash(table.entries[i].word);
        // A keyword beyond the last slot could never be found: the tables
        // are sized so that this does not happen.
        if (h >= 0 && h < slotCount) table.slotEntries[static_cast<std::size_t>(h)].push_back(static_cast<std::uint16_t>(i));
    }
    return table;
}

Highlighter::Highlighter(const KeywordTable& keywords, int identifierKind, int eolKind, std::vector<Attribute> attributes,
                         std::span<const int> kindAttributes, std::span<const int> defaultAttributes)
    : attributes_(std::move(attributes)), tokenKind_(eolKind), keywords_(keywords), kindAttributes_(kindAttributes),
      defaultAttributes_(defaultAttributes), identifierKind_(identifierKind), eolKind_(eolKind), line_(kPadding, '\0')
{
}

const Attribute* Highlighter::AttributeAt(std::span<const int> table, int i) const
{
    if (i < 0 || static_cast<std::size_t>(i) >= table.size() || table[static_cast<std::size_t>(i)] < 0) return nullptr;
    return &attributes_[static_cast<std::size_t>(table[static_cast<std::size_t>(i)])];
}

void Highlighter::SetLine(std::string_view line, int lineNumber)
{
    line_.assign(line);
    line_.append(kPadding, '\0');
    lineNumber_ = lineNumber;
    run_ = 0;
    Next();
}

void Highlighter::Next()
{
    tokenPos_ = run_;
    Scan();
}

void Highlighter::SetAttribute(std::size_t index, Attribute value)
{
    if (index >= attributes_.size() || attributes_[index] == value) return;
    attributes_[index] = std::move(value);
    if (onChange_) onChange_();
}

int Highlighter::SumOfHashes(std::string_view word, int (*charHash)(unsigned char))
{
    int h = 0;
    for (const char c : word) h += charHash(static_cast<unsigned char>(c));
    return h;
}

int Highlighter::KeyHash(int pos)
{
    int h = 0;
    int i = pos;
    while (ContinuesIdentifier(At(i))) {
        h += HashOf(At(i));
        ++i;
    }
    stringLen_ = i - pos;
    return h;
}

bool Highlighter::KeyComp(std::string_view keyword) const
{
    if (static_cast<int>(keyword.size()) != stringLen_) return false;
    for (int i = 0; i < stringLen_; ++i)
        if (!SameCharacter(static_cast<unsigned char>(keyword[static_cast<std::size_t>(i)]), At(tokenPos_ + i)))
            return false;
    return true;
}

int Highlighter::IdentKind()
{
    const int h = KeyHash(run_);
    if (h >= static_cast<int>(keywords_.slotEntries.size())) return identifierKind_;
    for (const std::uint16_t index : keywords_.slotEntries[static_cast<std::size_t>(h)]) {
        const Keyword& k = keywords_.entries[index];
        if (KeyComp(k.word)) return k.kind;
    }
    return identifierKind_;
}

void Highlighter::IdentProc()
{
    tokenKind_ = IdentKind();
    run_ += stringLen_;
    while (ContinuesIdentifier(At(run_))) ++run_;
}

void Highlighter::ToLineEnd()
{
    while (At(run_) != 0 && At(run_) != 10 && At(run_) != 13) ++run_;
}

} // namespace tarvona::editor
