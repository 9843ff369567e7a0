// Assembles compiled models through the store routines, as the compiler
// would leave them, so that the evaluator can be tested (and benchmarked)
// on hand-written code.
//
//   EvalModel m(2);
//   int x = m.scalar_var(), y = m.scalar_var();
//   int f = m.model_function();
//   m.define(f, {op::PUSH_VAR, x, op::PUSH_VAR, y, op::MUL});   // F = X*Y
//   m.finish();
//   auto r = m.hes({2.0, 3.0});
#pragma once

#include "lumek/lumek.hpp"

// Failed store calls are test failures; a program without GoogleTest (a
// benchmark) defines EVAL_MODEL_CHECK to stop instead.
#ifndef EVAL_MODEL_CHECK
#include <gtest/gtest.h>
#define EVAL_MODEL_CHECK(cond) EXPECT_TRUE(cond) << #cond
#endif

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tarvona::testing_model {

struct Result {
    int ierr = 0;
    std::vector<double> f, g, h; // g(i, j) = g[i + j*M], h(i, j, k) = h[i + (j + k*N)*M], 0-based
    int M = 0, N = 0;
    double grad(int i, int j) const { return g[(i - 1) + static_cast<size_t>(j - 1) * M]; }
    double hess(int i, int j, int k) const { return h[(i - 1) + ((j - 1) + static_cast<size_t>(k - 1) * N) * M]; }
};

struct EvalModel {
    int mode;
    int LIWA, LWA;
    std::vector<int> iwa;
    std::vector<double> wa;
    int LIWAU = 15, LWAU = 0, IERR = 0;
    SECTION_OFFSETS OFFS;

    explicit EvalModel(int derivative_mode, int liwa = 20000, int lwa = 20000)
        : mode(derivative_mode), LIWA(liwa), LWA(lwa), iwa(liwa, 0), wa(lwa, 0.0)
    {
    }

    int& H(int k) { return iwa[k - 1]; }
    int* IWA() { return iwa.data(); }
    double* WA() { return wa.data(); }

    void put1(int k, int ival, double rval = 0.0, int pos = 0)
    {
        PUT1(ival, rval, k, pos, LIWA, LIWAU, IWA(), LWA, LWAU, WA(), OFFS, IERR);
        EVAL_MODEL_CHECK(IERR == 0);
    }
    void put(int k, std::vector<int> rec, int pos = 0)
    {
        switch (rec.size()) {
        case 3: PUT3(rec.data(), k, pos, LIWA, LIWAU, IWA(), OFFS, IERR); break;
        case 4: PUT4(rec.data(), k, pos, LIWA, LIWAU, IWA(), OFFS, IERR); break;
        case 5: PUT5(rec.data(), k, pos, LIWA, LIWAU, IWA(), OFFS, IERR); break;
        case 7: PUT7(rec.data(), k, pos, LIWA, LIWAU, IWA(), OFFS, IERR); break;
        default: EVAL_MODEL_CHECK(!"record width");
        }
        EVAL_MODEL_CHECK(IERR == 0);
    }
    int field(int k, int r, int f) { return GETIWA(k, r, f, IWA(), LIWA, OFFS); }

    // Pool entries.
    int real(double v)
    {
        put1(kind::REAL_POOL, 0, v);
        return H(kind::REAL_POOL);
    }
    int integer(int v)
    {
        put1(kind::INT_POOL, v);
        return H(kind::INT_POOL);
    }
    int cell()
    {
        put1(kind::CELLS, 0);
        return H(kind::CELLS);
    }

    // Declarations.
    int scalar_var()
    {
        put1(kind::X, 0, 0.0);
        put(kind::VARIABLES, {0, 0, H(kind::X)});
        return H(kind::VARIABLES);
    }
    int vector_var(int n)
    {
        const int first = H(kind::X) + 1;
        for (int i = 0; i < n; ++i) put1(kind::X, 0, 0.0);
        put(kind::VARIABLES, {1, n, first});
        return H(kind::VARIABLES);
    }
    int set(const std::vector<int>& members, int type = 2)
    {
        const int first = H(kind::SET_MEMBERS) + 1;
        for (int v : members) put1(kind::SET_MEMBERS, v);
        auto [lo, hi] = std::minmax_element(members.begin(), members.end());
        put(kind::INDEX_SETS, {type, static_cast<int>(members.size()), *lo, *hi, first});
        return H(kind::INDEX_SETS);
    }
    int range_set(int a, int b)
    {
        std::vector<int> m;
        for (int i = a; a <= b ? i <= b : i >= b; i += a <= b ? 1 : -1) m.push_back(i);
        return set(m, 1);
    }
    // Real data: shape 0 scalar, 1 vector, 2 matrix (rows one after another).
    int real_data(int shape, int d1, int d2, const std::vector<double>& values)
    {
        const int first = H(kind::REAL_POOL) + 1;
        for (double v : values) put1(kind::REAL_POOL, 0, v);
        put(kind::REAL_DATA, {shape, d1, d2, first});
        return H(kind::REAL_DATA);
    }
    int int_data(int shape, int d1, int d2, const std::vector<int>& values)
    {
        const int first = H(kind::INT_POOL) + 1;
        for (int v : values) put1(kind::INT_POOL, v);
        put(kind::INT_CONSTANTS, {shape, d1, d2, first});
        return H(kind::INT_CONSTANTS);
    }
    // CONINT and LININT data: the pairs x1, y1, x2, y2, ...
    int table(const std::vector<double>& pairs) { return real_data(1, static_cast<int>(pairs.size()), 0, pairs); }
    // A spline over the knots (x, y), closed with SPLNES when `close`.
    int spline(const std::vector<std::pair<double, double>>& knots, bool close = true)
    {
        std::vector<double> data;
        for (auto [x, y] : knots) data.insert(data.end(), {x, y, 0.0, 0.0, 0.0});
        const int k = table(data);
        if (close) {
            int ierr = 0, iline = 10;
            SPLNES(WA() + OFFS(kind::REAL_POOL) + field(kind::REAL_DATA, k, 4) - 1,
                   static_cast<int>(knots.size()) - 1, ierr, iline);
            EVAL_MODEL_CHECK(ierr == 0);
        }
        return k;
    }

    // Function records. Model functions must all be made before auxiliary
    // values and index functions, as the compiler keeps them.
    void count_slots(int n)
    {
        H(kind::F) += n;
        if (mode >= 1) H(kind::GRADIENTS) += n;
        if (mode == 2) H(kind::HESSIANS) += n;
        section_offsets(IWA(), OFFS);
    }
    int model_function()
    {
        EVAL_MODEL_CHECK(H(kind::FUNCTIONS) == H(kind::MODEL_FUNCTIONS));
        put(kind::FUNCTIONS, {0, 0, 0, H(kind::F) + 1, H(kind::GRADIENTS) + 1, 0, H(kind::GRADIENTS) + 1});
        H(kind::MODEL_FUNCTIONS) += 1;
        count_slots(1);
        return H(kind::FUNCTIONS);
    }
    // A model function indexed over the range set s = 1..m, with index cell c.
    int indexed_function(int s, int c)
    {
        EVAL_MODEL_CHECK(H(kind::FUNCTIONS) == H(kind::MODEL_FUNCTIONS));
        const int m = field(kind::INDEX_SETS, s, 2);
        put(kind::FUNCTIONS, {1, c, m, H(kind::F) + 1, H(kind::GRADIENTS) + 1, 0, H(kind::GRADIENTS) + 1});
        H(kind::MODEL_FUNCTIONS) += 1;
        count_slots(m);
        return H(kind::FUNCTIONS);
    }
    // An auxiliary value (type -1) or an index function (type -2).
    int auxiliary(int type = -1)
    {
        put(kind::FUNCTIONS, {type, 0, 0, H(kind::F) + 1, H(kind::GRADIENTS) + 1, 0, H(kind::GRADIENTS) + 1});
        count_slots(1);
        return H(kind::FUNCTIONS);
    }

    // Code.
    int next_code() { return H(kind::CODE) + 1; }
    // Appends words as they stand; returns the position of the first.
    int code(const std::vector<int>& words)
    {
        const int start = next_code();
        for (int w : words) put1(kind::CODE, w);
        return start;
    }
    // The body of function f: its words, then (unless it stores itself) the
    // store into f, then the end word. Returns the start.
    int define(int f, const std::vector<int>& body, bool add_store = true)
    {
        const int start = code(body);
        if (add_store) code({op::STORE, f});
        code({op::END_OF_CODE});
        std::vector<int> rec;
        for (int i = 1; i <= 7; ++i) rec.push_back(field(kind::FUNCTIONS, f, i));
        rec[5] = start;
        put(kind::FUNCTIONS, rec, f);
        return start;
    }

    // The compile entry's default entries, then the arrays cut to what the
    // model needs, so that any stray access runs off them.
    void finish()
    {
        const int rec[7] = {};
        auto fill_rec = [&](int k, int w) {
            if (H(k) > 0) return;
            if (w == 3) PUT3(rec, k, 0, LIWA, LIWAU, IWA(), OFFS, IERR);
            else if (w == 4) PUT4(rec, k, 0, LIWA, LIWAU, IWA(), OFFS, IERR);
            else if (w == 5) PUT5(rec, k, 0, LIWA, LIWAU, IWA(), OFFS, IERR);
            else PUT7(rec, k, 0, LIWA, LIWAU, IWA(), OFFS, IERR);
        };
        auto fill_word = [&](int k) {
            if (H(k) == 0) PUT1(0, 0.0, k, 0, LIWA, LIWAU, IWA(), LWA, LWAU, WA(), OFFS, IERR);
        };
        fill_rec(1, 5);
        fill_word(2);
        fill_rec(3, 4);
        fill_word(4);
        fill_rec(5, 4);
        fill_word(6);
        fill_rec(7, 3);
        fill_word(8);
        fill_rec(9, 7);
        fill_word(11);
        fill_word(14);
        fill_word(15);
        EVAL_MODEL_CHECK(IERR == 0);
        LIWA = LIWAU;
        iwa.resize(LIWA);
        LWA = static_cast<int>(needed_wa_length(IWA(), mode));
        wa.resize(LWA, 0.0);
    }

    int N() { return H(kind::X); }
    int M() { return H(kind::F) - H(kind::FUNCTIONS) + H(kind::MODEL_FUNCTIONS); }

    Result run(int entry, const std::vector<double>& x, std::vector<int> list = {}, std::vector<bool> active = {})
    {
        Result r;
        r.M = M();
        r.N = N();
        if (list.empty())
            for (int i = 1; i <= r.N; ++i) list.push_back(i);
        if (active.empty()) active.assign(r.M, true);
        std::unique_ptr<bool[]> act(new bool[r.M > 0 ? r.M : 1]);
        for (int i = 0; i < r.M; ++i) act[i] = active[i];
        r.f.assign(r.M, -999.0);
        r.g.assign(static_cast<size_t>(r.M) * r.N, -999.0);
        r.h.assign(static_cast<size_t>(r.M) * r.N * r.N, -999.0);
        const int nl = static_cast<int>(list.size());
        if (entry == 0)
            SYMFUN(x.data(), static_cast<int>(x.size()), r.f.data(), r.M, act.get(), WA(), LWA, IWA(), LIWA,
                   list.data(), nl, r.ierr);
        else if (entry == 1)
            SYMGRA(x.data(), static_cast<int>(x.size()), r.f.data(), r.M, r.g.data(), r.M, act.get(), WA(), LWA, IWA(),
                   LIWA, list.data(), nl, r.ierr);
        else
            SYMHES(x.data(), static_cast<int>(x.size()), r.f.data(), r.M, r.g.data(), r.h.data(), r.M, act.get(),
                   WA(), LWA, IWA(), LIWA, list.data(), nl, r.ierr);
        return r;
    }
    Result fun(const std::vector<double>& x) { return run(0, x); }
    Result gra(const std::vector<double>& x) { return run(1, x); }
    Result hes(const std::vector<double>& x) { return run(2, x); }
};

} // namespace tarvona::testing_model
