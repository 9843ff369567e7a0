// Compiling model texts through SYMINP and evaluating them through SYMFUN,
// SYMGRA and SYMHES, with readers for the compiled model's sections.
#pragma once

#include "compile_support.hpp"
#include "lumek/verified.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarvona::testing {

// Equal bit for bit, except that any NaN equals any NaN: the compiler may
// swap the operands of a commutative operation, which changes only which
// NaN's sign and payload an operation on two NaNs passes on.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }
inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

inline std::string model_file(const std::string& name)
{
    return slurp(fs::path(TARVONA_TEST_DIR) / "models" / name);
}

// Every model text of the tree: the test models, the bundled examples and
// the trace fixture, sorted by path.
inline std::vector<fs::path> model_corpus()
{
    std::vector<fs::path> files;
    const fs::path root(TARVONA_SOURCE_DIR);
    for (const fs::path& dir : {root / "tests/lumek/models", root / "examples", root / "tests/lumek/golden"})
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == ".fun" && e.path().filename() != "preprocess.fun")
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct Model {
    static constexpr int kUnit = 50;
    int mode = 2;
    int LWA = 0, LIWA = 0;
    std::vector<int> iwa;
    std::vector<double> wa;
    int LWAU = -1, LIWAU = -1, IERR = -1, ILINE = -1, NVAR = -1, NFMOD = -1;

    // Compiles `text` (run inside a TempDir) for derivative mode `m`.
    explicit Model(const std::string& text, int m = 2, int lwa = 20000, int liwa = 20000)
        : mode(m), LWA(lwa), LIWA(liwa), iwa(static_cast<std::size_t>(liwa), -7), wa(static_cast<std::size_t>(lwa), -7.0)
    {
        open_text(kUnit, "model.fun", text);
        SYMINP(kUnit, 0, wa.data(), LWA, iwa.data(), LIWA, LWAU, LIWAU, IERR, ILINE, mode, NVAR, NFMOD, 0, 0);
        close_unit(kUnit);
    }

    int H(int k) const { return iwa[static_cast<std::size_t>(k - 1)]; }

    // The name table of the last compilation: a name's declaration kind and
    // record (or cell); 0 and 0 for a name the text does not have.
    static int name_number(const std::string& name)
    {
        const CompileState& cs = compiler().cs;
        std::string padded = name;
        padded.resize(NAME_LENGTH, ' ');
        for (int n = 1; n <= cs.NNAMES; ++n)
            if (std::string(cs.NAMES[n - 1], NAME_LENGTH) == padded) return n;
        return 0;
    }
    static int kind_of(const std::string& name)
    {
        const int n = name_number(name);
        return n > 0 ? compiler().cs.NAMEKIND[n - 1] : 0;
    }
    static int ref(const std::string& name)
    {
        const int n = name_number(name);
        return n > 0 ? compiler().cs.NAMEREF[n - 1] : 0;
    }
    SECTION_OFFSETS offsets() const
    {
        SECTION_OFFSETS o;
        section_offsets(iwa.data(), o);
        return o;
    }
    // Entry i of a one-word integer section, field f of record r of a record section.
    int entry(int k, int i) const { return iwa[static_cast<std::size_t>(offsets()(k) + i - 1)]; }
    int field(int k, int r, int f) const
    {
        const int n = H(k) > 1 ? H(k) : 1;
        return iwa[static_cast<std::size_t>(offsets()(k) + (f - 1) * n + r - 1)];
    }
    std::vector<int> record(int k, int r) const
    {
        static constexpr int widths[16] = {0, 5, 0, 4, 0, 4, 0, 3, 0, 7};
        std::vector<int> v;
        for (int f = 1; f <= widths[k]; ++f) v.push_back(field(k, r, f));
        return v;
    }
    std::vector<int> code() const
    {
        std::vector<int> c;
        for (int i = 1; i <= H(kind::CODE); ++i) c.push_back(entry(kind::CODE, i));
        return c;
    }
    double real(int i) const { return wa[static_cast<std::size_t>(i - 1)]; }
    std::vector<double> reals(int first, int n) const
    {
        return std::vector<double>(wa.begin() + first - 1, wa.begin() + first - 1 + n);
    }

    // Values, gradients and Hessians at x with every variable listed.
    struct Eval {
        int ierr = -1;
        std::vector<double> f, g, h;
        int M = 0, N = 0;
        double grad(int i, int j) const { return g[static_cast<std::size_t>((i - 1) + (j - 1) * M)]; }
        double hess(int i, int j, int k) const
        {
            return h[static_cast<std::size_t>((i - 1) + ((j - 1) + (k - 1) * N) * M)];
        }
    };
    Eval evaluate(const std::vector<double>& x, int how)
    {
        Eval r;
        r.N = NVAR;
        r.M = NFMOD;
        const int M = NFMOD > 0 ? NFMOD : 1;
        r.f.assign(static_cast<std::size_t>(M), 0.0);
        r.g.assign(static_cast<std::size_t>(M * NVAR), 0.0);
        r.h.assign(static_cast<std::size_t>(M * NVAR * NVAR), 0.0);
        std::vector<int> list;
        for (int i = 1; i <= NVAR; ++i) list.push_back(i);
        std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(M)]);
        for (int i = 0; i < M; ++i) active[i] = true;
        if (how == 0)
            SYMFUN(x.data(), NVAR, r.f.data(), NFMOD, active.get(), wa.data(), LWA, iwa.data(), LIWA, list.data(),
                   NVAR, r.ierr);
        else if (how == 1)
            SYMGRA(x.data(), NVAR, r.f.data(), NFMOD, r.g.data(), M, active.get(), wa.data(), LWA, iwa.data(), LIWA,
                   list.data(), NVAR, r.ierr);
        else
            SYMHES(x.data(), NVAR, r.f.data(), NFMOD, r.g.data(), r.h.data(), M, active.get(), wa.data(), LWA,
                   iwa.data(), LIWA, list.data(), NVAR, r.ierr);
        return r;
    }
    Eval fun(const std::vector<double>& x) { return evaluate(x, 0); }
    Eval gra(const std::vector<double>& x) { return evaluate(x, 1); }
    Eval hes(const std::vector<double>& x) { return evaluate(x, 2); }
};

// The entries run verified models (or the checking EVAL) while the guard
// lives; the switch is as before after it.
class VerifiedRunner {
public:
    explicit VerifiedRunner(bool on) : before_(verified::use_verified_models()) { verified::use_verified_models() = on; }
    ~VerifiedRunner() { verified::use_verified_models() = before_; }
    VerifiedRunner(const VerifiedRunner&) = delete;
    VerifiedRunner& operator=(const VerifiedRunner&) = delete;

private:
    bool before_;
};

} // namespace tarvona::testing
