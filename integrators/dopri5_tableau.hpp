// The Dormand-Prince 5(4) pair RK5(4)7M as exact rationals: nodes, stage
// weights, the fifth-order weights (the seventh stage row, so the last stage
// of a step is the first of the next), the error weights e = b - b^ of the
// embedded fourth-order solution, and the weights d of the fourth-order
// continuous extension (Shampine's), in the form
//   y(x + s h) = b1 + s (b2 + (1 - s)(b3 + s (b4 + (1 - s) b5))),  b5 = h sum d_i k_i.
// EXPRK5 uses the double roundings of these; the tests check the order
// conditions on the rationals themselves. Index 0 is unused: the formulas count
// stages from 1.
#pragma once

namespace tarvona::dopri5 {

struct Ratio {
    long long num;
    long long den;
    // num and den are exact doubles, and IEEE division rounds correctly, so
    // this is the double nearest to the rational.
    constexpr double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

constexpr int STAGES = 7;

constexpr Ratio C[STAGES + 1] = {{0, 1}, {0, 1}, {1, 5}, {3, 10}, {4, 5}, {8, 9}, {1, 1}, {1, 1}};

constexpr Ratio A[STAGES + 1][STAGES + 1] = {
    {},
    {},
    {{0, 1}, {1, 5}},
    {{0, 1}, {3, 40}, {9, 40}},
    {{0, 1}, {44, 45}, {-56, 15}, {32, 9}},
    {{0, 1}, {19372, 6561}, {-25360, 2187}, {64448, 6561}, {-212, 729}},
    {{0, 1}, {9017, 3168}, {-355, 33}, {46732, 5247}, {49, 176}, {-5103, 18656}},
    {{0, 1}, {35, 384}, {0, 1}, {500, 1113}, {125, 192}, {-2187, 6784}, {11, 84}},
};

// Fifth-order weights: the seventh row of A, with b7 = 0.
constexpr Ratio B[STAGES + 1] = {{0, 1},         {35, 384},  {0, 1},   {500, 1113},
                                 {125, 192},     {-2187, 6784}, {11, 84}, {0, 1}};

constexpr Ratio E[STAGES + 1] = {{0, 1},       {71, 57600},      {0, 1},      {-71, 16695},
                                 {71, 1920},   {-17253, 339200}, {22, 525},   {-1, 40}};

constexpr Ratio D[STAGES + 1] = {{0, 1},
                                 {-12715105075LL, 11282082432LL},
                                 {0, 1},
                                 {87487479700LL, 32700410799LL},
                                 {-10690763975LL, 1880347072LL},
                                 {701980252875LL, 199316789632LL},
                                 {-1453857185LL, 822651844LL},
                                 {69997945LL, 29380423LL}};

} // namespace tarvona::dopri5
